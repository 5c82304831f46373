/*
 * Checks RequestCounterReader. takeChange reports true exactly when the value differs from the
 * last one it saw, however far the value moved, including the wrap from 0xFFFFFFFF to 0. remember
 * sets that last value without reporting anything.
 */
#include "shared/RequestCounter.h"

#include <gtest/gtest.h>

#include <cstdint>

using shared::RequestCounterReader;

TEST (RequestCounterReader, anyChangeIsOneRequestWhateverTheAmount)
{
    struct Step
    {
        uint32_t field;
        bool request;
    };
    // A new reader acts as if it last saw 0, so the first 0 is not a request.
    const Step steps[] = {
        { 0, false }, { 1, true }, { 1, false }, { 6, true }, { 6, false },
        { 0xFFFFFFFF, true }, { 0, true }, { 0, false },
    };
    RequestCounterReader<uint32_t> reader;
    for (auto step : steps)
        EXPECT_EQ (reader.takeChange (step.field), step.request) << step.field;
}

TEST (RequestCounterReader, rememberingAValueDecidesWhatCountsAsNew)
{
    int32_t analysisRequest = 9;
    RequestCounterReader<int32_t> reader;
    reader.remember (analysisRequest);
    EXPECT_FALSE (reader.takeChange (analysisRequest));

    // One less than the present value: the next look acts at once.
    reader.remember (analysisRequest - 1);
    EXPECT_TRUE (reader.takeChange (analysisRequest));
    EXPECT_FALSE (reader.takeChange (analysisRequest));
}
