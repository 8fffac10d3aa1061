#pragma once

#include "engine/Parameters.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace corvalisk::lv2
{

/** Tells which values of the control inputs are the host's own changes, for the processor to follow.

    A value that differs from the one last seen is a change, except:
    - the first value after a restored state, which only says where the port stands: a state
      saved by 0.1.0, which had no such ports, leaves them at their defaults while the processor
      takes the state's values;
    - the values the editor has just sent the host, coming back while the host catches up with
      the latest of them (for a while at most: a host may also refuse them). */
class HostValues
{
public:
    HostValues() noexcept;

    /** True where the processor should follow the value. Any thread. */
    bool isChange (size_t row, float value, uint32_t nowMs) noexcept;
    /** The next value of each port says where it stands; it is no change. */
    void takeNextAsBaseline() noexcept;
    /** The editor sent the host this value at this time. */
    void expectEcho (size_t row, float value, uint32_t nowMs) noexcept;

    /** How long the host has to catch up with what the editor sent it. */
    static constexpr uint32_t echoTimeoutMs = 500;

private:
    std::array<std::atomic<float>, parameterTable.size()> lastSeen, awaited;
    std::array<std::atomic<uint32_t>, parameterTable.size()> awaitedSince {};
};

} // namespace corvalisk::lv2
