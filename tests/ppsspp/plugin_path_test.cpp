// pathrotator.prx loaded the way a custom firmware loads a plug-in, beside a menu that
// draws, on PPSSPP: pathrotator-host.prx (psp/host/plugin_host.cpp) boots as PPSSPP's
// main program, paints one or two frame buffers every frame, and loads and starts the
// module from the card with sceKernelLoadModule and sceKernelStartModule, passing the
// module's path as the start argument. Its recorder notes, half a frame after each
// vertical blank, which buffer is on show and how many of the overlay's white pixels each
// buffer holds in its top 32 lines; the test reads that and the loader's results from the
// card afterwards.
//
// Most runs use a copy of the PRX whose module attribute is 0: PPSSPP gives the thread
// that runs module_start the module's own attributes, and refuses 0x0800, the attribute
// of a module that runs in the system menu, for a thread started from user mode. A
// custom firmware starts plug-ins from kernel code, which PPSSPP does not model.
// AsBuiltAttributeIsRefusedByPpsspp records what PPSSPP does with the PRX as built (0x0802:
// 0x0800 and the single-load bit), and SecondLoadOfTheSingleLoadModuleIsNotRefusedByPpsspp
// what it does with a second load of the same file.
//
// The paragraph of release/INSTALL.txt on how well the line can be read rests on these runs,
// and sim/README.md says what they show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "emu/prx_runner.h"
#include "handheld/handheld.h"
#include "ppsspp/ppsspp_runner.h"
#include "runners.h"
#include "runtime/module_info.h"
#include "support/inputs.h"
#include "support/temp_card.h"

