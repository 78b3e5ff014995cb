// pathrotator.prx on PPSSPP, an emulator that others wrote and checked against the
// handheld, against the same PRX on our emulated handheld: the same worker thread, and the
// same scenario on two fresh cards, then the same folders, event log and overlay pixels. Where
// PPSSPP is known to answer otherwise than the handheld, a scenario compares what it can
// and says why; sim/README.md lists these cases with their evidence.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "emu/prx_runner.h"
#include "observer/observer.h"
#include "ppsspp/ppsspp_runner.h"
#include "runners.h"
#include "support/module_fixture.h"
#include "support/temp_card.h"

namespace pathrotator::testing {
namespace {

namespace fs = std::filesystem;

// The module's frame 0 begins 3 s after load; frames follow at 59.94 a second.
double frame_ms(double frame) { return 3000.0 + frame * 1000.0 / 59.94; }
int ms(double at) { return static_cast<int>(std::lround(at)); }

// What a scenario compares between the two runs.
enum Compare : unsigned {
  kFolders = 1,  // the card's files and folders, the event log aside
  kLog = 2,      // the event log's bytes
  kPixels = 4,   // the overlay's stored pixels at each shot
  kEverything = kFolders | kLog | kPixels,
};

struct Scenario {
  const char* name;
  std::optional<std::string> list;  // the switch list's bytes
  // The card before the run: folders end in '/'; a file holds its own name.
  std::vector<std::string> layout;
  // The button word from that frame on; frames before 0 fall in the 3 s before the loop.
  std::map<int, uint32_t> buttons;
  std::vector<int> shots;  // frames after which the stored pixels are compared
  int frames;              // frames run
  unsigned compare = kEverything;
  const char* why = "";  // where a scenario compares less than everything
  // Where the folders are known to differ: each run's folders, literally.
  std::vector<std::string> our_folders = {};
  std::vector<std::string> ppsspp_folders = {};
};

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

const Scenario kScenarios[] = {
    {"BannerThenNothing",
     "ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\n",
     {"X/one.sav", "X2/two.sav"},
     {},
     {100, 220},
     240},
    {"ThreeEntryRotationWrapsToTheTop",
     "ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\nms0:/X;ms0:/X3\n",
     {"X/one.sav", "X2/two.sav", "X3/three.sav"},
     {{30, kChord}, {33, 0}, {260, kChord}, {263, 0}, {490, kChord}, {493, 0}},
     {15, 130, 360, 590, 760},
     800},
    {"CrLfLineEnds",
     "ms0:/X;ms0:/X1\r\nms0:/X;ms0:/X2\r\n",
     {"X/one.sav", "X2/two.sav"},
     {{30, kChord}, {33, 0}},
     {130},
     150},
    {"ByteOrderMarkJoinsTheFirstActivePath",
     "\xef\xbb\xbfms0:/X;ms0:/X1\nms0:/X;ms0:/X2\nms0:/X;ms0:/X3\n",
     {"X/one.sav", "X2/two.sav"},
     {{30, kChord}, {33, 0}},
     {130},
     150},
    {"BlankLineCountsAsAnEntry",
     "ms0:/X;ms0:/X1\n\nms0:/X;ms0:/X2\n",
     {"X/one.sav", "X2/two.sav"},
     {{30, kChord}, {33, 0}, {260, kChord}, {263, 0}},
     {130, 360},
     400},
    {"MissingListLogsEachCall",
     std::nullopt,
     {"X/one.sav", "pathrotator.log"},
     {{30, kChord}, {33, 0}},
     {130, 300},
     320},
    {"LongLineIsCutIntoPieces",
     "ms0:/X;ms0:/X1\n" + std::string(1200, 'a') + "\nms0:/X;ms0:/X2\n",
     {"X/one.sav", "X2/two.sav"},
     {{30, kChord}, {33, 0}},
     {130},
     150},
    {"FileTakesTheParkedNameInAnotherCase",
     "ms0:/X;ms0:/x1\nms0:/X;ms0:/X2\n",
     {"X/one.sav", "X1", "X2/two.sav"},
     {{30, kChord}, {33, 0}},
     {130},
     150},
    {"FileTakesTheActiveName",
     "ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\n",
     {"X", "X2/two.sav"},
     {{30, kChord}, {33, 0}},
     {130},
     150},
    // The module asks sceIoGetstat whether a folder is there: a file at the parked path of
    // the next set is no folder, so the activation wraps to the top.
    {"FileAtTheParkedPathOfTheNextSet",
     "ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\n",
     {"X/one.sav", "X2"},
     {{30, kChord}, {33, 0}},
     {130},
     150},
    // A parked path under a file, which names nothing.
    {"ParkedPathUnderAFile",
     "ms0:/X;ms0:/F/X1\nms0:/X;ms0:/X2\n",
     {"X/one.sav", "F", "X2/two.sav"},
     {{30, kChord}, {33, 0}},
     {130},
     150},
    // The ISO folders that ARK and PRO show in the game list, on the card of a rotation at
    // ms0:/PSP/GAME: they are folders of their own, which no stat of the game folder sees.
    {"IsoFoldersBesideTheGameFolder",
     "ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\nms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n",
     {"PSP/GAME/a.sav", "PSP/GAME_BRAVO/b.sav", "ISO/game.iso", "ISO_ALPHA/other.iso"},
     {{30, kChord}, {33, 0}, {260, kChord}, {263, 0}},
     {130, 360},
     400},
    {"NamesInAnotherCase",
     "ms0:/game;ms0:/game_a\nms0:/GAME;ms0:/Game_B\n",
     {"Game/a.sav", "GAME_B/b.sav"},
     {{30, kChord}, {33, 0}, {260, kChord}, {263, 0}},
     {130, 360},
     400},
    {"PathSpellings",
     "MS0:/X;Ms0:/./X1\nms0:/A/../X;ms0://X2\n",
     {"A/", "X/one.sav", "X2/two.sav"},
     {{30, kChord}, {33, 0}},
     {130},
     150},
    {"ParkedPathInAnotherFolder",
     "ms0:/A/X;ms0:/B/X1\nms0:/A/X;ms0:/A/X2\n",
     {"A/X/one.sav", "A/X2/two.sav", "B/"},
     {{30, kChord}, {33, 0}, {260, kChord}, {263, 0}},
     {130, 360},
     400},
    {"ParkedNameInAnotherFolderIsTheFoldersOwn",
     "ms0:/A/X;ms0:/B/X\nms0:/A/X;ms0:/A/X2\n",
     {"A/X/one.sav", "A/X2/two.sav", "B/"},
     {{30, kChord}, {33, 0}},
     {130},
     150},
    {"ChordHeldWhileAnotherButtonChanges",
     "ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\nms0:/X;ms0:/X3\n",
     {"X/one.sav", "X2/two.sav", "X3/three.sav"},
     {{20, kR}, {30, kChord}, {60, kChord | kCross}, {90, kChord}, {120, kRight}, {130, 0}},
     {45, 75, 110},
     150},
    // The switch at frame 30 runs on the Memory Stick past the next refresh: the module's
    // next sample is that of frame 32, the chord again, so it never sees the release at 31.
    {"PressesWhileASwitchRunsAreMissed",
     "ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\nms0:/X;ms0:/X3\n",
     {"X/one.sav", "X2/two.sav", "X3/three.sav"},
     {{30, kChord}, {31, 0}, {32, kChord}, {33, 0}, {34, kChord}, {35, 0}},
     {130},
     150},
    {"ChordHeldThroughStartUpWaitsForANewPress",
     "ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\n",
     {"X/one.sav", "X2/two.sav"},
     {{-60, kChord}, {20, 0}, {40, kChord}, {43, 0}},
     {10, 100},
     150},
    {"LongParkedPathIsCutAtTheScreensWidth",
     "ms0:/A;ms0:/" + std::string(100, 'B') + "\n",
     {"A/a.sav"},
     {{30, kChord}, {33, 0}},
     {130},
     150},
    {"PathEndingInASlash",
     "ms0:/PSP/GAME/;ms0:/PSP/GAME_A\nms0:/PSP/GAME/;ms0:/PSP/GAME_B\n",
     {"PSP/GAME/HB_A/a.sav", "PSP/GAME_B/HB_B/b.sav"},
     {{30, kChord}, {33, 0}, {260, kChord}, {263, 0}},
     {},
     300,
     0,
     "PPSSPP takes \"ms0:/PSP/GAME/\" as the folder itself as the new name of a rename, where "
     "our card takes its empty last part and refuses it; the rotation goes on there and stops "
     "here, so only each run's folders are checked",
     {"PSP/", "PSP/GAME_A/", "PSP/GAME_A/HB_A/", "PSP/GAME_A/HB_A/a.sav", "PSP/GAME_B/",
      "PSP/GAME_B/HB_B/", "PSP/GAME_B/HB_B/b.sav"},
     {"PSP/", "PSP/GAME/", "PSP/GAME/HB_A/", "PSP/GAME/HB_A/a.sav", "PSP/GAME_B/",
      "PSP/GAME_B/HB_B/", "PSP/GAME_B/HB_B/b.sav"}},
    {"QuestionMarkInTheParkedName",
     "ms0:/X;ms0:/X?\n",
     {"X/one.sav"},
     {{30, kChord}, {33, 0}},
     {130},
     150,
     kFolders,
     "PPSSPP on a Linux host makes a folder named \"X?\", which the handheld refuses; it then "
     "renames it back, so the folders agree while the event log and the screen do not"},
};

void lay_out(const Scenario& s, const TempCard& card) {
  if (s.list) card.switch_list(*s.list);
  for (const std::string& item : s.layout) {
    if (item.back() == '/') {
      card.folder(item);
    } else {
      card.file(item, fs::path(item).filename().string());
    }
  }
}

using Tree = std::map<std::string, std::string>;

// The folders PPSSPP makes on its memory stick when it starts, where they are missing, as
// it made them on an empty one.
const std::set<std::string> kPpssppStartFolders = {
    "PSP",          "PSP/Cheats", "PSP/GAME",         "PSP/PLUGINS", "PSP/PPSSPP_STATE",
    "PSP/SAVEDATA", "PSP/SYSTEM", "PSP/SYSTEM/CACHE", "PSP/TEXTURES"};

// Of the card after a PPSSPP run, the folders that PPSSPP made at its start: those of
// kPpssppStartFolders that the card did not hold `before`, and that hold nothing but
// other such folders. A start folder that the card held before the run is compared, empty
// or not.
std::set<std::string> made_by_ppsspp(const Tree& before, const Tree& after) {
  std::set<std::string> made;
  // The deepest first, so that a folder's own folders are decided before it.
  for (auto f = kPpssppStartFolders.rbegin(); f != kPpssppStartFolders.rend(); ++f) {
    const std::string& folder = *f;
    const auto it = after.find(folder);
    if (before.contains(folder) || it == after.end() || it->second != "/") continue;
    bool only_made = true;
    const std::string below = folder + "/";
    for (auto inside = after.lower_bound(below);
         inside != after.end() && inside->first.starts_with(below); ++inside) {
      only_made = only_made && made.contains(inside->first);
    }
    if (only_made) made.insert(folder);
  }
  return made;
}

// The card's files and folders (folders end in '/'), without the switch list, the event
// log and the paths in `leave_out`. Every file holds its own name, checked here, so the
// names say all.
std::vector<std::string> folders(const TempCard& card,
                                 const std::set<std::string>& leave_out = {}) {
  std::vector<std::string> out;
  for (const auto& [path, bytes] : card.tree()) {
    if (leave_out.contains(path) || path.starts_with("seplugins") || path == "pathrotator.log") {
      continue;
    }
    if (bytes == "/") {
      out.push_back(path + "/");
    } else {
      EXPECT_EQ(bytes, fs::path(path).filename().string()) << path;
      out.push_back(path);
    }
  }
  return out;
}

// The overlay's stored pixels in the visible 480 x 272: those that hold 0x00ffffff.
constexpr int kWidth = 480, kHeight = 272;
using Stored = std::vector<bool>;

Stored stored(const uint32_t* frame_buffer, int line_width) {
  Stored out(kWidth * kHeight);
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      out[y * kWidth + x] = frame_buffer[y * line_width + x] == 0x00ffffff;
    }
  }
  return out;
}

