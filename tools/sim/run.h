// `pathrotator-sim run`: the module on a folder as its Memory Stick, frame by frame.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "handheld/firmware.h"
#include "input_script.h"

namespace pathrotator::tools {

// A mistake in what the user asked for: one line on stderr, exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct RunConfig {
  std::filesystem::path ms0;
  std::filesystem::path module;
  int frames = 600;
  bool realtime = false;
  InputScript input;
  std::vector<std::pair<int, std::filesystem::path>> screenshots;
  std::optional<std::filesystem::path> background;
  bool json = false;
  bool stats = false;
};

// "status", "error", "banner", or nullptr for no message.
const char* message_kind_name(sim::Event::Message kind);

// A switching call's result in words: "-2 (rename failed)".
std::string describe_result(int result);

// The module file next to this program: the shared object built with it.
std::filesystem::path default_module();

// Checks what can be checked before the card is touched: the folder, the module file,
// the background and the screenshot paths. Throws UsageError.
void check_run(const RunConfig& config);

// Writes the events of a run, in plain words or as JSON lines.
class EventWriter {
 public:
  EventWriter(std::ostream& out, bool json) : out_(out), json_(json) {}
  void write(const sim::Event& event);
  void end(int frames);
  void stats(const sim::Firmware::Counters& calls, const std::optional<sim::MachineStats>& machine);

 private:
  std::ostream& out_;
  bool json_;
};

// What a run did, for the demo.
struct RunResult {
  int frames = 0;
  std::vector<sim::Event> events;
};

// Runs the module. Output goes to `out` as the events happen. Throws UsageError for what
// check_run finds and std::runtime_error when the module cannot be loaded or faults.
RunResult run_module(const RunConfig& config, std::ostream& out);

}  // namespace pathrotator::tools
