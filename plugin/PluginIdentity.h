#pragma once

#include <array>
#include <cstdint>

namespace corvalisk::identity
{

inline constexpr char name[] = "CORVALISK";
inline constexpr char vendor[] = "mondevolti";
inline constexpr char category[] = "Fx";

/** The VST3 component's class ID, which hosts store in sessions and presets, as the four 32-bit
    words of the SDK's FUID (the same on every platform; the text form is their hex digits). The
    framework derives it from the plug-in code and name; it must never change. */
inline constexpr std::array<uint32_t, 4> componentClassId { 0x56535443, 0x72766b63, 0x6f727661, 0x6c69736b };

/** The VST 2 unique ID, 'Crvk', that the framework writes into the bank header of a state. */
inline constexpr uint32_t vst2UniqueId = 0x4372766b;

} // namespace corvalisk::identity