struct Outcome {
  std::vector<std::string> folders;
  std::string log;
  std::vector<Stored> shots;
};

// The buttons as PPSSPP's presses: each bit held from a frame to a later one, a little
// before each of those frames begins.
std::vector<PpssppPress> presses(const Scenario& s) {
  std::vector<PpssppPress> out;
  std::map<uint32_t, int> held_since;  // bit -> frame
  auto release = [&](uint32_t bit, int frame) {
    out.push_back({ms(frame_ms(held_since[bit] - 0.5)), ms(frame_ms(frame - 0.5)), bit});
    held_since.erase(bit);
  };
  for (const auto& [frame, word] : s.buttons) {
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
      const bool held = held_since.count(bit) != 0;
      if ((word & bit) && !held) held_since[bit] = frame;
      if (!(word & bit) && held) release(bit, frame);
    }
  }
  while (!held_since.empty()) release(held_since.begin()->first, s.frames);
  return out;
}

Outcome run_on_ppsspp(const Scenario& s) {
  TempCard card, scratch;
  lay_out(s, card);
  const Tree before = card.tree();
  PpssppPlan plan;
  plan.presses = presses(s);
  // Nothing repaints PPSSPP's frame buffer: it is cleared a few frames before each shot.
  for (int shot : s.shots) {
    plan.clears_ms.push_back(ms(frame_ms(shot - 4.5)));
    plan.dumps_ms.push_back(ms(frame_ms(shot + 0.5)));
  }
  const auto dumps =
      run_ppsspp(PATHROTATOR_PPSSPP, PATHROTATOR_PPSSPP_PRX, card.root(), scratch.root(), plan);
  Outcome result{folders(card, made_by_ppsspp(before, card.tree())), card.log(), {}};
  for (size_t i = 0; i < dumps.size(); i++) {
    size_t other = 0;
    for (uint32_t pixel : dumps[i]) other += pixel != 0 && pixel != 0x00ffffff;
    EXPECT_EQ(other, 0u) << "frame " << s.shots[i] << ": PPSSPP's frame buffer holds pixels "
                         << "that are neither cleared nor the overlay's white";
    result.shots.push_back(stored(dumps[i].data(), kDumpLineWidth));
  }
  return result;
}

