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

// A menu that draws with two frame buffers shows them in turn, and each of the module's
// passes draws into the one on show: the text is on screen in every frame of the banner
// and of the status message after a switch, and never in the hidden buffer, which the menu
// repaints. The refresh that the switch's pass runs through shows no text, as with one
// buffer; once a message's frames are done, neither buffer holds its text.
TEST_F(Screen, TwoBufferMenuShowsTheTextInEveryFrame) {
  make({}, 2);
  load_only();
  constexpr int kPress = 220;
  // The passes that draw: the banner's 200 from refresh 0, and the status message's 200 from
  // the press, whose pass runs through refresh kPress + 1.
  const auto golden = [](int refresh) -> const char* {
    if (refresh < 200) return "banner";
    if (refresh == kPress || (refresh >= kPress + 2 && refresh < kPress + 201)) return "status";
    return nullptr;
  };
  for (int refresh = 0; refresh <= kPress + 210; refresh++) {
    const std::vector<sim::Event> events = handheld().step_refresh(refresh == kPress ? kChord : 0);
    if (refresh == kPress) {
      ASSERT_FALSE(events.empty());
      ASSERT_EQ(events.front().kind, sim::Event::Kind::kSwitch);
      ASSERT_EQ(handheld().next_pass_refresh(), kPress + 2) << "the switch runs one refresh long";
    }
    SCOPED_TRACE("refresh " + std::to_string(refresh));
    const int shown = handheld().display().shown();
    ASSERT_EQ(shown, refresh % 2);
    ASSERT_EQ(overlay_pixels(1 - shown), 0);
    if (const char* text = golden(refresh)) {
      EXPECT_TRUE(matches(text));
    } else {
      EXPECT_EQ(overlay_pixels(shown), 0);
    }
  }
}

// A menu that sets its first frame buffer only after the module's setup, as one that starts
// after the plug-ins does: the passes before it find no buffer and draw nothing, yet count
// the banner's frames; from that refresh on the banner shows for the frames it has left.
TEST_F(Screen, MenuThatSetsItsBufferLateShowsTheBannersRemainingFrames) {
  constexpr int kSet = 50;
  for (int buffers : {1, 2}) {
    SCOPED_TRACE(std::to_string(buffers) + " buffers");
    make({}, buffers, kSet);
    load_only();
    std::vector<sim::Event> messages;
    for (int refresh = 0; refresh < 260; refresh++) {
      for (const sim::Event& event : handheld().step_refresh(0)) {
        if (event.kind == sim::Event::Kind::kMessage) messages.push_back(event);
      }
      SCOPED_TRACE("refresh " + std::to_string(refresh));
      if (refresh >= kSet && refresh < 200) {
        EXPECT_TRUE(matches("banner"));
      } else {
        EXPECT_EQ(overlay_pixels(0), 0);
        if (buffers == 2) {
          EXPECT_EQ(overlay_pixels(1), 0);
        }
      }
    }
    EXPECT_EQ(messages, (std::vector{nothing_shown(0), banner_shown(kSet), nothing_shown(200)}));
  }
}

}  // namespace
}  // namespace pathrotator::testing
