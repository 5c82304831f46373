#pragma once

#include <cstdint>

namespace platform
{
// Result codes of the system calls behind this layer, each once, with the
// values Windows gives them so that statuses read the same on every platform.
// A code with its top bit set (negative) is a failure.
constexpr int32_t kS_OK = 0;
constexpr int32_t kS_FALSE = 1;
constexpr int32_t kE_NOTIMPL = (int32_t) 0x80004001u;
constexpr int32_t kE_NOINTERFACE = (int32_t) 0x80004002u;
constexpr int32_t kE_FAIL = (int32_t) 0x80004005u;
constexpr int32_t kE_UNEXPECTED = (int32_t) 0x8000FFFFu;
constexpr int32_t kE_INVALIDARG = (int32_t) 0x80070057u;
constexpr int32_t kE_OUTOFMEMORY = (int32_t) 0x8007000Eu;
constexpr int32_t kERROR_NOT_READY = (int32_t) 0x80070015u;
constexpr int32_t kERROR_CANCELLED = (int32_t) 0x800704C7u;
constexpr int32_t kERROR_TIMEOUT = (int32_t) 0x800705B4u;
constexpr int32_t kCO_E_NOTINITIALIZED = (int32_t) 0x800401F0u;
constexpr int32_t kREGDB_E_CLASSNOTREG = (int32_t) 0x80040154u;
constexpr int32_t kAUDCLNT_E_DEVICE_INVALIDATED = (int32_t) 0x88890004u;
constexpr int32_t kAUDCLNT_E_UNSUPPORTED_FORMAT = (int32_t) 0x88890008u;
constexpr int32_t kAUDCLNT_E_SERVICE_NOT_RUNNING = (int32_t) 0x88890010u;
constexpr int32_t kMF_E_BUFFERTOOSMALL = (int32_t) 0xC00D36B1u;
constexpr int32_t kMF_E_INVALIDMEDIATYPE = (int32_t) 0xC00D36B4u;
constexpr int32_t kMF_E_NOTACCEPTING = (int32_t) 0xC00D36B5u;
constexpr int32_t kMF_E_NO_MORE_TYPES = (int32_t) 0xC00D36B9u;
constexpr int32_t kMF_E_TRANSFORM_TYPE_NOT_SET = (int32_t) 0xC00D6D60u;
constexpr int32_t kMF_E_TRANSFORM_STREAM_CHANGE = (int32_t) 0xC00D6D61u;
constexpr int32_t kMF_E_TRANSFORM_NEED_MORE_INPUT = (int32_t) 0xC00D6D72u;

inline constexpr bool succeeded (int32_t code) { return code >= 0; }
} // namespace platform