namespace pathrotator::testing {
namespace {

namespace fs = std::filesystem;

// The host's recorder frame h and the module's frame m meet at h = start + 180 + m: the
// module starts at the recorder's frame `start` and its frame loop begins 3 s later.
constexpr int kStartDelayFrames = 180;
// The module's frames in which the load banner is surely on (it shows in frames 0-199;
// the two clocks may meet a frame apart).
constexpr int kBannerFirst = 20, kBannerLast = 169;

// The top lines that the host counts and copies, 512 words a line.
constexpr int kBandLines = 32, kLineWidth = 512, kVisibleWidth = 480;
constexpr uint32_t kOverlayWhite = 0x00ffffff;

// The module's frame m begins 3 s after load plus m refreshes at 59.94 a second.
int module_frame_ms(double m) { return static_cast<int>(std::lround(3000.0 + m * 1000.0 / 59.94)); }

std::vector<uint8_t> bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t word_at(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t word = 0;
  std::memcpy(&word, bytes.data() + at, 4);
  return word;
}

// The PRX with the attribute of its module information record set to `attribute`. The
// record lies at the file offset that the first program header's p_paddr gives.
std::vector<uint8_t> with_attribute(std::vector<uint8_t> prx, uint16_t attribute) {
  const uint32_t program_headers = word_at(prx, 28);
  const uint32_t record = word_at(prx, program_headers + 12);
  EXPECT_EQ(prx.at(record), 0x02);
  EXPECT_EQ(prx.at(record + 1), 0x08) << "the PRX as built carries the attribute 0x0802";
  prx[record] = static_cast<uint8_t>(attribute);
  prx[record + 1] = static_cast<uint8_t>(attribute >> 8);
  return prx;
}

std::vector<uint8_t> with_attribute_zero(std::vector<uint8_t> prx) {
  return with_attribute(std::move(prx), 0);
}

// A card with the module at ms0:/seplugins/pathrotator.prx, a switch list of two entries
// (or three) whose first entry is active, and the host's settings.
void lay_out(const TempCard& card, const std::vector<uint8_t>& prx, const std::string& settings,
             int entries = 2) {
  card.file("seplugins/pathrotator.prx", std::string(prx.begin(), prx.end()));
  card.switch_list(entries == 3 ? "ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\nms0:/X;ms0:/X3\n"
                                : "ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\n");
  card.file("X/one.sav", "one.sav");
  card.file("X2/two.sav", "two.sav");
  if (entries == 3) card.file("X3/three.sav", "three.sav");
  card.file("pathrotator-host/settings.txt", settings);
}

// One frame as the host's recorder saw it.
struct RecordedFrame {
  int shown;  // 0, 1, or -1 for neither buffer
  int white[2];
};

std::vector<RecordedFrame> recorded_frames(const TempCard& card) {
  std::vector<RecordedFrame> frames;
  std::istringstream lines(card.read("pathrotator-host/frames.txt"));
  std::string shown;
  RecordedFrame frame{};
  while (lines >> shown >> frame.white[0] >> frame.white[1]) {
    frame.shown = shown == "-" ? -1 : std::stoi(shown);
    frames.push_back(frame);
  }
  return frames;
}

// The loader's results: "load 0x00000117" and "start 0x00000117 status 0x00000000 frame 0",
// for the first load and for a second one.
struct LoaderResults {
  std::string text;
  long load = -1, start = -1, status = -1;
  int start_frame = -1;
  std::optional<long> second_load, second_start;
};

LoaderResults loader_results(const TempCard& card) {
  LoaderResults r;
  r.text = card.read("pathrotator-host/results.txt");
  std::sscanf(r.text.c_str(), "load %lx\nstart %lx status %lx frame %d", &r.load, &r.start,
              &r.status, &r.start_frame);
  std::istringstream lines(r.text);
  std::string line;
  int loads = 0;
  long value = 0;
  while (std::getline(lines, line)) {
    if (std::sscanf(line.c_str(), "load %lx", &value) == 1 && ++loads == 2) r.second_load = value;
    if (std::sscanf(line.c_str(), "start %lx", &value) == 1 && loads == 2) r.second_start = value;
  }
  return r;
}

// The overlay's stored pixels in the band's visible columns.
using Stored = std::vector<bool>;
Stored stored(const uint32_t* pixels, int line_width) {
  Stored out(kBandLines * kVisibleWidth);
  for (int y = 0; y < kBandLines; y++) {
    for (int x = 0; x < kVisibleWidth; x++) {
      out[y * kVisibleWidth + x] = pixels[y * line_width + x] == kOverlayWhite;
    }
  }
  return out;
}

Stored stored_in_snapshot(const TempCard& card, int host_frame) {
  const std::vector<uint8_t> raw =
      bytes_of(card.root() / ("pathrotator-host/frame-" + std::to_string(host_frame) + ".raw"));
  std::vector<uint32_t> pixels(kBandLines * kLineWidth);
  EXPECT_EQ(raw.size(), pixels.size() * 4) << "the host's copy of frame " << host_frame;
  std::memcpy(pixels.data(), raw.data(), std::min(raw.size(), pixels.size() * 4));
  return stored(pixels.data(), kLineWidth);
}

// The card's switch folders and their files, for the comparison of the two runs.
std::vector<std::string> switch_folders(const TempCard& card) {
  std::vector<std::string> out;
  for (const auto& [path, bytes] : card.tree()) {
    if (path.starts_with("X")) out.push_back(bytes == "/" ? path + "/" : path);
  }
  return out;
}

// The same card on our emulated handheld: the buttons from each frame on, and the stored
// pixels of the band after the frames in `shots`.
struct OurRun {
  std::vector<Stored> shots;
  std::vector<std::string> folders;
  std::string log;
};

OurRun run_on_our_handheld(const std::map<int, uint32_t>& buttons, const std::vector<int>& shots) {
  TempCard card;
  lay_out(card, bytes_of(PATHROTATOR_PPSSPP_PRX), "");
  sim::HandheldOptions options;
  options.ms0 = card.root();
  options.module = PATHROTATOR_PPSSPP_PRX;
  options.runner = sim::emulated_runner();
  sim::Handheld handheld(options);
  OurRun run;
  for (int frame = 0; frame <= shots.back(); frame++) {
    if (auto word = buttons.find(frame); word != buttons.end()) handheld.set_buttons(word->second);
    handheld.step();
    if (std::find(shots.begin(), shots.end(), frame) != shots.end()) {
      const sim::Display& display = handheld.display();
      run.shots.push_back(stored(display.frame_buffer(), display.settings().line_width));
    }
  }
  run.folders = switch_folders(card);
  run.log = card.log();
  return run;
}

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

int count(const Stored& pixels) { return static_cast<int>(std::ranges::count(pixels, true)); }

class PluginPath : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing =
            testing::ppsspp_missing(PATHROTATOR_PPSSPP, PATHROTATOR_PPSSPP_HAVE_PRX,
                                    {PATHROTATOR_PPSSPP_PRX, PATHROTATOR_HOST_PRX});
        !missing.empty()) {
      GTEST_SKIP() << missing;
    }
  }

  // Lays out `card` with a copy of the module whose attribute is 0, the host's `settings`
  // and a list of `entries` entries, and runs the host with the chord held for three frames
  // from each of the module's frames `presses`, until `end_ms`, by which the host has
  // written its files. Returns the loader's results.
  static LoaderResults run_host(const TempCard& card, const std::string& settings,
                                const std::vector<int>& presses, int end_ms, int entries = 2) {
    lay_out(card, with_attribute_zero(bytes_of(PATHROTATOR_PPSSPP_PRX)), settings, entries);
    PpssppPlan plan;
    for (int press : presses) {
      plan.presses.push_back({module_frame_ms(press - 0.5), module_frame_ms(press + 2.5), kChord});
    }
    plan.clears_ms.push_back(end_ms);  // frame buffer 0 is cleared once the host is done
    TempCard scratch;
    run_ppsspp(PATHROTATOR_PPSSPP, PATHROTATOR_HOST_PRX, card.root(), scratch.root(), plan);
    EXPECT_TRUE(card.exists("pathrotator-host/done.txt")) << "the host did not finish";
    return loader_results(card);
  }

  // Runs the host on `card` with PPSSPP's whole log until `enough` is true of a line.
  static std::vector<std::string> run_host_logged(
      const TempCard& card, const std::function<bool(const std::string&)>& enough) {
    return run_ppsspp_logged(PATHROTATOR_PPSSPP, PATHROTATOR_HOST_PRX, card.root(), enough);
  }
};

