// Folders that share one active path take turns at it, a chord press at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/events.h"
#include "support/module_fixture.h"
#include "switching/folders.h"

namespace pathrotator::testing {
namespace {

using Rotation = ModuleTest;

struct Turn {
  std::vector<sim::Event> events;  // of the press frame
  std::string state;               // after it
};

TEST_F(Rotation, ThreeEntriesTakeTurnsAndWrapToTheTop) {
  card.switch_list("ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\nms0:/X;ms0:/X3\n");
  make_folders(card, {"X", "X2", "X3"});
  // X1 is the free parked name at the start, so X goes there and X2, the next entry, comes in. The
  // second press parks into the freed X2 and brings in X3; the third parks into X3 and wraps to
  // X1, which holds the folder made as X.
  const Turn turns[] = {
      {{switched(10), renamed(10, "ms0:/X", "ms0:/X1"), renamed(10, "ms0:/X2", "ms0:/X"),
        status_shown(10, "Switched to: ms0:/X2")},
       "X=X2 X1=X X3=X3"},
      {{switched(20), renamed(20, "ms0:/X", "ms0:/X2"), renamed(20, "ms0:/X3", "ms0:/X"),
        status_shown(20, "Switched to: ms0:/X3")},
       "X=X3 X1=X X2=X2"},
      {{switched(30), renamed(30, "ms0:/X", "ms0:/X3"), renamed(30, "ms0:/X1", "ms0:/X"),
        status_shown(30, "Switched to: ms0:/X1")},
       "X=X X2=X2 X3=X3"},
  };
  boot();
  for (const Turn& turn : turns) {
    // Idles up to the frame before the press: after a press at 10 and its release at 11, eight
    // frames (12 to 19) remain before 20.
    frames(turn.events.front().frame - handheld().frames());
    EXPECT_EQ(press_chord(), turn.events);
    EXPECT_EQ(folder_state(card), turn.state);
  }
  EXPECT_FALSE(card.exists("pathrotator.log"));
}

}  // namespace
}  // namespace pathrotator::testing
