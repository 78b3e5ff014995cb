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
  MemoryStickTiming memory_stick;            // what each file call costs in virtual time
  FirmwareKind firmware = kDefaultFirmware;  // the custom firmware that runs the menu
  // The system menu's frame buffers, 1 or 2. With 1 the menu repaints the buffer on show at
  // every vertical blank. With 2 it flips: in refresh r (frame r when every pass keeps to
  // its refresh) buffer r % 2 is on show, and the menu repaints the other one, which goes on
  // show at the next vertical blank. The module's passes ask for the buffer on show and
  // draw there.
  int menu_buffers = 1;
  // The refresh at whose vertical blank the menu sets its first frame buffer on the
  // display, as a menu that starts after the plug-ins does; 0 sets it at power on.
  // Before it the display has none (Display::has_frame_buffer): the module's setup and
  // its passes find no buffer to draw into.
  int menu_sets_buffer_at = 0;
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

  // Powers on: the menu paints its screen (each of its buffers) and the loader loads the
  // module and calls module_start. Throws std::runtime_error when the module cannot be
  // loaded, and std::logic_error when the options give no runner.
  void boot();
  bool booted() const { return booted_; }

  // Runs one frame: the vertical blank that ends the frame before (the menu repaints, and
  // flips for each refresh that went by), then the module's threads until the worker waits for the
  // next one. Frame 0 is the first pass of the module's frame loop. Boots first if need be. Returns
  // false when no thread of the module could run.
  bool step();

  // The controller's button word from the next frame on.
  void set_buttons(uint32_t word) { firmware_->set_buttons(word); }

  const HandheldOptions& options() const { return options_; }

  // Frames run so far.
  int frames() const { return frames_; }

  // The display's refreshes, counted in frames of 1/59.94 s from frame 0. A pass of the
  // module's loop begins at a refresh and usually ends before the next one; a switch's
  // calls on the Memory Stick make its pass end late, and the module misses the refreshes
  // that go by meanwhile: nothing samples the controller or draws in them.
  //
  // Runs the refresh after the last one run (refresh 0 first) with this button word held
  // in it: the module's next pass when it begins in this refresh, else nothing. Returns
  // whether a pass ran. Use either this or step() on one handheld, not both.
  bool step_refresh(uint32_t buttons);
  // Refreshes run by step_refresh so far.
  int refreshes() const { return refreshes_; }
  // The refresh in which the next pass begins.
  int next_pass_refresh() const;
  // How long the last pass ran in virtual time, from its sample of the controller to its
  // wait for the next vertical blank: a switch's time on the Memory Stick.
  uint64_t last_pass_ns() const { return last_pass_ns_; }
  // The same with the emulator's figures of the Memory Stick alone
  // (MemoryStickTiming::emulator_figures): the low end of what the pass may take.
  uint64_t last_pass_emulator_ns() const { return last_pass_emulator_ns_; }

  Card& card() { return *card_; }
  Display& display() { return *display_; }
  Firmware& firmware() { return *firmware_; }
  ModuleRunner& runner() { return *runner_; }

 private:
  // The menu's part of each refresh after the last one it had, up to `refresh`.
  void menu_refreshes_to(int refresh);

  HandheldOptions options_;
  std::unique_ptr<Card> card_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<Firmware> firmware_;
  std::unique_ptr<ModuleRunner> runner_;
  int frames_ = 0;
  int refreshes_ = 0;
  int menu_refresh_ = 0;       // the last refresh in which the menu drew
  uint64_t first_vblank_ = 0;  // the number of the vertical blank before frame 0
  uint64_t last_pass_ns_ = 0;
  uint64_t last_pass_emulator_ns_ = 0;
  bool booted_ = false;
};

}  // namespace pathrotator::sim