bool has_line(const std::vector<std::string>& lines, const std::string& part) {
  return std::ranges::any_of(lines, [&](const std::string& l) { return has(l, part); });
}

// The module manager loads the module and starts it on a thread of its own; module_start
// creates the worker and starts it with the path the host passed, 30 bytes and a NUL.
TEST_F(PluginPath, AttributeZeroLoadsAndStartsTheWorkerWithThePath) {
  TempCard card;
  lay_out(card, with_attribute_zero(bytes_of(PATHROTATOR_PPSSPP_PRX)), "frames 60\n");
  bool created = false;
  const auto lines = run_host_logged(card, [&](const std::string& line) {
    created = created || has(line, "=sceKernelCreateThread(pathrotator,");
    return created && has(line, "=sceKernelStartThread(");
  });
  // "I sceModule: 279=sceKernelLoadModule(name=ms0:/seplugins/pathrotator.prx,flag=00000000,(...))"
  EXPECT_TRUE(has_line(lines, "sceKernelLoadModule(name=ms0:/seplugins/pathrotator.prx,"));
  EXPECT_FALSE(has_line(lines, "illegal thread attributes"));
  // "I sceModule: sceKernelStartModule(00000117, 0000001f, 08804ce4, 0bfffe78, 00000000):
  // 'Pathrotator'"
  const LoaderResults results = loader_results(card);
  ASSERT_GE(results.load, 0) << results.text;
  char started[64];
  std::snprintf(started, sizeof started, "sceKernelStartModule(%08lx, 0000001f, ", results.load);
  EXPECT_TRUE(has_line(lines, started)) << started;
  std::string thread, start;
  for (const std::string& line : lines) {
    if (has(line, "=sceKernelCreateThread(pathrotator,")) thread = line;
    if (has(line, "=sceKernelStartThread(")) start = line;
  }
  EXPECT_TRUE(thread.ends_with(", 0000000e, 4096, 00000000, 00000000)")) << thread;
  const std::string id =
      thread.substr(thread.find(": ") + 2, thread.find('=') - thread.find(": ") - 2);
  EXPECT_TRUE(has(start, "0=sceKernelStartThread(" + id + ", 31, ")) << start;
  // The host's block is not the worker's: PPSSPP copies it on the way.
  std::string host_block;
  for (const std::string& line : lines) {
    if (const size_t at = line.find(started); at != std::string::npos) {
      host_block = line.substr(at + std::strlen(started), 8);
    }
  }
  const size_t worker_block = start.rfind(", ");
  ASSERT_FALSE(host_block.empty() || worker_block == std::string::npos) << start;
  EXPECT_NE(start.substr(worker_block + 2, 8), host_block);
}

