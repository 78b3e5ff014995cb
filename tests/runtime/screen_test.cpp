// The screen where it is the point: the messages over the menu, against golden PNG files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/events.h"
#include "runtime/golden.h"
#include "support/module_fixture.h"
#include "switching/folders.h"

namespace pathrotator::testing {
namespace {

class Screen : public ModuleTest {
 protected:
  void SetUp() override {
    if (golden_mode() == GoldenMode::kLeaveToNative) GTEST_SKIP() << kGoldenLeftToNative;
    card.switch_list(
        "ms0:/PSP/GAME/UCUS98711;ms0:/PSP/GAME/UCUS98711 (2nd save)\n"
        "ms0:/PSP/GAME/UCUS98711;ms0:/PSP/GAME/UCUS98711 (3rd save)\n");
    make_folders(card, {"PSP/GAME/UCUS98711", "PSP/GAME/UCUS98711 (3rd save)"});
  }

  ::testing::AssertionResult matches(const std::string& golden) {
    const sim::Display& display = handheld().display();
    return matches_golden(golden, display.settings().width, display.settings().height,
                          display.screen_rgb());
  }

  // The pixels of a frame buffer's visible area that the menu did not store: its own carry
  // 0xff in the top byte, the overlay's 0x00.
  int overlay_pixels(int buffer) const {
    const sim::Display& display = handheld_->display();
    int count = 0;
    for (int y = 0; y < display.settings().height; y++) {
      for (int x = 0; x < display.settings().width; x++) {
        if (display.pixel(buffer, x, y) >> 24 != 0xff) count++;
      }
    }
    return count;
  }
};

TEST_F(Screen, BannerInTheFirstFrame) {
  boot();
  EXPECT_TRUE(matches("banner"));
}

TEST_F(Screen, StatusAfterASwitch) {
  boot();
  frames(20);
  press_chord();
  frames(50);
  EXPECT_TRUE(matches("status"));
}

TEST_F(Screen, ErrorAfterAFailedSwitch) {
  boot();
  sim_card().faults().fail_next_rename = true;
  press_chord();
  EXPECT_TRUE(matches("error"));
}

// While a switch runs past its refresh, the menu repaints at the refreshes that go by and
// the module draws nothing in them: their screens show no text, and the events say so in
// the first of them. The next pass draws the status message.
TEST_F(Screen, RefreshesMissedByASwitchShowNoText) {
  load_only();
  for (int refresh = 0; refresh < 20; refresh++) handheld().step_refresh(0);
  handheld().step_refresh(kChord);
  const int next = handheld().next_pass_refresh();
  ASSERT_GT(next, 21) << "the switch keeps to its refresh";
  for (int refresh = 21; refresh < next; refresh++) {
    const std::vector<sim::Event> events = handheld().step_refresh(0);
    if (refresh == 21) {
      EXPECT_EQ(events, std::vector{nothing_shown(21)});
    } else {
      EXPECT_TRUE(events.empty()) << "refresh " << refresh;
    }
    EXPECT_EQ(overlay_pixels(0), 0) << "refresh " << refresh;
  }
  handheld().step_refresh(0);
  EXPECT_TRUE(matches("status"));
}

// A menu that draws with two frame buffers shows them in turn, and the overlay keeps to the
// one it learned at its setup, the first: the text is on screen in the even frames and in
// none of the odd ones, through the banner, a switch that runs past its refresh, and the
// status message after it. A text drawn on the hidden buffer stays there until the menu
// repaints that buffer.
TEST_F(Screen, TwoBufferMenuShowsTheTextInEveryOtherFrame) {
  make({}, 2);
  load_only();
  constexpr int kPress = 220;
  struct Window {
    int first, last;  // refreshes well inside a message's 200 frames
    const char* golden;
  };
  const Window windows[] = {{0, 190, "banner"}, {kPress + 10, kPress + 150, "status"}};
  for (int refresh = 0; refresh <= kPress + 150; refresh++) {
    const int passes = handheld().frames();
    const std::vector<sim::Event> events = handheld().step_refresh(refresh == kPress ? kChord : 0);
    const bool passed = handheld().frames() > passes;
    if (refresh == kPress) {
      ASSERT_FALSE(events.empty());
      ASSERT_EQ(events.front().kind, sim::Event::Kind::kSwitch);
      ASSERT_GT(handheld().next_pass_refresh(), kPress + 1) << "the switch keeps to its refresh";
    }
    SCOPED_TRACE("refresh " + std::to_string(refresh));
    ASSERT_EQ(handheld().display().shown(), refresh % 2);
    ASSERT_EQ(overlay_pixels(1), 0);
    // The banner's last frame, 199, drew on buffer 0 while it was hidden: it shows that
    // text once more in frame 200, and the menu repaints it in frame 201.
    if (refresh == 200) {
      EXPECT_GT(overlay_pixels(0), 0);
    } else if (refresh == 202) {
      EXPECT_EQ(overlay_pixels(0), 0);
    }
    for (const Window& w : windows) {
      if (refresh < w.first || refresh > w.last) continue;
      if (passed) {
        EXPECT_GT(overlay_pixels(0), 0);
      }
      if (refresh % 2 == 0) {
        EXPECT_TRUE(matches(w.golden));
      }
    }
  }
}

}  // namespace
}  // namespace pathrotator::testing
