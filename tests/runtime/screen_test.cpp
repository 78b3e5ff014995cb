// The screen where it is the point: the messages over the menu, against golden PNG files.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pathrotator::testing
