/*
 * Skips every test when the module is a PRX, and loads the module before handing out the card's
 * faults.
 */
#include "switching/switching_fixture.h"

namespace pathrotator::testing {

void SwitchingTest::SetUp() {
  if (test_module().extension() == ".prx") {
    GTEST_SKIP() << "calls the module's functions directly, which only the native module allows";
  }
}

sim::CardFaults& SwitchingTest::faults() {
  load_only();
  return sim_card().faults();
}

}  // namespace pathrotator::testing
