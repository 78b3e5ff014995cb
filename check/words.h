// The words that run and check share for what the module did.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "observer/events.h"

namespace pathrotator::check {

// "status", "error", "banner", or nullptr for no message.
const char* message_kind_name(sim::Event::Message kind);

// Why the card refused a rename, from its negative result: "a folder or file of that
// name exists already".
std::string rename_failure(int result);

// "press 2", or "presses 1, 3 and 5", for press numbers in order.
std::string presses_words(const std::vector<int>& presses);

// The text between double quotes, as it stands.
std::string in_quotes(std::string_view text);

// 294357 as "294,357".
std::string with_commas(size_t count);

}  // namespace pathrotator::check
