// The frame loop, frame by frame: which button words trigger a switch, what the switch
// sequence calls and renames, and which message shows in which frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/events.h"
#include "support/module_fixture.h"
#include "switching/folders.h"

namespace pathrotator::testing {
namespace {

using Kind = sim::Event::Kind;

// Table rows print as their names.
template <typename Row>
requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

constexpr uint32_t kTriangle = 0x1000;

// Two folders taking turns at ms0:/X: every switch succeeds, alternately bringing in
// X2 and X1.
void lay_out_pair(const TempCard& card) {
  card.switch_list("ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\n");
  make_folders(card, {"X", "X2"});
}

constexpr const char* kToX2 = "Switched to: ms0:/X2";
constexpr const char* kToX1 = "Switched to: ms0:/X1";

// From frame `frame` on, the controller holds `buttons`; `fail_rename` makes the card
// refuse the next rename from that frame on.
struct Step {
  int frame;
  uint32_t buttons;
  bool fail_rename = false;
};

// A chord press in each of `frames`, released in the next; the card refuses the first
// rename of the presses in `failing`.
std::vector<Step> presses(std::vector<int> frames, std::vector<int> failing = {}) {
  std::vector<Step> steps;
  for (int f : frames) {
    const bool fail = std::find(failing.begin(), failing.end(), f) != failing.end();
    steps.push_back({f, kChord, fail});
    steps.push_back({f + 1, 0});
  }
  return steps;
}

class FrameLoopTest : public ModuleTest {
 protected:
  // Runs the frames from the next one to `end` - 1 with the steps applied, no button held
  // before the first step; returns their events.
  std::vector<sim::Event> run(const std::vector<Step>& steps, int end) {
    load_only();
    std::vector<sim::Event> events;
    uint32_t buttons = 0;
    for (int f = handheld().frames(); f < end; f++) {
      for (const Step& step : steps) {
        if (step.frame != f) continue;
        buttons = step.buttons;
        if (step.fail_rename) sim_card().faults().fail_next_rename = true;
      }
      const auto more = frame(buttons);
      events.insert(events.end(), more.begin(), more.end());
    }
    return events;
  }
};

using FrameLoop = FrameLoopTest;

TEST_F(FrameLoop, BannerShowsForTheFirst200Frames) {
  lay_out_pair(card);
  EXPECT_EQ(run({}, 300), (std::vector{banner_shown(0), nothing_shown(200)}));
}

// Which frames run a switch for a script of button words.
struct Trigger {
  const char* name;
  std::vector<Step> steps;
  std::vector<int> switches;
};

class Triggers : public FrameLoopTest, public ::testing::WithParamInterface<Trigger> {};

TEST_P(Triggers, NewWordWithTheChordSwitches) {
  lay_out_pair(card);
  std::vector<int> switches;
  for (const sim::Event& event : only(run(GetParam().steps, 40), Kind::kSwitch)) {
    switches.push_back(event.frame);
  }
  EXPECT_EQ(switches, GetParam().switches);
}

INSTANTIATE_TEST_SUITE_P(
    Words, Triggers,
    ::testing::Values(
        Trigger{"HeldChordSwitchesOnce", {{5, kChord}}, {5}},
        Trigger{"OtherButtonPressedAndReleasedWhileHeld",
                {{5, kChord}, {10, kChord | kCross}, {15, kChord}},
                {5, 10, 15}},
        Trigger{"RThenRight", {{5, kR}, {10, kChord}}, {10}},
        Trigger{"RightThenR", {{5, kRight}, {10, kChord}}, {10}},
        Trigger{"ReleaseOneAndPressItAgain",
                {{5, kChord}, {10, kR}, {15, kChord}, {20, kRight}, {25, kChord}},
                {5, 15, 25}},
        Trigger{"ReleaseBothAndPressAgain", {{5, kChord}, {10, 0}, {15, kChord}}, {5, 15}},
        Trigger{"ChordWithOtherButtons", {{5, kChord | kCross | kTriangle}}, {5}},
        Trigger{"ChordAddedToHeldButtons", {{5, kCross}, {10, kCross | kChord}}, {10}},
        Trigger{"NeverWithoutBothChordButtons",
                {{5, kR}, {10, kR | kCross}, {15, kRight}, {20, kRight | kCross}},
                {}},
        // The loop starts as if the chord had been held before it.
        Trigger{"ChordHeldFromFrame0", {{0, kChord}}, {}},
        Trigger{"ChordHeldFromFrame0AndPressedAnew", {{0, kChord}, {10, 0}, {15, kChord}}, {15}},
        Trigger{"ChordHeldFromFrame0ThenAnotherButton", {{0, kChord}, {10, kChord | kCross}}, {10}},
        Trigger{"ChordAndCrossHeldFromFrame0", {{0, kChord | kCross}}, {0}},
        Trigger{"RHeldFromFrame0ThenRight", {{0, kR}, {5, kChord}}, {5}}),
    [](const auto& info) { return std::string(info.param.name); });

// The messages of a run: status before error before banner, each for 200 frames, a
// held-back message keeping the frames it has left.
struct Schedule {
  const char* name;
  std::vector<Step> steps;
  int end;
  std::vector<sim::Event> messages;
};

class Messages : public FrameLoopTest, public ::testing::WithParamInterface<Schedule> {};

TEST_P(Messages, ShowInTheirFrames) {
  lay_out_pair(card);
  EXPECT_EQ(only(run(GetParam().steps, GetParam().end), Kind::kMessage), GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Messages,
    ::testing::Values(
        // The banner has 150 of its frames left after the status.
        Schedule{"SwitchDuringTheBanner",
                 presses({50}),
                 420,
                 {banner_shown(0), status_shown(50, kToX2), banner_shown(250), nothing_shown(400)}},
        Schedule{"SecondSwitchRestartsTheStatus",
                 presses({10, 60}),
                 470,
                 {banner_shown(0), status_shown(10, kToX2), status_shown(60, kToX1),
                  banner_shown(260), nothing_shown(450)}},
        Schedule{"StatusRunsOutBeforeTheError",
                 presses({10, 60}, {60}),
                 620,
                 {banner_shown(0), status_shown(10, kToX2), error_shown(210), banner_shown(410),
                  nothing_shown(600)}},
        // The error has shown for 50 frames and comes back for its other 150.
        Schedule{"StatusGoesBeforeTheError",
                 presses({10, 60}, {10}),
                 620,
                 {banner_shown(0), error_shown(10), status_shown(60, kToX2), error_shown(260),
                  banner_shown(410), nothing_shown(600)}},
        Schedule{"ErrorAfterTheBanner",
                 presses({250}, {250}),
                 470,
                 {banner_shown(0), nothing_shown(200), error_shown(250), nothing_shown(450)}}),
    [](const auto& info) { return std::string(info.param.name); });

// What one switch calls, renames and logs, in the frame of the press.
struct Switch {
  const char* name;
  std::string list;
  std::vector<std::string> folders;
  std::vector<sim::Event> events;
  std::string state;  // after the switch
};

class SwitchSequence : public FrameLoopTest, public ::testing::WithParamInterface<Switch> {};

TEST_P(SwitchSequence, RunsInThePressFrame) {
  if (!GetParam().list.empty()) card.switch_list(GetParam().list);
  for (const std::string& folder : GetParam().folders) make_folders(card, {folder});
  run({}, 10);
  EXPECT_EQ(press_chord(), GetParam().events);
  EXPECT_EQ(folder_state(card), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SwitchSequence,
    ::testing::Values(Switch{"LastEntryParkedWrapsToTheTop",
                             "ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\n",
                             {"X", "X1"},
                             {switched(10), renamed(10, "ms0:/X", "ms0:/X2"),
                              renamed(10, "ms0:/X1", "ms0:/X"), status_shown(10, kToX1)},
                             "X=X1 X2=X"},
                      Switch{"NothingParkableActivatesFromTheTop",
                             "ms0:/X;ms0:/X1\nms0:/Y;ms0:/Y1\n",
                             {"Y1"},
                             {switched(10), renamed(10, "ms0:/Y1", "ms0:/Y"),
                              status_shown(10, "Switched to: ms0:/Y1")},
                             "Y=Y1"},
                      // The status message is still empty, so the banner goes and no
                      // text takes its place.
                      Switch{"NothingToSwitch",
                             "ms0:/X;ms0:/X1\n",
                             {"X", "X1"},
                             {switched(10), nothing_shown(10)},
                             "X=X X1=X1"},
                      Switch{"MissingListEndsTheSwitch",
                             "",
                             {"X"},
                             {switched(10), logged(10, kNotFoundLine), error_shown(10)},
                             "X=X"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameLoop, FailedParkEndsTheSwitchWithTheError) {
  lay_out_pair(card);
  run({}, 10);
  sim_card().faults().fail_next_rename = true;
  EXPECT_EQ(press_chord(), (std::vector{switched(10), refused(10, "ms0:/X", "ms0:/X1", 0x80010005),
                                        logged(10, kCannotRename), logged(10, "ms0:/X"),
                                        logged(10, "ms0:/X1"), error_shown(10)}));
  EXPECT_EQ(folder_state(card), "X=X X2=X2");
}

// The park's rename goes through and the activation's is refused: no activation from
// the top follows.
TEST_F(FrameLoop, FailedActivationEndsTheSwitchWithTheError) {
  lay_out_pair(card);
  run({}, 10);
  bool parked = false;
  sim_card().on_operation = [&](const sim::CardOperation& operation) {
    if (operation.kind == sim::CardOperation::Kind::kRename && !parked) {
      parked = true;
      sim_card().faults().fail_next_rename = true;
    }
  };
  EXPECT_EQ(press_chord(),
            (std::vector{switched(10), renamed(10, "ms0:/X", "ms0:/X1"),
                         refused(10, "ms0:/X2", "ms0:/X", 0x80010005), logged(10, kCannotRename),
                         logged(10, "ms0:/X"), logged(10, "ms0:/X2"), error_shown(10)}));
  EXPECT_EQ(folder_state(card), "X1=X X2=X2");
}

TEST_F(FrameLoop, UnopenableListShowsTheErrorEveryPress) {
  lay_out_pair(card);
  run({}, 10);
  sim_card().faults().unopenable = {kSwitchListPath};
  EXPECT_EQ(press_chord(), (std::vector{switched(10), logged(10, kNotFoundLine), error_shown(10)}));
  frames(8);
  EXPECT_EQ(press_chord(), (std::vector{switched(20), logged(20, kNotFoundLine)}));
  EXPECT_EQ(card.log(), std::string(kNotFoundLine) + "\n" + kNotFoundLine + "\n");
  EXPECT_EQ(folder_state(card), "X=X X2=X2");

  // The error restarted at frame 20 and shows until frame 220; the banner then has its
  // last 190 frames.
  EXPECT_EQ(only(run({}, 420), Kind::kMessage),
            (std::vector{banner_shown(220), nothing_shown(410)}));
}

// With no frame buffer to draw into, the switches still run and nothing is ever drawn.
struct NoDrawing {
  const char* name;
  sim::DisplaySettings display;
};

class UnusableFrameBuffer : public FrameLoopTest,
                            public ::testing::WithParamInterface<NoDrawing> {};

TEST_P(UnusableFrameBuffer, SwitchesRunWithoutText) {
  lay_out_pair(card);
  make(GetParam().display);
  const auto events = run(presses({10, 20}), 260);
  EXPECT_EQ(only(events, Kind::kSwitch), (std::vector{switched(10), switched(20)}));
  EXPECT_EQ(only(events, Kind::kMessage), std::vector{nothing_shown(0)});
  EXPECT_EQ(folder_state(card), "X=X X2=X2");

  // The menu's pixels all have 0xff in the top byte, the overlay's 0.
  const sim::Display& display = handheld().display();
  const int line = display.settings().line_width;
  for (size_t i = 0; i < display.video_memory().size(); i++) {
    const uint32_t pixel = display.video_memory()[i];
    const bool visible = line > 0 && static_cast<int>(i) % line < display.settings().width &&
                         static_cast<int>(i) / line < display.settings().height;
    if (visible) {
      ASSERT_EQ(pixel >> 24, 0xffu) << "word " << i;
    } else {
      ASSERT_EQ(pixel, 0u) << "word " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Displays, UnusableFrameBuffer,
                         ::testing::Values(NoDrawing{"NoLineWidth", {.line_width = 0}},
                                           NoDrawing{"SixteenBitPixels", {.pixel_format = 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pathrotator::testing
