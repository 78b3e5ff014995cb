// The module's counted figures against their limits: a switch tests each entry it examines
// once and a candidate's parked path once more, opens the list once per call and leaves no
// handle; a drawn text writes one pixel per set glyph bit in rows 0-6 and reads none.
#include "figures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/module_fixture.h"

namespace pathrotator::figures {
namespace {

// Whether this run is the one on pathrotator.prx.
bool emulated_run() {
  const char* module = std::getenv("PATHROTATOR_TEST_MODULE");
  return module != nullptr && *module != '\0';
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

class SwitchCalls : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SwitchCalls, EachCallCostsTheLeastItsEntriesAllow) {
  if (emulated_run()) GTEST_SKIP() << "direct calls need the native module";
  const Layout layout = GetParam().make(GetParam().entries);
  const std::vector<CallCount> counts = count_switch_calls(layout);
  ASSERT_EQ(counts.size(), layout.calls.size());
  for (const CallCount& count : counts) {
    const CallLeast& least = count.planned.least;
    SCOPED_TRACE(count.planned.first < 0
                     ? "park_entry()"
                     : "activate_entry(" + std::to_string(count.planned.first) + ")");
    EXPECT_EQ(count.result, count.planned.result);
    EXPECT_EQ(count.used.dopen, uint64_t(least.examined + least.candidates));
    EXPECT_EQ(count.dopen_found, uint64_t(least.present));
    EXPECT_EQ(count.used.dclose, count.dopen_found) << "one close per handle, none for a refusal";
    EXPECT_EQ(count.used.open, 1u) << "the list, once; the event log not at all";
    EXPECT_EQ(count.used.close, 1u);
    EXPECT_EQ(count.used.write, 0u);
    EXPECT_EQ(count.used.seek, 0u);
    EXPECT_EQ(count.used.rename, count.result >= 0 ? 1u : 0u);
    EXPECT_EQ(count.open_directories, 0);
    EXPECT_EQ(count.open_files, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SwitchCalls, ::testing::ValuesIn(kLayouts), case_name);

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
  EXPECT_EQ(count.park, layout.calls[0].result);
  ASSERT_EQ(count.activate.size(), layout.calls.size() - 1);
  for (size_t i = 0; i < count.activate.size(); i++) {
    EXPECT_EQ(count.activate[i], layout.calls[i + 1].result);
  }
  EXPECT_EQ(count.used.dopen, least);
  EXPECT_EQ(count.dopen_found, present);
  EXPECT_EQ(count.used.dclose, present);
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

TEST(MachineFigures, ADrawingFrameReadsNoPixelAndWritesOnePerSetBit) {
  if (!emulated_run()) GTEST_SKIP() << "counted on the emulated processor, in the PRX run";
  const std::optional<MachineFigures> machine = measure_machine(100);
  ASSERT_TRUE(machine.has_value());
  EXPECT_EQ(machine->drawing_frame_characters, 60);
  ASSERT_GT(machine->drawing_frames, 0u);
  EXPECT_EQ(machine->drawing_fb_reads, 0u);
  EXPECT_EQ(machine->drawing_fb_writes, machine->drawing_frame_set_bits * machine->drawing_frames);
  EXPECT_LE(machine->worker_stack_used, machine->worker_stack_size);
}

}  // namespace
}  // namespace pathrotator::figures