// With the attribute 0, the banner, a switch and the status message come out as on our
// handheld: the same switch folders and event log, and the same stored pixels in the top
// lines of the buffer on show, half a frame into frames 60 (banner) and 220 (status).
TEST_F(PluginPath, AttributeZeroShowsTheBannerAndSwitchesAsOurHandheld) {
  TempCard card;
  const LoaderResults results = run_host(
      card, "buffers 1\npriority 13\nframes 420\nsnapshot 240\nsnapshot 400\n", {120}, 7600);
  EXPECT_GE(results.load, 0) << results.text;
  EXPECT_EQ(results.start, results.load) << results.text;
  EXPECT_EQ(results.status, 0) << results.text;
  EXPECT_EQ(results.start_frame, 0) << results.text;

  const OurRun ours = run_on_our_handheld({{120, kChord}, {123, 0}}, {60, 220});
  EXPECT_EQ(switch_folders(card), ours.folders);
  EXPECT_EQ(switch_folders(card),
            (std::vector<std::string>{"X/", "X/two.sav", "X1/", "X1/one.sav"}));
  EXPECT_EQ(card.log(), ours.log);
  const Stored banner = stored_in_snapshot(card, 240), status = stored_in_snapshot(card, 400);
  EXPECT_GT(count(ours.shots[0]), 0);
  EXPECT_TRUE(banner == ours.shots[0]) << count(banner) << " pixels, ours " << count(ours.shots[0]);
  EXPECT_TRUE(status == ours.shots[1]) << count(status) << " pixels, ours " << count(ours.shots[1]);
  EXPECT_FALSE(banner == status);
}

// As built, the module carries 0x0802: the system menu's 0x0800 and the single-load
// 0x0002. PPSSPP loads it (it names it a VSH module), then refuses the attribute for the
// thread that would run module_start, and sceKernelStartModule never returns: no worker
// thread, no banner. A change here, in PPSSPP or in the PRX, shows up as a failure.
TEST_F(PluginPath, AsBuiltAttributeIsRefusedByPpsspp) {
  TempCard card;
  lay_out(card, bytes_of(PATHROTATOR_PPSSPP_PRX), "frames 240\n");
  const auto lines = run_host_logged(card, [](const std::string& line) {
    return has(line, "sceIoOpen(ms0:/pathrotator-host/done.txt");
  });
  EXPECT_TRUE(has_line(lines, "VSH mode module detected: Pathrotator"));
  EXPECT_TRUE(has_line(lines, "W sceKernel: illegal thread attributes 00000802"));
  EXPECT_TRUE(has_line(lines, "E sceKernel: thread does not exist: 80020198"));
  EXPECT_FALSE(has_line(lines, "sceKernelCreateThread(pathrotator,"));
  const LoaderResults results = loader_results(card);
  EXPECT_GE(results.load, 0) << results.text;
  EXPECT_TRUE(results.text.starts_with("load 0x")) << results.text;
  EXPECT_FALSE(has(results.text, "start")) << "sceKernelStartModule returned";
  const auto frames = recorded_frames(card);
  ASSERT_EQ(frames.size(), 240u);
  for (const RecordedFrame& f : frames) EXPECT_EQ(f.white[0] + f.white[1], 0);
}

