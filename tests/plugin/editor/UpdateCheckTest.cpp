/*
 * Tests the update check in three parts: parsing version text and comparing it with
 * currentVersion, the fixed service addresses, and an UpdateChecker run against a LocalHttpServer
 * with scripted routes. The fixture builds each checker from a route's address, the library's
 * fetchLatest, and a clock that reads the atomic now. Tests therefore move time forward without
 * waiting. server.requestsFor counts real fetches of a route, and that count is how caching, retry
 * timing and sharing one request between threads are observed.
 */
#include "plugin/editor/UpdateCheck.h"

#include "tests/plugin/editor/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <latch>

namespace
{
using namespace updatecheck;

struct VersionCase
{
    const char* text;
    bool valid;
    std::vector<int> parts;
};

TEST (UpdateCheck, VersionTextsParseIntoParts)
{
    // Accepted text is optional surrounding spaces, at most one leading v or V, then dot-separated
    // non-negative integers. On an error, the parts completed before it stay in the array:
    // "2.2-beta" fails with only {2}. A part too large for int saturates at 2147483647 instead of
    // failing.
    const VersionCase cases[] = {
        { "2.2.1", true, { 2, 2, 1 } },
        { " v3 ", true, { 3 } },
        { "V2.10.0", true, { 2, 10, 0 } },
        { "2.99999999999", true, { 2, 2147483647 } },
        { "", false, {} },
        { "v", false, {} },
        { "2..1", false, { 2 } },
        { "2.2.", false, { 2, 2 } },
        { "2.2-beta", false, { 2 } },
        { "v 2.2", false, {} },
        { "vv2", false, {} },
        { "-2", false, {} },
    };
    for (const auto& versionCase : cases)
    {
        juce::Array<int> parts;
        EXPECT_EQ (parseVersionParts (versionCase.text, parts), versionCase.valid) << versionCase.text;
        EXPECT_EQ (std::vector<int> (parts.begin(), parts.end()), versionCase.parts) << versionCase.text;
    }
}

// A name that nobody can register: whoever held the maker's real-looking
// name would control the update notice and see every user's address.
TEST (UpdateCheck, TheServiceIsAskedOnTheReservedName)
{
    for (const auto& address : { latestVersionAddress, updatePageAddress })
    {
        EXPECT_TRUE (address.startsWith ("https://")) << address;
        EXPECT_EQ (juce::URL (address).getDomain(), "quorvale.example") << address;
    }
}

TEST (UpdateCheck, NewerMeansGreaterAtTheFirstDifferingPart)
{
    const std::pair<const char*, bool> cases[] = {
        { "2.3.0", true }, { "2.2.1", false }, { "V2.2.2", true }, { "2.2", false }, { "2.10", true },
        { "2.2.1.0", false }, { "2.2.1.1", true }, { "2.2-beta", false }, { "", false }, { "10", true }, { "1.99", false },
    };
    for (const auto& [latest, newer] : cases)
        EXPECT_EQ (isNewerVersion (latest, currentVersion), newer) << latest;
}

class UpdateCheckServerTest : public ::testing::Test
{
protected:
    UpdateCheckServerTest()
    {
        // The "windows" value in each body is the version the checker reads.
        server.on ("/current", [] (int c) { LocalHttpServer::answer (c, 200, "{\"windows\":\"2.2.1\"}"); });
        server.on ("/newer", [] (int c) { LocalHttpServer::answer (c, 200, "{\"windows\":\"2.3.0\"}"); });
        // A bare JSON number is accepted and its text becomes latest.
        server.on ("/number", [] (int c) { LocalHttpServer::answer (c, 200, "{\"windows\":3}"); });
        server.on ("/beta", [] (int c) { LocalHttpServer::answer (c, 200, "{\"windows\":\"2.4-beta\"}"); });
        server.on ("/malformed", [] (int c) { LocalHttpServer::answer (c, 200, "<html>not json</html>"); });
        server.on ("/array", [] (int c) { LocalHttpServer::answer (c, 200, "[\"2.3.0\"]"); });
        server.on ("/missing", [] (int c) { LocalHttpServer::answer (c, 404, "{\"windows\":\"9.9\"}"); });
        // Builds the chain /hop1 to /hop2 to /hop3 to /newer. Starting at /hop2 takes two
        // redirects, and starting at /hop1 takes three.
        for (int hop = 1; hop <= 3; ++hop)
        {
            const auto next = hop == 3 ? std::string ("/newer") : "/hop" + std::to_string (hop + 1);
            server.on ("/hop" + std::to_string (hop), [this, next] (int c) {
                // The Location is an absolute address on this same server.
                LocalHttpServer::answer (c, 302, "", "Location: " + server.address (next) + "\r\n");
            });
        }
        server.on ("/padded", [] (int c) {
            // The body is just over 5000 bytes of valid JSON, past the checker's size cap.
            LocalHttpServer::answer (c, 200, "{\"windows\":\"2.3.0\",\"pad\":\"" + std::string (5000, 'x') + "\"}");
        });
        server.on ("/huge", [] (int c) {
            LocalHttpServer::answer (c, 200, "{\"windows\":\"2.3.0\",\"pad\":\"" + std::string (10 * 1024 * 1024, 'x') + "\"}");
        });
        server.on ("/trickle", [] (int c) {
            const std::string body = "{\"windows\":\"2.3.0\",\"pad\":\"" + std::string (4000, 'x') + "\"}";
            // Content-Length is announced up front, so the client keeps waiting for bytes that
            // arrive slowly.
            LocalHttpServer::send (c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string (body.size()) + "\r\n\r\n");
            for (const auto character : body)
            {
                // Fast enough for curl's low-speed limit (100 bytes/s) never to end it.
                if (LocalHttpServer::send (c, std::string (1, character)) < 0)
                    return;
                // About 4000 bytes at 4 ms each keeps the transfer going for at least 16 seconds.
                // The test needs that to run past deadlineMs.
                std::this_thread::sleep_for (std::chrono::milliseconds (4));
            }
        });
    }

