/*
 * Decides whether a newer version exists. fetchLatest gets the service's body under time and size
 * bounds, latestFromBody picks out its version text, and isNewerVersion compares that with the
 * built-in version. UpdateChecker caches the text and decides when to ask again, all under one
 * mutex.
 */
#include "plugin/editor/UpdateCheck.h"

#include "plugin/editor/OutsideJson.h"
#include "plugin/processor/SettingsFolder.h"

namespace updatecheck
{
namespace
{
bool isAllDigits (const juce::String& piece)
{
    return piece.isNotEmpty() && piece.containsOnly ("0123456789");
}
} // namespace

bool parseVersionParts (const juce::String& text, juce::Array<int>& parts)
{
    auto rest = text.trim();
    // One leading v or V is dropped, so "v2.1" and "2.1" parse alike.
    if (rest.startsWithIgnoreCase ("v"))
        rest = rest.substring (1);
    if (rest.isEmpty())
        return false;

    juce::StringArray pieces;
    pieces.addTokens (rest, ".", {});
    // Each dot-separated piece must be digits only; a sign, space or letter makes the text
    // invalid. On failure, parts already appended stay in the array.
    for (const auto& piece : pieces)
    {
        if (! isAllDigits (piece))
            return false;
        parts.add (settings::parseSaturatedDigits (piece));
    }
    return true;
}

bool isNewerVersion (const juce::String& latest, const juce::String& current)
{
    juce::Array<int> latestParts, currentParts;
    if (! parseVersionParts (latest, latestParts) || ! parseVersionParts (current, currentParts))
        return false;
    // Missing parts count as 0, so "2.2" equals "2.2.0". "2.10" beats "2.9.5" at the second part,
    // 10 against 9.
    for (int i = 0; i < juce::jmax (latestParts.size(), currentParts.size()); ++i)
    {
        const auto a = i < latestParts.size() ? latestParts[i] : 0;
        const auto b = i < currentParts.size() ? currentParts[i] : 0;
        if (a != b)
            return a > b;
    }
    // Equal versions are not newer.
    return false;
}

juce::String latestFromBody (const juce::String& body)
{
    const auto parsed = parseOutsideJson (body);
    if (! parsed.has_value() || ! parsed->isObject())
        return {};
    return parsed->getProperty ("windows", juce::var()).toString();
}

HttpAnswer fetchLatest (const juce::URL& address)
{
    const auto started = juce::Time::getMillisecondCounter();
    // Unsigned subtraction keeps the elapsed time right even when the counter wraps.
    const auto pastDeadline = [started] { return juce::Time::getMillisecondCounter() - started > (uint32_t) deadlineMs; };

    int status = 0;
    auto stream = address.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                 .withConnectionTimeoutMs (connectTimeoutMs)
                                                 .withNumRedirectsToFollow (maxRedirects)
                                                 .withStatusCode (&status));
    if (stream == nullptr || status != 200 || pastDeadline())
        return {};

    // One byte per read: a larger read waits until it is full, which a server
    // sending a byte now and then would stretch past the deadline.
    juce::MemoryOutputStream body;
    char byte = 0;
    while (stream->read (&byte, 1) == 1)
    {
        // The size is checked before each write, so a body of exactly 4096 bytes is accepted and a
        // 4097th byte fails the fetch.
        if (body.getDataSize() >= (size_t) maxBodyBytes || pastDeadline())
            return {};
        body.writeByte (byte);
    }
    if (pastDeadline())
        return {};
    return { true, body.toUTF8() };
}

UpdateChecker::UpdateChecker (juce::URL endpointToAsk, HttpGet get, std::function<uint32_t()> millisecondCounter)
    : endpoint (std::move (endpointToAsk)), httpGet (std::move (get)), counter (std::move (millisecondCounter))
{
}

CheckResult UpdateChecker::check()
{
    // The lock is held across the network request, so concurrent callers wait and then answer from
    // the cached result.
    const std::scoped_lock hold (updateCheckMutex);
    const auto now = counter();
    if (! checkedOnce || now - lastCheckTime > checkIntervalMs)
    {
        const auto answer = httpGet (endpoint);
        // An incomplete answer, or one without the property, leaves the text empty, which
        // isNewerVersion treats as not newer.
        latestVersionText = answer.complete ? latestFromBody (answer.body) : juce::String();
        // A failure is backdated: 21600000 − 21000000 leaves 600000 ms, so the next request comes
        // after ten minutes instead of six hours.
        lastCheckTime = latestVersionText.isNotEmpty() ? now : now - retryBackdateMs;
        checkedOnce = true;
    }
    return { isNewerVersion (latestVersionText, currentVersion), latestVersionText };
}

UpdateChecker& UpdateChecker::processWide()
{
    // A function-local static, so it is built once even when editors ask from several threads.
    static UpdateChecker checker (juce::URL (latestVersionAddress), fetchLatest, [] { return juce::Time::getMillisecondCounter(); });
    return checker;
}
} // namespace updatecheck
