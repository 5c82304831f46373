#pragma once

#include "platform/ResultCodes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform
{
enum class AudioSubtype
{
    unknown,
    pcm,
    ieeeFloat,
    aac
};

// An audio media type as a bag of the attributes the codec preview uses.
// A zero means "not set".
struct AudioMediaType
{
    AudioSubtype subtype = AudioSubtype::unknown;
    uint32_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t bitsPerSample = 0;
    uint32_t blockAlignment = 0;
    uint32_t avgBytesPerSecond = 0;
    uint32_t aacPayloadType = 0;
    uint32_t aacProfileLevelIndication = 0;
    std::vector<uint8_t> userData; // the AAC decoder configuration
};

// A two-channel type; the other attributes are left unset.
inline AudioMediaType stereoAudioType (AudioSubtype subtype, uint32_t bitsPerSample, uint32_t samplesPerSecond)
{
    AudioMediaType type;
    type.subtype = subtype;
    type.channels = 2;
    type.samplesPerSecond = samplesPerSecond;
    type.bitsPerSample = bitsPerSample;
    return type;
}

// One media sample with a single buffer of `maxLength` bytes, not cleared
// when made. Times are in 100 ns units.
struct MediaSample
{
    explicit MediaSample (std::size_t maxLengthToUse = 0)
        : bytes (maxLengthToUse > 0 ? new uint8_t[maxLengthToUse] : nullptr), maxLength (maxLengthToUse)
    {
    }

    uint8_t* data() noexcept { return bytes.get(); }
    const uint8_t* data() const noexcept { return bytes.get(); }

    std::unique_ptr<uint8_t[]> bytes;
    std::size_t maxLength = 0;
    std::size_t currentLength = 0;
    int64_t time = 0;
    int64_t duration = 0;

    static constexpr int64_t ticksPerSecond = 10000000;
};

constexpr uint32_t kMFT_OUTPUT_STREAM_PROVIDES_SAMPLES = 0x100;

struct OutputStreamInfo
{
    uint32_t flags = 0;
    uint32_t size = 0; // bytes an offered output sample needs at least
};

enum class TransformMessage
{
    beginStreaming,
    startOfStream
};

// A codec transform with one input and one output stream (an encoder or a
// decoder). Every call answers a result code; nothing throws.
class AacTransform
{
public:
    virtual ~AacTransform() = default;

    virtual int32_t setInputType (const AudioMediaType& type) = 0;
    virtual int32_t setOutputType (const AudioMediaType& type) = 0;
    virtual int32_t getOutputCurrentType (AudioMediaType& type) = 0;
    // kMF_E_NO_MORE_TYPES past the last type.
    virtual int32_t getOutputAvailableType (uint32_t index, AudioMediaType& type) = 0;
    virtual int32_t getOutputStreamInfo (OutputStreamInfo& info) = 0;
    virtual int32_t processMessage (TransformMessage message) = 0;
    // kMF_E_NOTACCEPTING while output is waiting to be collected.
    virtual int32_t processInput (const MediaSample& sample) = 0;
    // `sample` holds the caller's offered sample, or null when the stream
    // flags say the transform provides its own, which it then puts there.
    // kMF_E_TRANSFORM_NEED_MORE_INPUT when there is nothing to give.
    virtual int32_t processOutput (std::unique_ptr<MediaSample>& sample) = 0;
};

// The codec environment of one worker thread: its apartment, the media
// library and the AAC encoder and decoder. Used from that thread only.
class AacTransforms
{
public:
    virtual ~AacTransforms() = default;

    // Joins the calling thread to the multithreaded apartment: kS_OK or
    // kS_FALSE when joined, else a failure code.
    virtual int32_t joinThreadApartment() = 0;
    virtual void leaveThreadApartment() = 0;
    // Loads and starts the media library: kE_NOINTERFACE when it is missing.
    virtual int32_t startup() = 0;
    virtual void shutdown() = 0;
    virtual int32_t createEncoder (std::unique_ptr<AacTransform>& encoder) = 0;
    virtual int32_t createDecoder (std::unique_ptr<AacTransform>& decoder) = 0;
};

// FFmpeg's native AAC encoder and decoder.
std::unique_ptr<AacTransforms> makeLinuxAacTransforms();

// The same transforms from the codec library at `libraryPath`, loaded by the
// first startup(): FFmpeg and its hundred libraries stay out of every process
// that maps the plug-in's module without encoding (the web view's child loads
// that module too). kE_NOINTERFACE when the library is missing, is no plain
// file, others may rewrite it, or it lacks the entry.
std::unique_ptr<AacTransforms> makeBundledAacTransforms (std::string libraryPath);

// Where the codec library sits: beside the module that holds this code.
std::string aacLibraryBesideThisModule();

// The codec library's file name and the C function that makes its transforms.
inline constexpr const char* bundledAacLibraryName = "Duo Flect Codecs.so";
inline constexpr const char* bundledAacEntryName = "duoflect_make_aac_transforms";

// The 16-bit step: clamp to [-1, 32767/32768], scale by 32768, round to nearest.
inline int16_t pcm16FromFloat (float x)
{
    return (int16_t) std::lrintf (std::clamp (x, -1.0f, 32767.0f / 32768.0f) * 32768.0f);
}
} // namespace platform
