// The module's counted figures against their limits: a switch tests each entry it examines
// once and a candidate's parked path once more, opens the list once per call and leaves no
// handle; a drawn text writes one pixel per set glyph bit in rows 0-6 and reads none.
#include "figures.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/module_fixture.h"

namespace pathrotator::figures {
namespace {

// Whether this run is the one on pathrotator.prx.
bool emulated_run() {
  const char* module = std::getenv("PATHROTATOR_TEST_MODULE");
  return module != nullptr && *module != '\0';
}

// The worker's stack in the worst case, in bytes, as pathrotator-prx worked it out from
// the call graph into psp/report.txt ("stack of main_thread, worst case: N bytes").
std::optional<uint64_t> static_stack_worst_case() {
  constexpr std::string_view kLine = "stack of main_thread, worst case: ";
  std::ifstream report(PATHROTATOR_HANDHELD_REPORT);
  for (std::string text; std::getline(report, text);) {
    const size_t at = text.find(kLine);
    if (at == std::string::npos) continue;
    const std::string_view rest = std::string_view(text).substr(at + kLine.size());
    uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), bytes);
    if (error == std::errc() &&
        std::string_view(end, rest.data() + rest.size()).starts_with(" bytes")) {
      return bytes;
    }
  }
  return std::nullopt;
}

struct LayoutCase {
  Layout (*make)(int entries);
  int entries;
};

std::string case_name(const ::testing::TestParamInfo<LayoutCase>& info) {
  const std::string name = info.param.make(1).name == "rotation" ? "Rotation" : "LoneParkable";
  return name + std::to_string(info.param.entries);
}

// Lists of 1,000 entries are in pathrotator-figures' table; the card's case-blind lookup
// makes them slow for every run of the tests, and the counts grow by the same rule.
void PrintTo(const LayoutCase& layout, std::ostream* out) {
  *out << layout.make(1).name << ", " << layout.entries << " entries";
}

const LayoutCase kLayouts[] = {
    {&rotation, 1},      {&rotation, 2},      {&rotation, 10},      {&rotation, 100},
    {&lone_parkable, 1}, {&lone_parkable, 2}, {&lone_parkable, 10}, {&lone_parkable, 100},
};

// The calls of one press on a layout, as the frame loop composes them, each with the
// result it must give and the least it may cost (a first of -1: park_entry).
struct SwitchCallsCase {
  LayoutCase layout;
  std::vector<PlannedCall> calls;
};

void PrintTo(const SwitchCallsCase& c, std::ostream* out) { PrintTo(c.layout, out); }

// rotation(n): every entry is a candidate for parking and has its folder, but for the
// last, which is parked; nothing follows it, and the first comes in from the top.
// lone_parkable(n), k = n / 2: parking passes k absent entries; activation below k finds
// every active path taken, and from the top every entry up to k is a candidate.
const SwitchCallsCase kSwitchCalls[] = {
    {{&rotation, 1}, {{-1, 0, {1, 1, 1}}, {1, -1, {0, 0, 0}}, {0, 0, {1, 1, 1}}}},
    {{&rotation, 2}, {{-1, 1, {2, 2, 3}}, {2, -1, {0, 0, 0}}, {0, 0, {1, 1, 1}}}},
    {{&rotation, 10}, {{-1, 9, {10, 10, 19}}, {10, -1, {0, 0, 0}}, {0, 0, {1, 1, 1}}}},
    {{&rotation, 100}, {{-1, 99, {100, 100, 199}}, {100, -1, {0, 0, 0}}, {0, 0, {1, 1, 1}}}},
    {{&lone_parkable, 1}, {{-1, 0, {1, 1, 1}}, {1, -1, {0, 0, 0}}, {0, 0, {1, 1, 1}}}},
    {{&lone_parkable, 2}, {{-1, 1, {2, 1, 1}}, {2, -1, {0, 0, 0}}, {0, 0, {2, 2, 1}}}},
    {{&lone_parkable, 10}, {{-1, 5, {6, 1, 1}}, {6, -1, {4, 0, 4}}, {0, 0, {6, 6, 1}}}},
    {{&lone_parkable, 100}, {{-1, 50, {51, 1, 1}}, {51, -1, {49, 0, 49}}, {0, 0, {51, 51, 1}}}},
};

class SwitchCalls : public ::testing::TestWithParam<SwitchCallsCase> {};

