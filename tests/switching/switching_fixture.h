// A handheld with the module loaded but its thread not yet run, for calling the switching
// functions directly on a fresh card; and a way to read the card's folders back.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "support/module_fixture.h"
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

class SwitchingTest : public ModuleTest {
 protected:
  // Direct calls reach only a native module.
  void SetUp() override;

  int park() { return function<int()>("park_entry")(); }
  int activate(int first) { return function<int(int)>("activate_entry")(first); }
  void log(const char* message) { function<void(const char*)>("log_event")(message); }
  std::string status() { return function<char>("status_message"); }
  // The card's faults, with the module loaded.
  sim::CardFaults& faults();
};

}  // namespace pathrotator::testing
