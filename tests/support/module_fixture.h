// A simulated handheld with the module loaded on a fresh card, for tests that step frames
// or call the module's functions directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "observer/observer.h"
#include "runners.h"
#include "support/inputs.h"
#include "support/temp_card.h"

namespace pathrotator::testing {

// The module's shared object, as this build made it.
std::filesystem::path native_module();

// The module file the tests load: the native shared object by default, or the file named
// by the environment variable PATHROTATOR_TEST_MODULE (the PRX, for the emulated run).
std::filesystem::path test_module();

// The handheld's options for running `module` on the card in the host folder `ms0`, with
// the runner that fits the file.
sim::HandheldOptions module_options(const std::filesystem::path& ms0,
                                    const std::filesystem::path& module);

// What a test does with its expected file (a golden output). PATHROTATOR_UPDATE_GOLDEN=1
// in the environment asks for new ones: the run on the native module writes them (kWrite)
// and the run on the PRX leaves them to it (kLeaveToNative) and skips, so that each file
// comes from one run. Otherwise every run compares (kCompare).
enum class GoldenMode { kCompare, kWrite, kLeaveToNative };
GoldenMode golden_mode();
inline constexpr const char* kGoldenLeftToNative =
    "PATHROTATOR_UPDATE_GOLDEN=1: the run on the native module writes the expected files; "
    "run without it to compare this run with them";

class ModuleTest : public ::testing::Test {
 protected:
  // Makes the handheld on `card` with these display settings and the menu drawing with
  // this many frame buffers, set on the display from refresh `menu_sets_buffer_at` on;
  // does not power it on.
  void make(sim::DisplaySettings display = {}, int menu_buffers = 1, int menu_sets_buffer_at = 0);
  // Powers on and runs frames until the worker has run frame 0 (boot and one step).
  std::vector<sim::Event> boot();
  // Runs one frame with this button word.
  std::vector<sim::Event> frame(uint32_t buttons = 0);
  // Runs n frames holding this word; returns their events.
  std::vector<sim::Event> frames(int n, uint32_t buttons = 0);
  // Presses the chord for one frame (and releases it in the next frame); returns the
  // events of the press frame.
  std::vector<sim::Event> press_chord();

  // The module's function of this name, called directly on the test's thread.
  template <typename T>
  T* function(const char* name) {
    if (!handheld_) make();
    if (handheld_->frames() == 0 && !booted_) load_only();
    return reinterpret_cast<T*>(symbol(name));
  }
  void* symbol(const char* name);
  // The module's function of this name with an int argument, called on the code the test
  // runs, to its return: natively, or on the emulated processor through the PRX's symbols.
  int call(const char* name, int argument = 0);
  // The text that the module's object of this name holds, natively or in the PRX's memory.
  std::string text(const char* name);
  // Loads the module without running its thread (module_start runs).
  void load_only();

  sim::ObservedHandheld& handheld() { return *handheld_; }
  sim::Card& sim_card() { return handheld_->card(); }

  void TearDown() override;

  TempCard card;
  std::unique_ptr<sim::ObservedHandheld> handheld_;
  bool booted_ = false;
};

}  // namespace pathrotator::testing
