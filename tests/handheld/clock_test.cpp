// The handheld's virtual clock: what the Memory Stick's calls cost, how a switch's pass
// runs past the display's refreshes, and what the module misses meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "handheld/memory_stick_timing.h"
#include "observer/observer.h"
#include "runners.h"
#include "runtime/events.h"
#include "support/module_fixture.h"
#include "support/temp_card.h"

namespace pathrotator {
namespace {

using sim::Event;
using testing::kChord;
using testing::TempCard;

TEST(MemoryStickTiming, DirectoryOpenAndStatCostEachPartOfTheirPath) {
  const sim::MemoryStickTiming timing;
  struct Case {
    const char* path;
    uint64_t ns;
  };
  const Case cases[] = {
      {"ms0:/", 0},
      {"ms0:/PSP", 800'000},
      {"ms0:/PSP/GAME", 1'600'000},
      {"ms0://PSP/./GAME/", 1'600'000},
      {"ms0:/A/../B", 2'400'000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timing.dopen(c.path), c.ns) << c.path;
    EXPECT_EQ(timing.getstat(c.path), c.ns) << c.path;
  }
}

TEST(MemoryStickTiming, TransferCostsItsSizeAboveAFloor) {
  const sim::MemoryStickTiming timing;
  EXPECT_EQ(timing.transfer(0), 100'000u);
  EXPECT_EQ(timing.transfer(512), 100'000u);
  EXPECT_EQ(timing.transfer(10'000), 100'000u);
  EXPECT_EQ(timing.transfer(100'000), 1'000'000u);
}

// Three folders take turns at ms0:/X; X holds the first.
void lay_out_three(const TempCard& card) {
  card.switch_list("ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\nms0:/X;ms0:/X3\n");
  card.folder("X");
  card.folder("X2");
  card.folder("X3");
}

sim::HandheldOptions options_for(const TempCard& card) {
  sim::HandheldOptions options = testing::module_options(card.root(), testing::test_module());
  return options;
}

// Runs refreshes up to `end` - 1 with the chord held in `chord` and nothing else held;
// returns their events, labelled by refresh.
std::vector<Event> run_refreshes(sim::ObservedHandheld& handheld, const std::vector<int>& chord,
                                 int end) {
  std::vector<Event> events;
  while (handheld.refreshes() < end) {
    const int refresh = handheld.refreshes();
    const bool held = std::find(chord.begin(), chord.end(), refresh) != chord.end();
    for (Event& event : handheld.step_refresh(held ? kChord : 0)) events.push_back(event);
  }
  return events;
}

std::vector<int> switch_frames(const std::vector<Event>& events) {
  std::vector<int> frames;
  for (const Event& event : testing::only(events, Event::Kind::kSwitch)) {
    frames.push_back(event.frame);
  }
  return frames;
}

// Two opens of the list (10 ms each), its reads and closes, the directory opens of the
// entries and two renames (1 ms each): 25.6 ms, past the next refresh (16.7 ms), so frame
// 31 goes by unsampled, and its screen is the menu's repaint without the text.
TEST(SwitchOnTheClock, EndsItsFrameLate) {
  TempCard card;
  lay_out_three(card);
  sim::ObservedHandheld handheld(options_for(card));
  run_refreshes(handheld, {}, 30);
  EXPECT_EQ(switch_frames(run_refreshes(handheld, {30}, 31)), std::vector<int>{30});
  EXPECT_EQ(handheld.last_pass_ns(), 25'600'000u);
  EXPECT_EQ(handheld.next_pass_refresh(), 32);
  EXPECT_EQ(run_refreshes(handheld, {}, 32), std::vector{testing::nothing_shown(31)});
  run_refreshes(handheld, {}, 33);
  EXPECT_EQ(handheld.last_pass_ns(), 0u);
  EXPECT_EQ(handheld.next_pass_refresh(), 33);
}

// The chord for one frame at 30, 32 and 34: the module's next sample after the switch of
// 30 is that of 32, the chord again, so it never sees the release at 31; it sees the one
// at 33 and switches at 34. PPSSPP switches twice as well.
TEST(SwitchOnTheClock, PressesWhileItRunsAreMissed) {
  TempCard card;
  lay_out_three(card);
  sim::ObservedHandheld handheld(options_for(card));
  EXPECT_EQ(switch_frames(run_refreshes(handheld, {30, 32, 34}, 60)), (std::vector<int>{30, 34}));
}

// The module counts passes of its loop, not time: the status message is drawn in 200
// passes, which after a switch that spans two refreshes take 201 of them; the refresh that
// goes by unsampled shows no text.
TEST(SwitchOnTheClock, MessageLasts200PassesOfTheLoop) {
  {
    TempCard card;
    lay_out_three(card);
    sim::ObservedHandheld handheld(options_for(card));
    const auto events = run_refreshes(handheld, {250}, 500);
    EXPECT_EQ(
        testing::only(events, Event::Kind::kMessage),
        (std::vector{
            testing::banner_shown(0), testing::nothing_shown(200),
            testing::status_shown(250, "Switched to: ms0:/X2"), testing::nothing_shown(251),
            testing::status_shown(252, "Switched to: ms0:/X2"), testing::nothing_shown(451)}));
  }
  {
    TempCard card;
    lay_out_three(card);
    sim::ObservedHandheld handheld(options_for(card));
    std::vector<Event> events;
    for (int pass = 0; pass < 500; pass++) {
      handheld.set_buttons(pass == 250 ? kChord : 0);
      for (Event& event : handheld.step()) events.push_back(event);
    }
    EXPECT_EQ(testing::only(events, Event::Kind::kMessage),
              (std::vector{testing::banner_shown(0), testing::nothing_shown(200),
                           testing::status_shown(250, "Switched to: ms0:/X2"),
                           testing::nothing_shown(450)}));
  }
}

}  // namespace
}  // namespace pathrotator
