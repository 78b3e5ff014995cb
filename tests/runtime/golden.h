// Screenshots compared with golden PNG files kept beside the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pathrotator::testing {

// Compares a screen of 8-bit RGB triples, row-major, with the golden file `name`.png.
// On a mismatch writes the screen to `name`.actual.png in the build folder and fails,
// naming the first pixel that differs. Where golden_mode() is kWrite, writes the screen as
// the new golden file instead; a test skips itself where it is kLeaveToNative.
::testing::AssertionResult matches_golden(const std::string& name, int width, int height,
                                          const std::vector<uint8_t>& rgb);

}  // namespace pathrotator::testing
