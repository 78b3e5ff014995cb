// `pathrotator-sim run`: the module on a folder as its Memory Stick, frame by frame.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "handheld/firmware.h"
#include "input_script.h"
#include "observer/events.h"

namespace pathrotator::tools {

struct RunConfig {
  std::filesystem::path ms0;
  std::filesystem::path module;
  int frames = 600;
  bool realtime = false;
  InputScript input;
  std::vector<Screenshot> screenshots;
  std::optional<std::filesystem::path> background;
  int menu_buffers = 1;  // the menu's frame buffers: 1, or 2 for a menu that flips
  sim::FirmwareKind firmware = sim::kDefaultFirmware;  // the custom firmware that runs the menu
  bool json = false;
  bool stats = false;
};

// Checks what can be checked before the card is touched: the folder, the module file,
// the frames of the input and of the screenshots, the background's size, the menu's
// buffers and the screenshot paths. Throws UsageError.
void validate_run_config(const RunConfig& config);

// What a run did, for the demo.
struct RunResult {
  int frames = 0;  // the frames run
  int signal = 0;  // SIGINT or SIGTERM when one stopped the run early, else 0
  std::vector<sim::Event> events;
};

// Runs the module. The events go to `out` as they happen, a frame's at its end; progress
// goes to `progress` when it is given. SIGINT and SIGTERM stop the run after the frame
// they come in, its switch finished, and the closing lines still come. The card folder
// is locked for the run (an advisory lock on the folder; nothing is written for it).
// Throws UsageError for what validate_run_config finds or a card in use by another run
// or check, and std::runtime_error when the module cannot be loaded or faults.
RunResult run_module(const RunConfig& config, std::ostream& out, std::ostream* progress = nullptr);

}  // namespace pathrotator::tools