Outcome run_on_our_handheld(const Scenario& s) {
  TempCard card;
  lay_out(s, card);
  sim::HandheldOptions options = testing::module_options(card.root(), PATHROTATOR_PPSSPP_PRX);
  // PPSSPP's services do what each promises: no custom firmware's hooks.
  options.firmware = sim::FirmwareKind::kPlain;
  sim::ObservedHandheld handheld(options);
  Outcome result;
  size_t next_shot = 0;
  auto word = s.buttons.begin();
  uint32_t held = 0;
  for (int frame = 0; frame < s.frames; frame++) {
    while (word != s.buttons.end() && word->first <= frame) held = word++->second;
    handheld.step_refresh(held);
    if (next_shot < s.shots.size() && s.shots[next_shot] == frame) {
      const sim::Display& display = handheld.display();
      result.shots.push_back(stored(display.frame_buffer(), display.settings().line_width));
      next_shot++;
    }
  }
  result.folders = folders(card);
  result.log = card.log();
  return result;
}

std::string first_difference(const Stored& ours, const Stored& theirs) {
  size_t only_ours = 0, only_theirs = 0;
  int first = -1;
  for (size_t p = 0; p < ours.size(); p++) {
    if (ours[p] == theirs[p]) continue;
    (ours[p] ? only_ours : only_theirs)++;
    if (first < 0) first = static_cast<int>(p);
  }
  if (first < 0) return "";
  return std::to_string(only_ours) + " pixels stored on our handheld only, " +
         std::to_string(only_theirs) + " on PPSSPP only; the first at " +
         std::to_string(first % kWidth) + "," + std::to_string(first / kWidth);
}