TEST_P(SwitchCalls, EachCallCostsTheLeastItsEntriesAllow) {
  if (emulated_run()) GTEST_SKIP() << "direct calls need the native module";
  const LayoutCase& layout = GetParam().layout;
  const std::vector<CallCount> counts = count_switch_calls(layout.make(layout.entries));
  const std::vector<PlannedCall>& planned = GetParam().calls;
  ASSERT_EQ(counts.size(), planned.size());
  for (size_t i = 0; i < counts.size(); i++) {
    const CallCount& count = counts[i];
    const CallLeast& least = planned[i].least;
    SCOPED_TRACE(planned[i].first < 0 ? "park_entry()"
                                      : "activate_entry(" + std::to_string(planned[i].first) + ")");
    EXPECT_EQ(count.result, planned[i].result);
    EXPECT_EQ(count.used.getstat, uint64_t(least.examined + least.candidates));
    EXPECT_EQ(count.used.getstat_folders, uint64_t(least.present));
    EXPECT_EQ(count.used.dopen + count.used.dclose, 0u) << "no directory handles at all";
    EXPECT_EQ(count.used.open, 1u) << "the list, once; the event log not at all";
    EXPECT_EQ(count.used.close, 1u);
    EXPECT_EQ(count.used.write, 0u);
    EXPECT_EQ(count.used.seek, 0u);
    EXPECT_EQ(count.used.rename, count.result >= 0 ? 1u : 0u);
    EXPECT_EQ(count.open_directories, 0);
    EXPECT_EQ(count.open_files, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SwitchCalls, ::testing::ValuesIn(kSwitchCalls),
                         [](const ::testing::TestParamInfo<SwitchCallsCase>& info) {
                           return case_name({info.param.layout, info.index});
                         });

class SwitchFrame : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SwitchFrame, TheChordsFrameCostsTheSumOfItsCalls) {
  const Layout layout = GetParam().make(GetParam().entries);
  uint64_t least = 0;
  uint64_t present = 0;
  for (const PlannedCall& call : layout.calls) {
    least += call.least.examined + call.least.candidates;
    present += call.least.present;
  }
  const SwitchFrameCount count = count_switch_frame(layout, testing::test_module());
  EXPECT_EQ(count.used.getstat, least);
  EXPECT_EQ(count.used.getstat_folders, present);
  EXPECT_EQ(count.used.dopen + count.used.dclose, 0u);
  EXPECT_EQ(count.used.open, layout.calls.size());
  EXPECT_EQ(count.used.close, layout.calls.size());
  EXPECT_EQ(count.used.rename, 2u);
  EXPECT_EQ(count.used.write, 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SwitchFrame, ::testing::ValuesIn(kLayouts), case_name);

struct TextCase {
  const char* name;
  std::string text;
  int drawn;
};

void PrintTo(const TextCase& text, std::ostream* out) { *out << text.name; }

class DrawnText : public ::testing::TestWithParam<TextCase> {};

TEST_P(DrawnText, WritesOnePixelPerSetGlyphBitInRowsZeroToSix) {
  if (emulated_run()) GTEST_SKIP() << "direct calls need the native module";
  const DrawCount count = count_draw(GetParam().text);
  EXPECT_EQ(count.drawn, GetParam().drawn);
  EXPECT_EQ(count.changed, count.set_bits);
  EXPECT_EQ(count.changed_outside_cells, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DrawnText,
    ::testing::Values(TextCase{"StatusMessage", "Switched to: " + rotation_parked(0), 60},
                      TextCase{"SeventyCharactersDrawSixty", std::string(70, 'W'), 60},
                      TextCase{"RowSevenIsNeverWritten", ";g;g;g", 6},
                      TextCase{"HighBytesDrawTheLowGlyphs", "\xc1\xe7\xbb", 3},
                      TextCase{"ControlCodes", "a\nb\tc", 5}, TextCase{"Empty", "", 0}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// check's prediction of a whole rotation over N lines: one hash lookup a press, one exact
// comparison in all, and paths read and kept in proportion to the lines, where keeping every
// state and comparing each with all before it grew as N^2 and N^3.
TEST(CheckFigures, APredictionLooksUpEachStateOnceAndKeepsPathsInProportionToTheLines) {
  if (emulated_run()) GTEST_SKIP() << "counted on the native module, in the native run";
  for (int lines : {100, 300}) {
    const CheckCount count = count_check(lines);
    EXPECT_TRUE(count.healthy) << lines;
    EXPECT_EQ(count.presses, static_cast<uint64_t>(lines));
    EXPECT_EQ(count.state_lookups, count.presses);
    EXPECT_EQ(count.state_comparisons, 1u) << lines;
    EXPECT_LE(count.compared_paths, static_cast<uint64_t>(lines) + 1);
    EXPECT_LE(count.paths_read, check_paths_read_limit(lines, count.presses)) << lines;
    EXPECT_LE(count.stored_paths, check_stored_paths_limit(lines)) << lines;
    EXPECT_GT(count.module_getstat, 0u);
  }
}

TEST(MachineFigures, ADrawingFrameReadsNoPixelAndWritesOnePerSetBit) {
  if (!emulated_run()) GTEST_SKIP() << "counted on the emulated processor, in the PRX run";
  const std::optional<MachineFigures> machine = measure_machine(100);
  ASSERT_TRUE(machine.has_value());
  EXPECT_EQ(machine->drawing_frame_characters, 60);
  ASSERT_GT(machine->drawing_frames, 0u);
  EXPECT_EQ(machine->drawing_fb_reads, 0u);
  EXPECT_EQ(machine->drawing_fb_writes, machine->drawing_frame_set_bits * machine->drawing_frames);
  // Two methods cross-checked: a measured depth above the call graph's worst case means
  // the static analysis missed a path or a frame.
  const std::optional<uint64_t> worst_case = static_stack_worst_case();
  ASSERT_TRUE(worst_case.has_value()) << "no stack line in " << PATHROTATOR_HANDHELD_REPORT;
  EXPECT_GT(machine->worker_stack_used, 0u);
  EXPECT_LE(machine->worker_stack_used, *worst_case);
}

}  // namespace
}  // namespace pathrotator::figures
