// Folders on a temporary card that can be followed through renames, and switch list
// lines of a chosen length.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/temp_card.h"

namespace pathrotator::testing {

// Makes each folder with a file "id" that holds the folder's name, so that a folder can be
// followed through renames.
void make_folders(const TempCard& card, std::initializer_list<std::string_view> folders);

// Where each marked folder sits now: "path=id" for every folder that holds an "id" file,
// in path order, separated by spaces. "B=A" means that the folder made as A is now B.
std::string folder_state(const TempCard& card);

// A switch list line of exactly `length` bytes (no LF) whose active path is `active` and
// whose parked path is "ms0:/" followed by "./" parts and then `name`: the card ignores
// "." parts and repeated '/', so the entry's folder is `name` at the card's root whatever
// the length.
std::string padded_entry(std::string_view active, std::string_view name, size_t length);

}  // namespace pathrotator::testing
