// The event log: one message per line, appended byte for byte to ms0:/pathrotator.log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/module_fixture.h"
#include "switching/folders.h"
#include "switching/switching_fixture.h"

namespace pathrotator::testing {
namespace {

using EventLog = SwitchingTest;

TEST_F(EventLog, FirstMessageCreatesTheFile) {
  ASSERT_FALSE(card.exists("pathrotator.log"));
  log("first");
  EXPECT_EQ(card.log(), "first\n");
}

TEST_F(EventLog, MessagesAreAppendedInOrderWithLfEnds) {
  card.file("pathrotator.log", "from before\n");
  log("one");
  log("two");
  EXPECT_EQ(card.log(), "from before\none\ntwo\n");
}

struct Written {
  const char* name;
  std::string message;
  std::string file;
};

TEST_F(EventLog, MessagesAreWrittenUnchanged) {
  const Written cases[] = {
      {"per-cent signs", "100% %s %d %n %%", "100% %s %d %n %%\n"},
      {"backslashes", "ms0:\\PSP\\GAME\\n", "ms0:\\PSP\\GAME\\n\n"},
      {"semicolons", "ms0:/A;ms0:/B;c", "ms0:/A;ms0:/B;c\n"},
      {"an empty message", "", "\n"},
      {"bytes above 127", "caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff\n"},
  };
  for (const Written& c : cases) {
    SCOPED_TRACE(c.name);
    card.file("pathrotator.log", "");
    log(c.message.c_str());
    EXPECT_EQ(card.log(), c.file);
  }
}

// A log that cannot be opened loses the message and nothing else: the switching call
// that wanted to write it still gives its result, and the next message that can be
// written arrives on its own.
TEST_F(EventLog, UnopenableLogLosesTheMessageSilently) {
  card.file("pathrotator.log", "kept\n");
  card.switch_list("ms0:/A;ms0:/B\n");
  make_folders(card, {"A"});
  faults().unopenable = {kEventLogPath};
  log("lost");
  faults().fail_next_rename = true;
  EXPECT_EQ(park(), -2);
  EXPECT_EQ(card.log(), "kept\n");
  EXPECT_EQ(folder_state(card), "A=A");

  faults().unopenable.clear();
  log("after");
  EXPECT_EQ(card.log(), "kept\nafter\n");
  EXPECT_EQ(park(), 0);
  EXPECT_EQ(folder_state(card), "B=A");
}

// On a handheld whose file system does not honour the append flag, each message still
// goes after the last one: two failed switches leave their error blocks one after the
// other, after what the log held, with nothing between them.
using EventLogWithoutAppend = ModuleTest;

TEST_F(EventLogWithoutAppend, FailedSwitchesLeaveTheirBlocksInOrder) {
  card.file("pathrotator.log", "from before\n");
  card.switch_list("ms0:/A;ms0:/B\n");
  make_folders(card, {"A", "C"});
  boot();
  sim_card().faults().ignore_append = true;
  sim_card().faults().fail_next_rename = true;
  press_chord();
  frames(10);
  card.switch_list("ms0:/C;ms0:/DD\n");
  sim_card().faults().fail_next_rename = true;
  press_chord();
  EXPECT_EQ(card.log(),
            "from before\n"
            "ERROR: Cannot rename the following:\nms0:/A\nms0:/B\n"
            "ERROR: Cannot rename the following:\nms0:/C\nms0:/DD\n");
  EXPECT_EQ(folder_state(card), "A=A C=C");
}

}  // namespace
}  // namespace pathrotator::testing
