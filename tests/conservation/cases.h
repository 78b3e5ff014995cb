// Random cases for the conservation runs: a switch list, a card tree, and frames of button
// words and card faults; how they run on a simulated handheld, and how a failing case is
// made small.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "card/card.h"
#include "conservation/stage.h"
#include "observer/observer.h"
#include "runners.h"

namespace pathrotator::conservation {

// One frame: the button word, and the card's faults from this frame on when set.
struct Step {
  uint32_t buttons = 0;
  std::optional<sim::CardFaults> faults;
};

struct Case {
  bool list_present = true;
  std::vector<std::string> lines;  // the switch list, each line with its own ending
  std::vector<TreeItem> tree;
  std::vector<Step> steps;

  std::string list() const;
};

// The same seed gives the same case.
Case generate(uint64_t seed);

// The case as text that a reader can rebuild it from.
std::string describe(const Case& c);

// Runs the case on a fresh stage with the module file `module`: boots, runs frame 0, then
// one frame per step, and checks after each frame. Returns the first frame's faults,
// prefixed with the frame, or nothing when every frame passed.
std::optional<std::string> run_case(const Case& c, const std::filesystem::path& module);

// Runs the case on a handheld that is already on, with `stage`'s card laid out afresh:
// for a fuzzer, which must keep one module loaded. A frame with no buttons comes first,
// as frame 0 does after a boot; the module's messages may differ from a fresh run.
std::optional<std::string> run_case_on(const Case& c, Stage& stage,
                                       sim::ObservedHandheld& handheld);

// Drops steps, list lines and tree items one at a time while `fails` holds, until no
// single drop keeps it failing.
Case shrink(Case c, const std::function<bool(const Case&)>& fails);

}  // namespace pathrotator::conservation