// A firmware call as PPSSPP logs it, "276=sceKernelCreateThread(pathrotator, 08804000, ...)":
// its result, then its arguments as written. Empty when the line logs no call of `name`.
std::vector<std::string> firmware_call(const std::string& line, const std::string& name) {
  const size_t at = line.find("=" + name + "(");
  const size_t close = line.rfind(')');
  if (at == std::string::npos || close == std::string::npos || close < at) return {};
  const size_t result = line.rfind(' ', at);
  std::vector<std::string> fields{line.substr(result == std::string::npos ? 0 : result + 1,
                                              at - (result == std::string::npos ? 0 : result + 1))};
  std::string arguments = line.substr(at + name.size() + 2, close - at - name.size() - 2);
  for (size_t from = 0;;) {
    const size_t comma = arguments.find(',', from);
    std::string field = arguments.substr(from, comma - from);
    if (!field.empty() && field[0] == ' ') field.erase(0, 1);
    fields.push_back(field);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return fields;
}

constexpr std::string_view kLoaded = "Loadable Segment Copied to ";

class OnPpsspp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = testing::ppsspp_missing(
            PATHROTATOR_PPSSPP, PATHROTATOR_PPSSPP_HAVE_PRX, {PATHROTATOR_PPSSPP_PRX});
        !missing.empty()) {
      GTEST_SKIP() << missing;
    }
  }
};

