// pathrotator.prx on the emulated processor against the native module on the same cards:
// the same events frame by frame, the same video memory, card and firmware calls; and
// the figures that only the emulated processor measures.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "emu/emu_support.h"
#include "emu/prx_image.h"
#include "emu/prx_runner.h"
#include "observer/observer.h"
#include "runners.h"
#include "support/inputs.h"

namespace pathrotator::testing {
namespace {

// Must match the text the module draws, character for character: the banner test derives its
// expected word and character counts from this string.
constexpr const char* kBanner = "PATHRotator PSP 1.0 by Vorn loaded";

// GAME_A has no folder because GAME itself stands for that entry at the start. The first switch
// renames GAME to GAME_A and GAME_B to GAME. The list's lines end in LF, CRLF and nothing, so each
// way of ending a line is read.
void rotation(TempCard& card) {
  card.folder("PSP/GAME");
  card.folder("PSP/GAME_B");
  card.folder("PSP/GAME_C");
  card.switch_list(
      "ms0:/PSP/GAME;ms0:/PSP/GAME_A\n"
      "ms0:/PSP/GAME;ms0:/PSP/GAME_B\r\n"
      "ms0:/PSP/GAME;ms0:/PSP/GAME_C");
}

void no_list(TempCard& card) { card.folder("PSP/GAME"); }

struct Scenario {
  const char* name;
  void (*lay_out)(TempCard&);
  // A word stays held until the next key: {210, kChord}, {211, 0} presses the chord for frame 210
  // alone.
  std::map<int, uint32_t> buttons;  // the word from that frame on
  int frames;
  // Settings of the handheld made before it is powered on.
  std::function<void(sim::ObservedHandheld&)> setup = nullptr;
};

// GoogleTest finds this by argument-dependent lookup and prints the scenario's name in place of
// its raw bytes.
void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

// Loses power at the card operation of this number, counting from 0.
std::function<void(sim::ObservedHandheld&)> power_loss_at(int operation) {
  // The counter is shared because std::function may copy the lambda, and every copy must count on
  // from the same number. With 5, operations 0 to 4 go through and the sixth is refused. Setup
  // runs once for each handheld, so the native and the emulated run both start from 0 and fail at
  // the same operation.
  return [operation](sim::ObservedHandheld& handheld) {
    auto count = std::make_shared<int>(0);
    handheld.card().before_operation = [count, operation](const sim::CardOperation&) {
      return (*count)++ != operation;
    };
  };
}

// Frame numbers follow from messages that show for 200 frames. 230 frames outlast the banner, and
// presses at 210, 420 and 630 each come after the previous message has gone. The third press
// brings the first entry back, which is the wrap to the top.
const Scenario kScenarios[] = {
    {"BannerThenNothing", &rotation, {}, 230},
    {"ThreeEntryRotationWrapsToTheTop",
     &rotation,
     {{210, kChord}, {211, 0}, {420, kChord}, {422, 0}, {630, kChord}, {631, kR}, {640, 0}},
     850},
    {"ChordHeldThroughStartUpWaitsForANewPress",
     &rotation,
     {{0, kChord}, {20, 0}, {25, kChord}, {26, 0}},
     40},
    {"FailedRenameShowsTheErrorAndLogs",
     &rotation,
     {{10, kChord}, {11, 0}},
     30,
     [](sim::ObservedHandheld& h) { h.card().faults().fail_next_rename = true; }},
    {"MissingListLogsEachCall", &no_list, {{10, kChord}, {11, 0}}, 30},
    {"PowerLossInASwitchStopsTheModule", &rotation, {{10, kChord}, {11, 0}}, 30, power_loss_at(5)},
};

// What one run leaves behind, held by value so that two runs can be compared after their handhelds
// and cards are gone.
struct Outcome {
  std::vector<std::vector<sim::Event>> frames;
  std::vector<uint32_t> video;
  std::map<std::string, std::string> tree;
  std::string log;
  sim::Firmware::Counters counters;
  std::vector<sim::ThreadRecord> threads;
};

// Each run gets its own card, laid out before the handheld is made, so nothing the native module
// renames or logs reaches the emulated run.
Outcome run(const Scenario& scenario, const std::filesystem::path& module) {
  TempCard card;
  scenario.lay_out(card);
  sim::HandheldOptions options = testing::module_options(card.root(), module);
  sim::ObservedHandheld handheld(options);
  if (scenario.setup) scenario.setup(handheld);
  Outcome result;
  for (int frame = 0; frame < scenario.frames; frame++) {
    // The word is set before the step, so the frame with that number already sees it; a frame
    // without an entry leaves the earlier word in place.
    if (auto word = scenario.buttons.find(frame); word != scenario.buttons.end()) {
      handheld.set_buttons(word->second);
    }
    result.frames.push_back(handheld.step());
  }
  result.video = handheld.display().video_memory();
  result.tree = card.tree();
  result.log = card.log();
  result.counters = handheld.firmware().counters();
  result.threads = handheld.firmware().threads();
  return result;
}

class SameAsNative : public ::testing::TestWithParam<Scenario> {};

TEST_P(SameAsNative, EventsScreenCardAndCalls) {
  SKIP_WITHOUT_PRX();
  const Outcome native = run(GetParam(), native_module());
  const Outcome emulated = run(GetParam(), built_prx());
  ASSERT_EQ(emulated.frames.size(), native.frames.size());
  for (size_t frame = 0; frame < native.frames.size(); frame++) {
    // Stops at the first differing frame, since later differences would mostly follow from it.
    ASSERT_EQ(emulated.frames[frame], native.frames[frame]) << "frame " << frame;
  }
  // Finding the first difference gives a word index in the failure instead of a dump of the whole
  // video memory.
  const auto differ =
      std::mismatch(native.video.begin(), native.video.end(), emulated.video.begin());
  EXPECT_TRUE(differ.first == native.video.end())
      << "video memory differs first at word " << (differ.first - native.video.begin());
  EXPECT_EQ(emulated.tree, native.tree);
  EXPECT_EQ(emulated.log, native.log);

  const auto& n = native.counters;
  const auto& e = emulated.counters;
  // Both arrays must keep the same order, as a failure gives only the index: 0 is getstat, 7 is
  // rename, 10 is delay.
  const uint64_t native_calls[] = {n.getstat, n.getstat_folders, n.open, n.read,   n.write, n.seek,
                                   n.close,   n.rename,          n.ctrl, n.vblank, n.delay};
  const uint64_t emulated_calls[] = {e.getstat, e.getstat_folders, e.open,   e.read, e.write,
                                     e.seek,    e.close,           e.rename, e.ctrl, e.vblank,
                                     e.delay};
  for (size_t i = 0; i < std::size(native_calls); i++) {
    EXPECT_EQ(emulated_calls[i], native_calls[i]) << "firmware counter " << i;
  }
  // Checked with ASSERT because the loop indexes both lists. The entry address is not compared
  // here; ModuleStartMakesTheWorkerThread checks it against the module's symbol.
  ASSERT_EQ(emulated.threads.size(), native.threads.size());
  for (size_t i = 0; i < native.threads.size(); i++) {
    EXPECT_EQ(emulated.threads[i].name, native.threads[i].name);
    EXPECT_EQ(emulated.threads[i].priority, native.threads[i].priority);
    EXPECT_EQ(emulated.threads[i].stack_size, native.threads[i].stack_size);
    EXPECT_EQ(emulated.threads[i].attributes, native.threads[i].attributes);
    EXPECT_EQ(emulated.threads[i].created_on, native.threads[i].created_on);
    EXPECT_EQ(emulated.threads[i].started, native.threads[i].started);
    EXPECT_EQ(emulated.threads[i].arglen, native.threads[i].arglen);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SameAsNative, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// A handheld with the PRX on a card with the three-entry rotation.
class Emulated : public ::testing::Test {
 protected:
  // Boots without stepping, so a test can look at what module_start did before the first frame.
  // When the skip is taken, the handheld stays empty and the test body does not run.
  void SetUp() override {
    if (!have_prx()) GTEST_SKIP() << "this build made no pathrotator.prx";
    rotation(card);
    sim::HandheldOptions options = testing::module_options(card.root(), built_prx());
    handheld.emplace(options);
    handheld->boot();
  }
  // Returns a copy, so figures taken after one frame stay as they were while later frames run.
  sim::MachineStats stats() { return *handheld->runner().stats(); }
  // Set bits of rows 0-6 of the module's own glyphs of the text.
  uint64_t glyph_bits(std::string_view text) {
    const auto image = sim::emu::load_prx(read_bytes(built_prx()), sim::PrxRunner::kModuleBase);
    // Symbol addresses belong to the module as loaded at kModuleBase, so the image above is placed
    // at the same base.
    const uint32_t font = *dynamic_cast<sim::PrxRunner&>(handheld->runner()).symbol("overlay_font");
    uint64_t bits = 0;
    for (unsigned char c : text) {
      for (uint32_t row = 0; row < 7; row++) {
        // Each glyph takes 8 bytes, one per row: 'P' (0x50) starts 640 bytes into the font and
        // bytes 640 to 646 are counted. The mask keeps the index below 128.
        const uint32_t address = font + (c & 0x7f) * 8 + row;
        bits += __builtin_popcount(image.memory[address - image.base]);
      }
    }
    return bits;
  }

  TempCard card;
  // Declared after the card so that it is destroyed first, while the card's folder still exists.
  std::optional<sim::ObservedHandheld> handheld;
};

TEST_F(Emulated, ModuleStartMakesTheWorkerThread) {
  const auto& threads = handheld->firmware().threads();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].name, "pathrotator");
  EXPECT_EQ(threads[0].priority, 14);
  EXPECT_EQ(threads[0].stack_size, 4096);
  EXPECT_EQ(threads[0].attributes, 0u);
  EXPECT_EQ(threads[0].created_on, "loader");
  EXPECT_TRUE(threads[0].started);
  auto& runner = dynamic_cast<sim::PrxRunner&>(handheld->runner());
  EXPECT_EQ(threads[0].entry, runner.symbol("main_thread"));
  // The argument is the module's path with its terminating NUL: 30 characters and 1 make 31.
  EXPECT_EQ(threads[0].arglen, std::string("ms0:/seplugins/pathrotator.prx").size() + 1);
}

TEST_F(Emulated, TheBannerWritesOneWordPerSetGlyphBitAndReadsNone) {
  handheld->step();
  const sim::MachineStats first = stats();
  EXPECT_EQ(first.fb_reads, 0u);
  // Equality shows that only set pixels are written, one word each, and that the background is
  // left alone.
  EXPECT_EQ(first.fb_writes, glyph_bits(kBanner));
  EXPECT_EQ(first.drawing_frames, 1u);
  // Spaces count as drawn characters though they may add no writes, so this is the full length,
  // 34.
  EXPECT_EQ(first.drawn_characters, std::string_view(kBanner).size());
  for (int i = 0; i < 9; i++) handheld->step();
  EXPECT_EQ(stats().fb_writes, 10 * glyph_bits(kBanner));
  EXPECT_EQ(stats().fb_reads, 0u);
}

TEST_F(Emulated, TheWorkersStackStaysInsideItsFourKilobytes) {
  // Runs past the banner, so the frames that follow cover a switch and the drawing of its status
  // message.
  for (int i = 0; i < 210; i++) handheld->step();
  handheld->set_buttons(kChord);
  handheld->step();
  handheld->set_buttons(0);
  handheld->step();
  const sim::MachineStats figures = stats();
  EXPECT_EQ(figures.worker_stack_size, 4096u);
  EXPECT_GT(figures.worker_stack_used, 0u);
  EXPECT_LT(figures.worker_stack_used, 4096u);
}

TEST_F(Emulated, EachFrameIsCountedOnceByWhatItDid) {
  for (int i = 0; i < 205; i++) handheld->step();  // 200 with the banner, 5 idle
  handheld->set_buttons(kChord);
  handheld->step();
  handheld->set_buttons(0);
  handheld->step();
  const sim::MachineStats figures = stats();
  // The frame of the switch counts as a switch and not as drawing, although its message begins
  // there. The 207 frames divide into 200 banner, 5 idle, 1 switch and 1 status frame.
  EXPECT_EQ(figures.drawing_frames, 201u);  // the banner's, and the status message's second
  EXPECT_EQ(figures.idle_frames, 5u);
  EXPECT_EQ(figures.switches, 1u);
  // There was one switch, so its total is already a per-switch figure and can be set against the
  // average drawing frame.
  EXPECT_GT(figures.switch_instructions, figures.drawing_instructions / figures.drawing_frames);
  EXPECT_LT(figures.idle_instructions / figures.idle_frames,
            figures.drawing_instructions / figures.drawing_frames);
  EXPECT_EQ(figures.instructions > figures.idle_instructions + figures.drawing_instructions +
                                       figures.switch_instructions,
            true)
      << "module_start's own instructions come before any frame";
  EXPECT_GE(figures.examined_entries, 2u) << "each of the switch's two calls examines an entry";
}

}  // namespace
}  // namespace pathrotator::testing
