#pragma once

// Seconds of audio handled per CPU second, as a benchmark counter, and a
// console reporter that keeps it per benchmark so that a run can print the
// ratio between two of them.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench
{
inline constexpr const char* audioThroughputCounter = "audio_s_per_cpu_s";

inline void reportAudioThroughput (benchmark::State& state, double audioSecondsPerIteration)
{
    state.counters[audioThroughputCounter]
        = benchmark::Counter (audioSecondsPerIteration * static_cast<double> (state.iterations()),
                              benchmark::Counter::kIsRate);
}

class ThroughputCollector : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> throughput; // by benchmark function

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            const auto counter = run.counters.find (audioThroughputCounter);
            if (counter != run.counters.end() && run.run_type == Run::RT_Iteration)
                throughput[run.run_name.function_name] = counter->second.value;
        }
    }
};
} // namespace bench
