// Which values of the LV2 control ports the processor follows.

#include "plugin/lv2/HostValues.h"

#include <gtest/gtest.h>

using corvalisk::lv2::HostValues;

namespace
{
/** One thing that happens to the frequency port: the host shows a value, the editor sends one,
    or a state is restored; with the time it happens and whether the processor should follow. */
struct Step
{
    enum Kind
    {
        seen,
        sent,
        restored
    } kind;
    float value;
    uint32_t timeMs;
    bool follows = false;
};

void play (const char* what, std::initializer_list<Step> steps)
{
    HostValues values;
    int index = 0;
    for (const auto& step : steps)
    {
        if (step.kind == Step::seen)
            EXPECT_EQ (values.isChange (0, step.value, step.timeMs), step.follows) << what << ", step " << index;
        else if (step.kind == Step::sent)
            values.expectEcho (0, step.value, step.timeMs);
        else
            values.takeNextAsBaseline();
        ++index;
    }
}
} // namespace

TEST (Lv2HostValues, WhatTheProcessorFollows)
{
    using S = Step;
    play ("a port at its default, then moved",
          { { S::seen, 1200.0f, 0 }, { S::seen, 1200.0f, 10 }, { S::seen, 2000.0f, 20, true } });
    play ("a session's value on the first run", { { S::seen, 2451.0f, 0, true } });
    play ("after a restore, the first value is where the port stands",
          { { S::restored, 0, 0 }, { S::seen, 1200.0f, 0 }, { S::seen, 1200.0f, 10 }, { S::seen, 900.0f, 20, true } });
    play ("the editor's values coming back while the host catches up", { { S::sent, 1300.0f, 0 },
                                                                         { S::sent, 1400.0f, 5 },
                                                                         { S::seen, 1300.0f, 10 },
                                                                         { S::seen, 1400.0f, 20 },
                                                                         { S::seen, 1400.0f, 30 },
                                                                         { S::seen, 1500.0f, 40, true } });
    play ("a host that refuses the editor's value is followed once it has had time",
          { { S::sent, 1300.0f, 0 },
            { S::seen, 700.0f, 10 },
            { S::seen, 700.0f, HostValues::echoTimeoutMs + 10, true } });
}

TEST (Lv2HostValues, PortsAreIndependent)
{
    HostValues values;
    values.expectEcho (1, 2.0f, 0);
    EXPECT_TRUE (values.isChange (0, 300.0f, 1));
    EXPECT_FALSE (values.isChange (1, 1.5f, 1));
    EXPECT_TRUE (values.isChange (2, 50.0f, 1));
}
