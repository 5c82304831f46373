#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <functional>
#include <memory>

// True while the page that made a call may still be answered.
using PageAliveFlag = std::shared_ptr<std::atomic<bool>>;

// The one answer a native owes the page. "Nothing" is a void var, which the
// page receives as null; an undefined var would leave its promise pending.
class NativeReply
{
public:
    NativeReply (juce::WebBrowserComponent::NativeFunctionCompletion completionToUse, PageAliveFlag pageFlag)
        : completion (std::move (completionToUse)), flag (std::move (pageFlag))
    {
    }

    // Answers before the native returns.
    void now (const juce::var& answer) const { completion (answer); }
    void nothing() const { completion (juce::var()); }

    // From any thread: posts the answer to the message thread, where it is
    // given only while the calling page is still alive.
    void later (juce::var answer) const;

    const PageAliveFlag& pageFlag() const { return flag; }

private:
    juce::WebBrowserComponent::NativeFunctionCompletion completion;
    PageAliveFlag flag;
};

// Runs the task once on a new detached thread. False when no thread could be
// started; the task has then not run.
bool startDetachedTask (std::function<void()> task);