// PPSSPP's loader and kernel start the same worker thread as ours, with no complaint of
// its loader on the way.
TEST_F(OnPpsspp, StartsTheSameWorkerThreadAsOurHandheld) {
  TempCard card;
  const auto lines = run_ppsspp_logged(
      PATHROTATOR_PPSSPP, PATHROTATOR_PPSSPP_PRX, card.root(), [](const std::string& line) {
        return line.find("=sceKernelStartThread(") != std::string::npos;
      });
  // The loader's and the kernel's lines, as "D Loader: Loadable Segment Copied to 08804000",
  // "I sceKernel: 276=sceKernelCreateThread(pathrotator, 08804000, 0000000e, 4096, 00000000,
  // 00000000)" and "D sceKernel: 0=sceKernelStartThread(276, 22, 0bfffee0)".
  std::string base;
  std::vector<std::string> thread, start;
  for (const std::string& line : lines) {
    if (const size_t at = line.find(kLoaded); at != std::string::npos) {
      base = line.substr(at + kLoaded.size());
    }
    if (auto call = firmware_call(line, "sceKernelCreateThread"); call.size() == 7) thread = call;
    if (auto call = firmware_call(line, "sceKernelStartThread"); call.size() == 4) start = call;
    const bool complaint =
        line.starts_with("E ") ||
        (line.starts_with("W ") && line.find("No DiscID found") == std::string::npos);
    EXPECT_FALSE(complaint) << line;
  }

  sim::HandheldOptions options = testing::module_options(card.root(), PATHROTATOR_PPSSPP_PRX);
  // PPSSPP's services do what each promises: no custom firmware's hooks.
  options.firmware = sim::FirmwareKind::kPlain;
  sim::ObservedHandheld handheld(options);
  handheld.boot();
  ASSERT_EQ(handheld.firmware().threads().size(), 1u);
  const sim::ThreadRecord& ours = handheld.firmware().threads()[0];
  ASSERT_FALSE(base.empty() || thread.empty() || start.empty()) << "no load, thread or start";
  auto hex = [](const std::string& text) { return std::stoul(text, nullptr, 16); };
  EXPECT_GE(std::stoi(thread[0]), 0);
  EXPECT_EQ(thread[1], ours.name);
  EXPECT_EQ(hex(thread[2]) - hex(base), ours.entry - sim::PrxRunner::kModuleBase)
      << "main_thread's offset in the module";
  EXPECT_EQ(hex(thread[3]), static_cast<unsigned long>(ours.priority));
  EXPECT_EQ(std::stoi(thread[4]), ours.stack_size);
  EXPECT_EQ(hex(thread[5]), ours.attributes);
  EXPECT_EQ(hex(thread[6]), ours.option);
  EXPECT_EQ(start[0], "0");
  EXPECT_EQ(start[1], thread[0]) << "the thread started is the one created";
  EXPECT_TRUE(ours.started);
}

// What PPSSPP makes of its own on an empty memory stick: what the comparisons leave out.
TEST_F(OnPpsspp, MakesItsStartFoldersOnAnEmptyMemoryStick) {
  TempCard card, scratch;
  run_ppsspp(PATHROTATOR_PPSSPP, PATHROTATOR_PPSSPP_PRX, card.root(), scratch.root(), {});
  Tree expected;
  for (const std::string& folder : kPpssppStartFolders) expected[folder] = "/";
  EXPECT_EQ(card.tree(), expected);
}

class OnPpssppScenario : public OnPpsspp, public ::testing::WithParamInterface<Scenario> {};

TEST_P(OnPpssppScenario, SameFoldersLogAndPixelsAsOurHandheld) {
  const Scenario& s = GetParam();
  SCOPED_TRACE(s.why);
  const Outcome ours = run_on_our_handheld(s);
  const Outcome theirs = run_on_ppsspp(s);
  if (s.compare & kFolders) {
    EXPECT_EQ(theirs.folders, ours.folders);
  } else {
    EXPECT_EQ(ours.folders, s.our_folders) << "our handheld";
    EXPECT_EQ(theirs.folders, s.ppsspp_folders) << "PPSSPP";
  }
  if (s.compare & kLog) {
    EXPECT_EQ(theirs.log, ours.log);
  }
  if (s.compare & kPixels) {
    ASSERT_EQ(theirs.shots.size(), ours.shots.size());
    for (size_t i = 0; i < ours.shots.size(); i++) {
      EXPECT_EQ(first_difference(ours.shots[i], theirs.shots[i]), "") << "frame " << s.shots[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, OnPpssppScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pathrotator::testing
