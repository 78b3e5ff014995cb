// Whatever the switch list holds, whatever the card fails and whatever is pressed, no
// folder or file is lost, merged, replaced or moved, nothing beside the card changes, the
// event log only grows by whole lines and no handle stays open: checked after every frame
// of seeded random cases. A failure names its seed and a case shrunk to what still fails.
//
// PATHROTATOR_SEED=<n> runs that seed alone; PATHROTATOR_SEEDS=<n> runs n seeds in each
// of the eight blocks instead of the usual number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "conservation/cases.h"
#include "support/module_fixture.h"

namespace pathrotator::conservation {
namespace {

using testing::test_module;

// Fewer seeds on the emulated processor, which runs slower than the native module.
int seeds_per_block() {
  if (const char* seeds = std::getenv("PATHROTATOR_SEEDS"); seeds != nullptr)
    return std::atoi(seeds);
  return std::getenv("PATHROTATOR_TEST_MODULE") != nullptr ? 25 : 100;
}

void expect_conserved(uint64_t seed) {
  const Case c = generate(seed);
  const std::optional<std::string> fault = run_case(c, test_module());
  if (!fault) return;
  const Case small =
      shrink(c, [](const Case& smaller) { return run_case(smaller, test_module()).has_value(); });
  ADD_FAILURE() << "seed " << seed << " (rerun with PATHROTATOR_SEED=" << seed << ")\n"
                << "minimal case:\n"
                << describe(small) << "fails " << run_case(small, test_module()).value_or("")
                << "\nthe case as generated failed " << *fault;
}

class AnyListFaultsAndPresses : public ::testing::TestWithParam<int> {};

TEST_P(AnyListFaultsAndPresses, LoseNothing) {
  if (const char* seed = std::getenv("PATHROTATOR_SEED"); seed != nullptr) {
    if (GetParam() != 0) GTEST_SKIP() << "PATHROTATOR_SEED runs in block 0";
    expect_conserved(std::strtoull(seed, nullptr, 10));
    return;
  }
  const int per_block = seeds_per_block();
  for (int i = 0; i < per_block && !HasFailure(); i++) {
    expect_conserved(static_cast<uint64_t>(GetParam() * per_block + i));
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, AnyListFaultsAndPresses, ::testing::Range(0, 8));

}  // namespace
}  // namespace pathrotator::conservation
