/*
 * Loads the module before handing out the card's faults, since the card is reached through the
 * handheld.
 */
#include "switching/switching_fixture.h"

namespace pathrotator::testing {

sim::CardFaults& SwitchingTest::faults() {
  load_only();
  return sim_card().faults();
}

}  // namespace pathrotator::testing
