// Dating a record stream's frames from the server's timing answers.
#include "platform/linux/StreamDating.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace
{
constexpr double streamRate = 48000.0;
constexpr uint64_t framesInAMs = 48;

struct Answer
{
    double atMs;
    double newestCapturedMs;
    uint64_t queuedFrames;
};
struct Read
{
    uint64_t frames;
};
// The next frame was captured at `trueMs`; it is to be dated `datedMs`.
struct Expect
{
    double trueMs;
    double datedMs;
};
using Step = std::variant<Answer, Read, Expect>;

struct DatingCase
{
    const char* name;
    std::vector<Step> steps;
};

class StreamDatingTest : public ::testing::TestWithParam<DatingCase>
{
};

TEST_P (StreamDatingTest, NoFrameIsDatedLaterThanItWasCaptured)
{
    platform::StreamDating dating;
    int expectation = 0;
    for (const auto& step : GetParam().steps)
    {
        if (const auto* answer = std::get_if<Answer> (&step))
            dating.answer (answer->atMs, answer->newestCapturedMs, answer->queuedFrames);
        else if (const auto* read = std::get_if<Read> (&step))
            dating.read (read->frames);
        else
        {
            const auto& expect = std::get<Expect> (step);
            const auto dated = dating.nextCapturedMs (streamRate);
            ASSERT_TRUE (dated.has_value()) << "expectation " << expectation;
            EXPECT_NEAR (*dated, expect.datedMs, 0.01) << "expectation " << expectation;
            EXPECT_LE (*dated, expect.trueMs + 0.01) << "expectation " << expectation;
        }
        ++expectation;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Answers, StreamDatingTest,
    ::testing::Values (
        // 100 ms queued before a frame captured at 1000 ms; the next answer
        // agrees with the first.
        DatingCase { "Steady",
                     { Answer { 1000, 1000, 100 * framesInAMs }, Expect { 900, 900 }, Read { 50 * framesInAMs },
                       Expect { 950, 950 }, Answer { 1050, 1050, 100 * framesInAMs }, Expect { 950, 950 },
                       Read { 100 * framesInAMs }, Expect { 1050, 1050 } } },
        // The reader stalls 1.5 s; the server keeps a second (1000 to 2000 ms),
        // drops the next 400 ms and queues 100 ms more before it answers.
        // What it kept is dated on from the answer before; after the gap the
        // frames come out early until the answer's newest frame is read.
        DatingCase { "ABacklogWithItsTailDropped",
                     { Answer { 1000, 1000, 0 }, Expect { 1000, 1000 }, Answer { 2500, 2500, 1100 * framesInAMs },
                       Expect { 1000, 1000 }, Read { 999 * framesInAMs }, Expect { 1999, 1999 },
                       Read { 51 * framesInAMs }, Expect { 2450, 2050 }, Read { 50 * framesInAMs },
                       Expect { 2500, 2500 } } },
        // A server that skips its oldest frames instead: the rest is dated
        // early until the answer's newest frame is read.
        DatingCase { "ABacklogWithItsHeadSkipped",
                     { Answer { 1000, 1000, 0 }, Expect { 1000, 1000 }, Answer { 2500, 2500, 1000 * framesInAMs },
                       Expect { 1500, 1000 }, Read { 1000 * framesInAMs }, Expect { 2500, 2500 } } },
        // Answers that come while one waits to be reached are left out; the
        // next one after it counts.
        DatingCase { "AnswersWaitTheirTurn",
                     { Answer { 1000, 1000, 0 }, Answer { 1100, 1100, 100 * framesInAMs },
                       Answer { 1200, 1200, 200 * framesInAMs }, Read { 100 * framesInAMs }, Expect { 1100, 1100 },
                       Answer { 1200, 1200, 100 * framesInAMs }, Answer { 1300, 1290, 190 * framesInAMs },
                       Expect { 1100, 1100 }, Read { 190 * framesInAMs }, Expect { 1290, 1290 } } }),
    [] (const ::testing::TestParamInfo<DatingCase>& info) { return std::string (info.param.name); });

TEST (StreamDating, NothingIsDatedBeforeTheFirstAnswer)
{
    platform::StreamDating dating;
    dating.read (480);
    EXPECT_FALSE (dating.nextCapturedMs (streamRate).has_value());
    dating.answer (1000, 990, 480);
    EXPECT_NEAR (dating.nextCapturedMs (streamRate).value_or (0), 980, 0.01);
}
} // namespace