    UpdateChecker checkerFor (const std::string& path)
    {
        // The clock lambda reads now on every call, so changing now between checks moves the
        // checker's time.
        return UpdateChecker (juce::URL (server.address (path)), fetchLatest, [this] { return now.load(); });
    }

    LocalHttpServer server;
    // Milliseconds as a uint32_t, starting at 1000. The wrap test sets it near the top of its
    // range.
    std::atomic<uint32_t> now { 1000 };
};

struct AnswerCase
{
    const char* path;
    bool available;
    const char* latest;
};

TEST_F (UpdateCheckServerTest, AnswersFollowTheService)
{
    // available is true only when the service's version is newer. latest keeps the service's text
    // even when it isn't newer or doesn't parse, as with 2.4-beta. latest is empty when the fetch
    // or the JSON fails.
    const AnswerCase cases[] = {
        { "/current", false, "2.2.1" },
        { "/newer", true, "2.3.0" },
        { "/number", true, "3" },
        { "/beta", false, "2.4-beta" },
        { "/malformed", false, "" },
        { "/array", false, "" },
        { "/missing", false, "" },
        { "/hop2", true, "2.3.0" },   // two redirects are followed
        { "/hop1", false, "" },       // the third is not
        { "/padded", false, "" },     // the body is capped at a few KiB
        { "/huge", false, "" },
        { "/nowhere", false, "" },
    };
    for (const auto& answerCase : cases)
    {
        auto checker = checkerFor (answerCase.path);
        const auto result = checker.check();
        EXPECT_EQ (result.available, answerCase.available) << answerCase.path;
        EXPECT_EQ (result.latest, answerCase.latest) << answerCase.path;
    }
}

TEST_F (UpdateCheckServerTest, ASuccessIsKeptSixHours)
{
    auto checker = checkerFor ("/newer");
    EXPECT_TRUE (checker.check().available);
    // Exactly checkIntervalMs later the cached answer is still used, and one millisecond more
    // fetches again, so the boundary is inclusive.
    now += checkIntervalMs;
    const auto cached = checker.check();
    EXPECT_TRUE (cached.available);
    EXPECT_EQ (cached.latest, "2.3.0");
    EXPECT_EQ (server.requestsFor ("/newer"), 1);
    now += 1;
    checker.check();
    EXPECT_EQ (server.requestsFor ("/newer"), 2);
}

TEST_F (UpdateCheckServerTest, AFailureIsRetriedAfterTenMinutes)
{
    auto checker = checkerFor ("/missing");
    checker.check();
    // Five minutes after a failure the cached empty answer is served. At eleven minutes the route
    // is fetched again.
    now += 5 * 60 * 1000;
    EXPECT_EQ (checker.check().latest, "");
    EXPECT_EQ (server.requestsFor ("/missing"), 1);
    now += 6 * 60 * 1000;
    checker.check();
    EXPECT_EQ (server.requestsFor ("/missing"), 2);
}

TEST_F (UpdateCheckServerTest, ACounterWrapStillMeasuresTheRightTime)
{
    // Elapsed time is an unsigned difference: 0x00001000 - 0xFFFFF000 wraps to 0x2000, which is
    // 8192 ms. That is inside the interval, so the cached answer is reused.
    now = 0xFFFFF000u;
    auto checker = checkerFor ("/current");
    checker.check();
    now = 0x00001000u;
    checker.check();
    EXPECT_EQ (server.requestsFor ("/current"), 1);
}

TEST_F (UpdateCheckServerTest, CallsAtTheSameMomentMakeOneRequest)
{
    auto checker = checkerFor ("/newer");
    // The latch releases all four threads together so that their checks overlap, and one fetch
    // must serve them all.
    std::latch start (1);
    std::vector<CheckResult> results (4);
    std::vector<std::thread> callers;
    for (auto& result : results)
        callers.emplace_back ([&checker, &start, &result] {
            start.wait();
            result = checker.check();
        });
    start.count_down();
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ (server.requestsFor ("/newer"), 1);
    for (const auto& result : results)
        EXPECT_EQ (result.latest, "2.3.0");
}

// A server sending a byte now and then would otherwise hold the check (and
// every later caller waiting for it) for as long as it likes.
TEST_F (UpdateCheckServerTest, ATricklingServerHitsTheDeadline)
{
    auto checker = checkerFor ("/trickle");
    const auto started = juce::Time::getMillisecondCounter();
    const auto result = checker.check();
    const auto took = juce::Time::getMillisecondCounter() - started;
    EXPECT_FALSE (result.available);
    EXPECT_EQ (result.latest, "");
    // The check must last nearly the whole deadline, with 100 ms of slack for the timer, and must
    // end within 3 s after it.
    EXPECT_GE (took, (uint32_t) deadlineMs - 100);
    EXPECT_LT (took, (uint32_t) deadlineMs + 3000);
}
} // namespace
