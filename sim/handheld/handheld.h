// The simulated handheld: the card, the display, the controller and the firmware, with a
// module loaded into its system menu and stepped one frame at a time in virtual time.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/card.h"
#include "handheld/display.h"
#include "handheld/firmware.h"
#include "handheld/module_runner.h"

namespace pathrotator::sim {

// Makes the runner that loads and runs the module, over the handheld's firmware.
using RunnerFactory = std::function<std::unique_ptr<ModuleRunner>(Firmware&)>;

struct HandheldOptions {
  std::filesystem::path ms0;         // the host folder that stands for "ms0:/", unless `storage`
  std::shared_ptr<Storage> storage;  // what the card keeps its items in instead
  std::filesystem::path module;      // the module's file, as the runner reads it
  RunnerFactory runner;              // how the module runs: natively, emulated, in the page
  DisplaySettings display;
  std::optional<Image> backdrop;  // the menu's screen; the built-in one when empty
  std::string start_argument = "ms0:/seplugins/pathrotator.prx";
};

// The card's storage when the options give none: the host folder `ms0`. In a file of its
// own, so that a build without host folders can leave it out.
std::shared_ptr<Storage> ms0_storage(const std::filesystem::path& ms0);

class Handheld {
 public:
  explicit Handheld(HandheldOptions options);
  ~Handheld();
  Handheld(const Handheld&) = delete;
  Handheld& operator=(const Handheld&) = delete;

  // Powers on: the menu paints its screen and the loader loads the module and calls
  // module_start. Throws std::runtime_error when the module cannot be loaded, and
  // std::logic_error when the options give no runner.
  void boot();
  bool booted() const { return booted_; }

  // Runs one frame: the vertical blank that ends the frame before (the menu repaints),
  // then the module's threads until the worker waits for the next one. Frame 0 is the
  // first pass of the module's frame loop. Boots first if need be. Returns false when no
  // thread of the module could run.
  bool step();

  // The controller's button word from the next frame on.
  void set_buttons(uint32_t word) { firmware_->set_buttons(word); }

  const HandheldOptions& options() const { return options_; }

  // Frames run so far.
  int frames() const { return frames_; }

  Card& card() { return *card_; }
  Display& display() { return *display_; }
  Firmware& firmware() { return *firmware_; }
  ModuleRunner& runner() { return *runner_; }

 private:
  HandheldOptions options_;
  std::unique_ptr<Card> card_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<Firmware> firmware_;
  std::unique_ptr<ModuleRunner> runner_;
  int frames_ = 0;
  bool booted_ = false;
};

}  // namespace pathrotator::sim
