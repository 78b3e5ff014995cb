// `pathrotator-sim check` on a PC: the report of check/check_report.h for a card folder,
// with the real module (its shared object, or pathrotator.prx on the emulated processor)
// answering for the module, on a view of the card that nothing writes through.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>

#include "module_file.h"

namespace pathrotator::tools {

struct CheckConfig {
  std::filesystem::path ms0;
  // The list to check against the card; nothing: the card's own switch list.
  std::optional<std::filesystem::path> list;
  int next = 1;                                        // chord presses to predict
  sim::FirmwareKind firmware = sim::kDefaultFirmware;  // the custom firmware that runs the menu
  bool json = false;
  bool verbose = false;
  // The module that runs the presses. The entries are always read by a shared object's
  // code: this one, or `list_reader` when this is a PRX.
  std::filesystem::path module;
  std::filesystem::path list_reader = default_module();
};

// Checks the list and prints the report, in plain words or as one JSON document, with
// progress on `err` when it is a terminal and the presses take some seconds.
// Returns the exit status: 1 when a predicted press goes wrong, else 0. Throws
// UsageError when the arguments are wrong, the folder does not look like a Memory Stick,
// or the card, the list or a module cannot be read.
int check_switch_list(const CheckConfig& config, std::ostream& out, std::ostream& err);

}  // namespace pathrotator::tools
