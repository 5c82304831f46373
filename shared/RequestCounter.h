#pragma once

#include "shared/SharedField.h"

namespace shared
{
// The reading side of a request counter: the writer only ever adds 1, and any
// change of value, whatever the amount, is one request to act on.
template <typename Counter>
class RequestCounterReader
{
public:
    explicit RequestCounterReader (Counter actedOn = 0) : remembered (actedOn) {}

    // True once for each change since the value last acted on.
    bool takeChange (Counter& field)
    {
        const Counter value = loadShared (field);
        if (value == remembered)
            return false;
        remembered = value;
        return true;
    }

    // Sets the value counted as acted on (0 after a restart of the reader, or the
    // field's present value to ignore what came before).
    void remember (Counter actedOn) { remembered = actedOn; }

private:
    Counter remembered;
};
} // namespace shared
