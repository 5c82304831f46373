#pragma once

#include "platform/Desktop.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform
{
namespace controlType
{
constexpr int button = 50000;
constexpr int listItem = 50007;
constexpr int dataItem = 50029;
} // namespace controlType

class InvokePattern
{
public:
    virtual ~InvokePattern() = default;
    virtual bool invoke() = 0;
};

class RangeValuePattern
{
public:
    virtual ~RangeValuePattern() = default;
    virtual std::optional<bool> isReadOnly() = 0;
    virtual std::optional<double> minimum() = 0;
    virtual std::optional<double> maximum() = 0;
    virtual bool setValue (double value) = 0;
};

// One element of an app's accessibility tree. An empty answer = the query failed.
class AutomationElement
{
public:
    virtual ~AutomationElement() = default;
    virtual std::optional<std::string> name() = 0; // UTF-8
    virtual std::optional<int> controlType() = 0;
    virtual std::optional<bool> isOffscreen() = 0;
    virtual std::optional<bool> isEnabled() = 0;
    virtual std::shared_ptr<InvokePattern> invokePattern() = 0;         // null: none or failed
    virtual std::shared_ptr<RangeValuePattern> rangeValuePattern() = 0; // null: none or failed
};

using ElementRef = std::shared_ptr<AutomationElement>;

enum class TreeScope
{
    descendants,
    subtree
};

// Every element, or only those with this automation id.
struct ElementCondition
{
    std::optional<std::string> automationId;
};

class Automation
{
public:
    virtual ~Automation() = default;
    virtual void setTimeouts (int connectionMs, int transactionMs) = 0;
    virtual ElementRef elementFromWindow (WindowId) = 0;
    // Document order; empty = the search failed.
    virtual std::optional<std::vector<ElementRef>> findAll (const ElementRef& from, TreeScope, const ElementCondition&) = 0;
    virtual bool hasControlViewWalker() = 0;
    virtual ElementRef controlViewParent (const ElementRef&) = 0; // null: none or failed
    virtual bool sameElement (const ElementRef&, const ElementRef&) = 0;
};

enum class AutomationKind
{
    current, // the newer automation object only
    classic  // the older one
};

class UiAutomation
{
public:
    virtual ~UiAutomation() = default;
    // Null when that kind of automation object cannot be made.
    virtual std::shared_ptr<Automation> create (AutomationKind) = 0;
};
} // namespace platform
