// What tests give the module and the card as input, written once. Expected values are
// not here: a test states those itself.
#pragma once

namespace pathrotator::testing {

// Paths that tests set card faults on.
inline constexpr const char* kSwitchListPath = "ms0:/seplugins/pathrotator.txt";
inline constexpr const char* kEventLogPath = "ms0:/pathrotator.log";

}  // namespace pathrotator::testing