// The module carries the single-load bit so that a loader refuses a second copy, as a
// PSP Go's custom firmware may load one from each of two plug-in lists. PPSSPP does not
// model the refusal: it loads the file a second time under a new id, starts it, and a
// second worker thread runs beside the first. It reads the bit only as an attribute of
// the thread that runs module_start, and ignores it there. The copy carries 0x0002, the
// single-load bit without the system menu's 0x0800, which PPSSPP refuses to start.
TEST_F(PluginPath, SecondLoadOfTheSingleLoadModuleIsNotRefusedByPpsspp) {
  TempCard card;
  lay_out(card, with_attribute(bytes_of(PATHROTATOR_PPSSPP_PRX), MODULE_ATTRIBUTE_SINGLE_LOAD),
          "loads 2\nframes 60\n");
  const auto lines = run_host_logged(card, [](const std::string& line) {
    return has(line, "sceIoOpen(ms0:/pathrotator-host/done.txt");
  });
  const auto workers = std::ranges::count_if(
      lines, [](const std::string& l) { return has(l, "=sceKernelCreateThread(pathrotator,"); });
  EXPECT_TRUE(has_line(lines, "unsupported attributes 00000002, ignoring"));
  EXPECT_FALSE(has_line(lines, "illegal thread attributes"));
  EXPECT_EQ(workers, 2);
  const LoaderResults results = loader_results(card);
  ASSERT_GE(results.load, 0) << results.text;
  EXPECT_EQ(results.start, results.load) << results.text;
  ASSERT_TRUE(results.second_load.has_value()) << results.text;
  EXPECT_GE(*results.second_load, 0) << "PPSSPP refused the second copy: " << results.text;
  EXPECT_NE(*results.second_load, results.load) << results.text;
  EXPECT_EQ(results.second_start, results.second_load) << results.text;
}

// What one frame showed: 't' or '-' for text in the buffer on show, then the same for the
// other buffer; '?' when neither buffer was on show.
std::string seen(const RecordedFrame& f) {
  if (f.shown != 0 && f.shown != 1) return "?";
  std::string out;
  out += f.white[f.shown] > 0 ? 't' : '-';
  out += f.white[1 - f.shown] > 0 ? 't' : '-';
  return out;
}

