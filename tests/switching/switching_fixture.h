// A handheld with the module loaded but its thread not yet run, for calling the switching
// functions directly on a fresh card.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/module_fixture.h"
#include "switching/folders.h"

namespace pathrotator::testing {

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
