#pragma once
#include <filesystem>

namespace tessaloom::PowerState {

// Whether the machine's power allows idle-time maintenance: true on mains
// power, when the kernel reports no power supply at all, or when the first
// system battery that reports its charge is at least half full. Peripheral
// batteries (a mouse, a headset) never decide. `supplies` is the kernel's
// power-supply class folder; tests point it elsewhere.
bool allowsMaintenance(const std::filesystem::path& supplies = "/sys/class/power_supply");

}  // namespace tessaloom::PowerState
