// PPSSPP's headless runner, an outside program: runs pathrotator.prx on an emulator that
// others wrote, with its test hooks for button presses, frame-buffer clears and dumps at
// set times of emulated time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pathrotator::testing {

// Emulated time in milliseconds from the load of the module.
struct PpssppPress {
  int start_ms;
  int end_ms;
  uint32_t buttons;  // held from start_ms to end_ms
};

struct PpssppPlan {
  std::vector<PpssppPress> presses;
  std::vector<int> clears_ms;  // the frame buffer at 0x04000000 is set to zero
  std::vector<int> dumps_ms;   // the frame buffer at 0x04000000 is saved
};

// The frame buffer as PPSSPP dumps it: 512 x 272 pixels of 32 bits, row-major.
inline constexpr int kDumpLineWidth = 512;
inline constexpr int kDumpLines = 272;
using FrameBufferDump = std::vector<uint32_t>;

// Runs `prx` on `runner` with the host folder `memstick` as "ms0:/" until every hook of
// the plan has acted, then stops it. `scratch` is a folder of the caller's for the dumps,
// outside the memory stick. Returns the dumps in the order of plan.dumps_ms. Throws
// std::runtime_error, with what the runner printed, when it cannot be started, ends
// before its last hook acted, or leaves a dump unwritten. A run is bounded by the
// runner's own --timeout.
std::vector<FrameBufferDump> run_ppsspp(const std::filesystem::path& runner,
                                        const std::filesystem::path& prx,
                                        const std::filesystem::path& memstick,
                                        const std::filesystem::path& scratch,
                                        const PpssppPlan& plan);

// Runs `prx` on `runner` with `memstick` as "ms0:/", the whole log of the emulator on
// (each firmware call with its arguments and result), until `enough` is true of a line,
// then stops it. Returns the lines printed up to that one, without those of the
// vertical-blank waits and thread switches. Throws std::runtime_error as run_ppsspp does.
std::vector<std::string> run_ppsspp_logged(const std::filesystem::path& runner,
                                           const std::filesystem::path& prx,
                                           const std::filesystem::path& memstick,
                                           const std::function<bool(const std::string&)>& enough);

// Why the tests cannot run `programs` on PPSSPP in this build: the runner is not at
// `runner`, the PSP build made no PRX (`built` false), a program is missing, or this
// build cannot run a PRX on our own handheld to compare with. Empty when they can.
std::string ppsspp_missing(const std::filesystem::path& runner, bool built,
                           const std::vector<std::filesystem::path>& programs);

}  // namespace pathrotator::testing
