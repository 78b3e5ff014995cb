// `pathrotator-sim check`: a switch list as the module reads it, what would surprise the
// user on the handheld, and what the next chord presses would do, without touching the card.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>

namespace pathrotator::tools {

struct CheckConfig {
  std::filesystem::path ms0;
  // The list to check against the card; nothing: the card's own switch list.
  std::optional<std::filesystem::path> list;
  int next = 1;  // chord presses to predict
  bool json = false;
  // The module that runs the presses. The entries are always read by a shared object's
  // code: this one, or the one built with the tool when this is a PRX.
  std::filesystem::path module;
};

// Checks the list and prints the entries, the warnings and the predicted presses, in
// plain words or as one JSON document. Returns the exit status: 0 when there is no
// warning, 1 when there are warnings. Throws UsageError when the arguments are wrong or
// the card, the list or a module cannot be read.
int run_check(const CheckConfig& config, std::ostream& out);

}  // namespace pathrotator::tools
