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
  // park_entry, activate_entry and the status message reach the native module and the
  // PRX alike; log_event, whose argument is a pointer, only the native module.
  int park() { return call("park_entry"); }
  int activate(int first) { return call("activate_entry", first); }
  void log(const char* message) { function<void(const char*)>("log_event")(message); }
  std::string status() { return text("status_message"); }
  // The card's faults, with the module loaded.
  sim::CardFaults& faults();
};

}  // namespace pathrotator::testing
