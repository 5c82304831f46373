#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <mutex>

// Whether a newer plug-in version exists, asked of the product's web service
// at most once every six hours per process (ten minutes after a failure).
namespace updatecheck
{
inline constexpr const char* currentVersion = "2.2.1";
// The maker's web service, on the reserved name the page's catalogue search
// also asks: no real host answers it.
inline constexpr const char* makerWebHost = "https://quorvale.example";
inline const juce::String latestVersionAddress = juce::String (makerWebHost) + "/api/plugin/latest";
inline const juce::String updatePageAddress = juce::String (makerWebHost) + "/duo-flect/update";
inline constexpr uint32_t checkIntervalMs = 21600000;
inline constexpr uint32_t retryBackdateMs = 21000000;
inline constexpr int connectTimeoutMs = 8000;
inline constexpr int maxRedirects = 2;
// Beyond what the service is asked for: the whole exchange and the body are
// bounded; the answer is a version in a one-property object.
inline constexpr int deadlineMs = 10000;
inline constexpr int maxBodyBytes = 4096;

// Appends the parts of a version text ("2.2.1", " v3 ", "V2.10.0") and answers
// whether it was valid; parts beyond the 32-bit range saturate.
bool parseVersionParts (const juce::String& text, juce::Array<int>& parts);
// Whether `latest` is a valid version greater than `current`.
bool isNewerVersion (const juce::String& latest, const juce::String& current);
// The "windows" property of an answer body, as text; empty when there is none.
juce::String latestFromBody (const juce::String& body);

struct HttpAnswer
{
    bool complete = false; // opened, status 200 and the body read within the bounds
    juce::String body;
};
using HttpGet = std::function<HttpAnswer (const juce::URL&)>;

// GET with the connection timeout and redirect limit above, the body read only
// while it stays under the size cap and the overall deadline.
HttpAnswer fetchLatest (const juce::URL& address);

struct CheckResult
{
    bool available = false;
    juce::String latest;
};

// The cache of the last check. Checks run one after another: a caller that
// finds a check in progress waits for it and answers from its result.
class UpdateChecker
{
public:
    UpdateChecker (juce::URL endpoint, HttpGet get, std::function<uint32_t()> millisecondCounter);

    CheckResult check();

    // The one every editor of this process shares, made on first use.
    static UpdateChecker& processWide();

private:
    juce::URL endpoint;
    HttpGet httpGet;
    std::function<uint32_t()> counter;

    std::mutex updateCheckMutex;
    juce::String latestVersionText;
    uint32_t lastCheckTime = 0;
    bool checkedOnce = false;
};
} // namespace updatecheck
