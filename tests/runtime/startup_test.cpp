// The module's start: module_start makes and starts the worker thread, which waits 3 s
// of virtual time before the first pass of its frame loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/events.h"
#include "support/module_fixture.h"

namespace pathrotator::testing {
namespace {

using Startup = ModuleTest;

TEST_F(Startup, LoaderStartsOneWorkerThread) {
  make();
  load_only();
  const auto& threads = handheld().firmware().threads();
  ASSERT_EQ(threads.size(), 1u);
  const sim::ThreadRecord& worker = threads[0];
  EXPECT_EQ(worker.name, "pathrotator");
  EXPECT_EQ(worker.priority, 14);
  EXPECT_EQ(worker.stack_size, 4096);
  EXPECT_EQ(worker.attributes, 0u);
  EXPECT_EQ(worker.option, 0u);
  EXPECT_EQ(worker.created_on, "loader");
  EXPECT_TRUE(worker.started);
  EXPECT_NE(worker.entry, 0u);

  // The loader's start argument is passed on unchanged, its NUL included.
  const std::string argument = "ms0:/seplugins/pathrotator.prx";
  EXPECT_EQ(worker.arglen, argument.size() + 1);
  EXPECT_NE(worker.argp, 0u);
  if (test_module().extension() != ".prx") {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(worker.argp)), argument);
  }
}

// The loader fails the load when module_start returns a negative result; it returns 0
// whether or not the firmware could make the worker thread.
TEST_F(Startup, ModuleStartReturnsZero) {
  make();
  load_only();
  EXPECT_EQ(handheld().runner().start_result(), 0);
}

TEST_F(Startup, ModuleStartReturnsZeroWhenTheThreadCannotBeCreated) {
  make();
  handheld().firmware().set_thread_creation_fails(true);
  load_only();
  EXPECT_EQ(handheld().runner().start_result(), 0);
  EXPECT_TRUE(handheld().firmware().threads().empty());
  for (const sim::Event& event : frames(250)) {
    EXPECT_EQ(event.message, sim::Event::Message::kNone) << "no thread, no banner";
  }
}

TEST_F(Startup, FirstFrameComesAfterThreeSecondsWithTheBanner) {
  make();
  load_only();
  EXPECT_LT(handheld().firmware().now_ns(), 3'000'000'000u);
  EXPECT_EQ(frame(), std::vector<sim::Event>{banner_shown(0)});
  EXPECT_GE(handheld().firmware().now_ns(), 3'000'000'000u);
  // Well before a second frame would be due.
  EXPECT_LT(handheld().firmware().now_ns(), 3'000'000'000u + sim::kVblankPeriodNs);
}

}  // namespace
}  // namespace pathrotator::testing
