/*
 * Sorts incoming port values into changes to follow and values to ignore, keeping for each
 * parameter row the value last seen and the echo still awaited. NaN in either means there is
 * nothing to compare with. The host's values and the editor's meet here through atomics, without a
 * lock.
 */
#include "plugin/lv2/HostValues.h"

#include <cmath>
#include <limits>

namespace corvalisk::lv2
{
namespace
{
constexpr auto noValue = std::numeric_limits<float>::quiet_NaN();
} // namespace

HostValues::HostValues() noexcept
{
    for (size_t row = 0; row < lastSeen.size(); ++row)
    {
        lastSeen[row] = parameterTable[row].defaultValue;
        awaited[row] = noValue;
    }
}

bool HostValues::isChange (size_t row, float value, uint32_t now) noexcept
{
    if (const auto expected = awaited[row].load(); ! std::isnan (expected))
    {
        const auto caughtUp = value == expected;
        // If the editor sent 0.5 at 1000 ms, a 0.3 at 1100 ms is ignored, but at 1500 ms it is
        // judged as a value of the host's. The unsigned difference stays right when the counter
        // wraps.
        if (! caughtUp && now - awaitedSince[row].load() < echoTimeoutMs)
            return false;
        awaited[row] = noValue;
        if (caughtUp)
        {
            lastSeen[row] = value;
            return false;
        }
    }
    const auto previous = lastSeen[row].exchange (value);
    return ! std::isnan (previous) && previous != value;
}

void HostValues::takeNextAsBaseline() noexcept
{
    for (auto& value : lastSeen)
        value = noValue;
}

void HostValues::expectEcho (size_t row, float value, uint32_t now) noexcept
{
    // The time goes first, so a thread that sees the new value does not measure it against an
    // older time.
    awaitedSince[row] = now;
    awaited[row] = value;
}

} // namespace corvalisk::lv2
