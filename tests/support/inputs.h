// What tests give the module and the card as input, written once. Expected values are
// not here: a test states those itself.
#pragma once

#include <cstdint>

namespace pathrotator::testing {

// Button words.
inline constexpr uint32_t kRight = 0x0020;
inline constexpr uint32_t kR = 0x0200;
inline constexpr uint32_t kChord = kR | kRight;
inline constexpr uint32_t kCross = 0x4000;

// Paths that tests set card faults on.
inline constexpr const char* kSwitchListPath = "ms0:/seplugins/pathrotator.txt";
inline constexpr const char* kEventLogPath = "ms0:/pathrotator.log";

}  // namespace pathrotator::testing
