// A music app for the pass-through tests: plays a sine of a known frequency
// and amplitude (48 kHz stereo float) into the default sink, as one stream per
// track, and can start a copy of itself that plays a second tone, so that the
// app's audio comes from a process tree. SIGUSR1 skips to the next track (the
// stream ends and a new one starts at once); SIGUSR2 pauses, closing the
// stream, and resumes in a new one, as players do that let go of the sound
// device while paused.
//
// duoflect_tone_player <frequency> <amplitude> <seconds> [--tracks n]
//                      [--child <frequency> <amplitude>] [--name text]
#include <pulse/simple.h>
#include <pulse/sample.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

extern char** environ;

namespace
{
constexpr uint32_t rate = 48000;
constexpr uint32_t chunkFrames = 480;

volatile sig_atomic_t skipWanted = 0;
volatile sig_atomic_t paused = 0;

void onSkip (int) { skipWanted = 1; }
void onPauseToggle (int) { paused = ! paused; }

bool interrupted() { return skipWanted != 0 || paused != 0; }

bool handleSignals()
{
    struct sigaction skip {};
    skip.sa_handler = onSkip;
    struct sigaction pause {};
    pause.sa_handler = onPauseToggle;
    return ::sigaction (SIGUSR1, &skip, nullptr) == 0 && ::sigaction (SIGUSR2, &pause, nullptr) == 0;
}

// Sleeps until the next SIGUSR2; blocked meanwhile, so none is missed.
void waitWhilePaused()
{
    sigset_t pauseSignal;
    sigemptyset (&pauseSignal);
    sigaddset (&pauseSignal, SIGUSR2);
    sigset_t before;
    ::sigprocmask (SIG_BLOCK, &pauseSignal, &before);
    while (paused != 0)
        ::sigsuspend (&before);
    ::sigprocmask (SIG_SETMASK, &before, nullptr);
}

struct Settings
{
    double frequency = 0.0;
    double amplitude = 0.0;
    double seconds = 0.0;
    int tracks = 1;
    std::string name = "Duoflect tone player";
    const char* childFrequency = nullptr;
    const char* childAmplitude = nullptr;
};

bool parse (int argc, char** argv, Settings& settings)
{
    if (argc < 4)
        return false;
    settings.frequency = std::atof (argv[1]);
    settings.amplitude = std::atof (argv[2]);
    settings.seconds = std::atof (argv[3]);
    for (int i = 4; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--tracks") == 0 && i + 1 < argc)
            settings.tracks = std::max (1, std::atoi (argv[++i]));
        else if (std::strcmp (argv[i], "--name") == 0 && i + 1 < argc)
            settings.name = argv[++i];
        else if (std::strcmp (argv[i], "--child") == 0 && i + 2 < argc)
        {
            settings.childFrequency = argv[++i];
            settings.childAmplitude = argv[++i];
        }
        else
            return false;
    }
    return settings.frequency > 0.0 && settings.seconds > 0.0;
}

// The copy ends with its parent, so a test that stops the player stops both.
pid_t startChild (const Settings& settings, const char* seconds)
{
    const std::string name = settings.name + " child";
    std::vector<char*> argv { const_cast<char*> ("/proc/self/exe"), const_cast<char*> (settings.childFrequency),
                              const_cast<char*> (settings.childAmplitude), const_cast<char*> (seconds),
                              const_cast<char*> ("--name"), const_cast<char*> (name.c_str()), nullptr };
    pid_t child = -1;
    if (::posix_spawn (&child, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return child;
}

bool playTrack (const Settings& settings, uint64_t& frame, uint64_t lastFrame)
{
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, rate, 2 };
    int error = 0;
    // Two seconds queued at the server: a busy test machine must not starve
    // the player into gaps of its own, which any capture would hear as well.
    pa_buffer_attr buffer {};
    buffer.maxlength = buffer.prebuf = buffer.minreq = buffer.fragsize = static_cast<uint32_t> (-1);
    buffer.tlength = 2 * rate * 2 * sizeof (float);
    pa_simple* stream = pa_simple_new (nullptr, settings.name.c_str(), PA_STREAM_PLAYBACK, nullptr, "tone", &spec,
                                       nullptr, &buffer, &error);
    if (stream == nullptr)
        return false;
    std::vector<float> chunk (2 * chunkFrames);
    const double step = 2.0 * std::numbers::pi * settings.frequency / rate;
    bool written = true;
    while (written && frame < lastFrame && ! interrupted())
    {
        for (uint32_t i = 0; i < chunkFrames; ++i)
        {
            const auto value = static_cast<float> (settings.amplitude * std::sin (step * static_cast<double> (frame + i)));
            chunk[2 * i] = chunk[2 * i + 1] = value;
        }
        frame += chunkFrames;
        written = pa_simple_write (stream, chunk.data(), chunk.size() * sizeof (float), &error) == 0;
    }
    // Skipped or paused: the stream ends at once, unplayed audio and all.
    written = written && (interrupted() || pa_simple_drain (stream, &error) == 0);
    pa_simple_free (stream);
    return written;
}
} // namespace

int main (int argc, char** argv)
{
    ::prctl (PR_SET_PDEATHSIG, SIGTERM);
    Settings settings;
    if (! parse (argc, argv, settings) || ! handleSignals())
        return 2;
    if (settings.childFrequency != nullptr && startChild (settings, argv[3]) < 0)
        return 1;

    const auto totalFrames = static_cast<uint64_t> (settings.seconds * rate);
    uint64_t frame = 0;
    for (int track = 1; track <= settings.tracks;)
    {
        if (! playTrack (settings, frame, totalFrames * static_cast<uint64_t> (track) / static_cast<uint64_t> (settings.tracks)))
            return 1;
        if (paused != 0)
            waitWhilePaused();
        else if (skipWanted != 0)
            skipWanted = 0;
        else
            ++track;
    }
    return 0;
}
