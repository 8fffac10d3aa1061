#pragma once

// The LV2 plug-in's ports and names, shared by the plug-in, its UI and the description the build
// writes. Each parameter is a control input, which every LV2 host shows, records, automates and
// saves with its session; the processor follows the values the host gives it.

#include "engine/Parameters.h"

#include <cstddef>
#include <cstdint>

namespace corvalisk::lv2
{

inline constexpr char pluginUri[] = "urn:mondevolti:corvalisk";
inline constexpr char uiUri[] = "urn:mondevolti:corvalisk:UI";
/** The saved state's key: the processor's state chunk in the framework's base64 form, as 0.1.0 saved it. */
inline constexpr char stateKey[] = "urn:mondevolti:corvalisk:StateString";
/** A program number, which 0.1.0's "Default" preset held; there is one program. */
inline constexpr char programKey[] = "urn:mondevolti:corvalisk:Program";

inline constexpr uint32_t audioInputPorts[] = { 0, 1 };
inline constexpr uint32_t audioOutputPorts[] = { 2, 3 };
inline constexpr uint32_t firstParameterPort = 4;
inline constexpr uint32_t latencyPort = firstParameterPort + (uint32_t) parameterTable.size();
inline constexpr uint32_t freeWheelingPort = latencyPort + 1;
inline constexpr uint32_t enabledPort = latencyPort + 2;
inline constexpr uint32_t portCount = latencyPort + 3;

/** The row of the parameter table that a port carries, or -1 for a port that carries none. */
constexpr std::ptrdiff_t parameterOfPort (uint32_t port)
{
    return port >= firstParameterPort && port < latencyPort ? (std::ptrdiff_t) (port - firstParameterPort) : -1;
}

} // namespace corvalisk::lv2
