#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <iostream>
#include <vector>

// One check after another, each polling the page until it holds or time runs out.
class PageChecks : private juce::Timer
{
public:
    struct Step
    {
        juce::String name;
        std::function<void()> start;  // runs once
        std::function<bool()> done;   // polled every 50 ms
        int timeoutMs = 45000; // WebKit starts slowly on a busy machine
    };

    // beforeEachStep runs as each step begins, before the step's own start.
    PageChecks (std::vector<Step> stepsToRun, std::function<void()> beforeEachStep, std::function<void (bool, juce::String)> finishedCallback)
        : steps (std::move (stepsToRun)), beginStep (std::move (beforeEachStep)), finished (std::move (finishedCallback))
    {
        startNext();
    }

private:
    void startNext()
    {
        if (index == steps.size())
            return finished (true, {});
        std::cout << "check: " << steps[index].name << std::endl;
        startedAt = juce::Time::getMillisecondCounter();
        beginStep();
        if (steps[index].start)
            steps[index].start();
        startTimer (50);
    }

    void timerCallback() override
    {
        if (steps[index].done())
        {
            stopTimer();
            ++index;
            startNext();
        }
        else if (juce::Time::getMillisecondCounter() - startedAt > (juce::uint32) steps[index].timeoutMs)
        {
            stopTimer();
            finished (false, steps[index].name);
        }
    }

    std::vector<Step> steps;
    std::function<void()> beginStep;
    std::function<void (bool, juce::String)> finished;
    size_t index = 0;
    juce::uint32 startedAt = 0;
};
