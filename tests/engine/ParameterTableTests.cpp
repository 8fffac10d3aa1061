// The parameter table against what hosts have stored: IDs in sessions and automation, ranges,
// skews and defaults in every normalised value they saved. The table may grow; these rows never
// change. This is the one place their literal values belong.

#include "engine/Parameters.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvalisk;

TEST (ParameterTable, HoldsWhatHostsStored)
{
    struct Stored
    {
        std::string id, name, unit;
        float minimum, maximum, interval, skew, defaultValue;
    };
    const Stored stored[] = {
        { "frequency", "Frequency", "Hz", 20.0f, 20000.0f, 0.0f, 0.25f, 1200.0f },
        { "q", "Q", "", 0.2f, 12.0f, 0.001f, 0.35f, 1.2f },
        { "parallelAmount", "Parallel Amount", "%", 0.0f, 100.0f, 0.01f, 1.0f, 35.0f },
        { "saturation", "Saturation", "%", 0.0f, 100.0f, 0.01f, 1.0f, 0.0f },
    };
    ASSERT_GE (parameterTable.size(), std::size (stored));
    for (size_t i = 0; i < std::size (stored); ++i)
    {
        const auto& row = parameterTable[i];
        const auto& s = stored[i];
        SCOPED_TRACE (s.id);
        EXPECT_EQ (row.id, s.id);
        EXPECT_EQ (row.name, s.name);
        EXPECT_EQ (row.unit, s.unit);
        EXPECT_EQ (row.minimum, s.minimum);
        EXPECT_EQ (row.maximum, s.maximum);
        EXPECT_EQ (row.interval, s.interval);
        EXPECT_EQ (row.skew, s.skew);
        EXPECT_EQ (row.defaultValue, s.defaultValue);
    }
}

// Every row is a parameter a host can hold: its default within its range, its options unique.
TEST (ParameterTable, RowsAreConsistent)
{
    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        EXPECT_LT (row.minimum, row.maximum);
        EXPECT_GE (row.defaultValue, row.minimum);
        EXPECT_LE (row.defaultValue, row.maximum);
        EXPECT_GT (row.skew, 0.0f);
        EXPECT_GE (row.decimals, 0);
        EXPECT_EQ (std::string (row.option).rfind ("--", 0), 0u);
        for (size_t j = 0; j < i; ++j)
        {
            EXPECT_NE (std::string (row.id), parameterTable[j].id);
            EXPECT_NE (std::string (row.option), parameterTable[j].option);
        }
    }
}