struct ScreenCase {
  const char* name;
  int buffers;
  int priority;      // the menu thread's; the module's worker has 14, and a lower number runs first
  const char* seen;  // what every frame of the banner shows, as seen() writes it
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

const ScreenCase kScreenCases[] = {
    // The menu paints the buffer not on show and flips at the next vertical blank; the
    // module draws into the buffer on show, and the menu paints over the text in it once
    // it is the other one.
    {"TwoBuffersMenuFirst", 2, 13, "t-"},
    // The module draws first, into the buffer that has just gone on show; the menu then
    // paints the other one.
    {"TwoBuffersModuleFirst", 2, 15, "t-"},
    // The menu repaints the one buffer, then the module draws over it: on screen always.
    {"OneBufferMenuFirst", 1, 13, "t-"},
    // The module draws, then the menu repaints over it: never on screen half a frame in.
    {"OneBufferModuleFirst", 1, 15, "--"},
};

class PluginPathScreen : public PluginPath, public ::testing::WithParamInterface<ScreenCase> {};

// The frames of the load banner, consecutive, as the recorder saw them half a frame after
// each vertical blank, when the menu and the module have drawn. Each of the module's passes
// asks for the buffer on show and draws its text there.
TEST_P(PluginPathScreen, TheFramesThatShowTheText) {
  const ScreenCase& c = GetParam();
  TempCard card;
  const std::string settings = "buffers " + std::to_string(c.buffers) + "\npriority " +
                               std::to_string(c.priority) + "\nframes 400\n";
  const LoaderResults results = run_host(card, settings, {180}, 7200);
  ASSERT_EQ(results.status, 0) << results.text;
  const auto frames = recorded_frames(card);
  ASSERT_EQ(frames.size(), 400u);

  static const int banner_pixels = count(run_on_our_handheld({}, {60}).shots[0]);
  const int from = results.start_frame + kStartDelayFrames + kBannerFirst;
  const int to = results.start_frame + kStartDelayFrames + kBannerLast;
  int differing = 0, first_differing = -1, not_flipped = 0;
  std::set<int> text_counts;
  for (int h = from; h <= to; h++) {
    const RecordedFrame& f = frames.at(h);
    if (seen(f) != c.seen) {
      differing++;
      if (first_differing < 0) first_differing = h;
    }
    if (c.buffers == 2 && h > from && f.shown == frames.at(h - 1).shown) not_flipped++;
    for (int pixels : f.white) {
      if (pixels > 0) text_counts.insert(pixels);
    }
  }
  EXPECT_EQ(differing, 0) << "frames " << from << "-" << to
                          << " differ from the pattern, the first " << first_differing << ": "
                          << (first_differing < 0 ? "" : seen(frames.at(first_differing)));
  EXPECT_EQ(not_flipped, 0) << "the menu flips in every frame";
  for (int pixels : text_counts) {
    EXPECT_EQ(pixels, banner_pixels) << "the text in a buffer is the banner";
  }
  // The module runs its frame loop beside the menu all along: the press after the frames
  // looked at switches.
  EXPECT_EQ(switch_folders(card),
            (std::vector<std::string>{"X/", "X/two.sav", "X1/", "X1/one.sav"}));
}

INSTANTIATE_TEST_SUITE_P(Menus, PluginPathScreen, ::testing::ValuesIn(kScreenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 600 frames in a row with a message up, beside the menu that flips between two buffers,
// drawing first or after the module: the banner's first 100, a switch and its status
// message for 200, a second switch and its 200, and the banner's last 100. Each switch
// reads the list twice, 10 ms an open on PPSSPP, and asks for the state of four folders,
// so its pass ends after the recorder has looked in its own frame and runs past the next
// vertical blank: the two frames that go by meanwhile show the buffer without the text,
// since the module is busy with the Memory Stick and draws nothing (a switch that wraps
// to the top reads the list three times and takes longer still). Every other frame shows
// it. Three entries, so that neither switch wraps.
TEST_F(PluginPath, TwoBufferMenuShowsTheTextInAllButTheSwitchesFrames) {
  for (int priority : {13, 15}) {
    SCOPED_TRACE("the menu at priority " + std::to_string(priority));
    TempCard card;
    const LoaderResults results =
        run_host(card, "buffers 2\npriority " + std::to_string(priority) + "\nframes 840\n",
                 {100, 300}, 14600, 3);
    ASSERT_EQ(results.status, 0) << results.text;
    const auto frames = recorded_frames(card);
    ASSERT_EQ(frames.size(), 840u);
    // From the first frame that shows the text: the module's first pass begins when its
    // start delay ends, at no particular point of a frame.
    const auto first = std::ranges::find_if(frames, [](const RecordedFrame& f) {
      return (f.shown == 0 || f.shown == 1) && f.white[f.shown] > 0;
    });
    ASSERT_NE(first, frames.end()) << "no frame shows the text";
    const int from = static_cast<int>(first - frames.begin());
    EXPECT_NEAR(from, results.start_frame + kStartDelayFrames, 2);
    ASSERT_LE(from + 600, static_cast<int>(frames.size()));
    int with_text = 0, in_other_buffer = 0, flips = 0, outside_a_switch = 0;
    std::string without_text;
    for (int h = from; h < from + 600; h++) {
      const RecordedFrame& f = frames.at(h);
      ASSERT_TRUE(f.shown == 0 || f.shown == 1) << "frame " << h;
      if (f.white[f.shown] > 0) {
        with_text++;
      } else {
        without_text.append(" ").append(std::to_string(h - from));
        // The presses come 100 and 300 frames after the first with the text, give or
        // take the frame in which the module samples them.
        const int after = h - from;
        if (!((after >= 98 && after <= 102) || (after >= 298 && after <= 302))) {
          outside_a_switch++;
        }
      }
      if (f.white[1 - f.shown] > 0) in_other_buffer++;
      if (h > from && f.shown != frames.at(h - 1).shown) flips++;
    }
    EXPECT_GE(with_text, 596) << "frames without the text, counted from the first with it:"
                              << without_text;
    EXPECT_EQ(outside_a_switch, 0)
        << "frames without the text, counted from the first with it:" << without_text;
    EXPECT_EQ(in_other_buffer, 0);
    EXPECT_EQ(flips, 599) << "the menu flips in every frame";
    // Both presses switched, to X2 and then to X3.
    EXPECT_EQ(switch_folders(card), (std::vector<std::string>{"X/", "X/three.sav", "X1/",
                                                              "X1/one.sav", "X2/", "X2/two.sav"}));
    EXPECT_EQ(card.log(), "");
  }
}

}  // namespace
}  // namespace pathrotator::testing
