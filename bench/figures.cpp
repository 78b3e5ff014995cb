#include "figures.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <stdexcept>

#include "card_snapshot.h"
#include "check/check_report.h"
#include "module_file.h"
#include "native/native_runner.h"
#include "observer/observer.h"
#include "runners.h"
#include "runtime/frame_loop.h"
#include "switching/switch_list.h"

namespace pathrotator::figures {

namespace {

namespace fs = std::filesystem;
using Counters = sim::Firmware::Counters;

// A word the overlay never stores: it stores only opaque white, with 0 in the top byte.
constexpr uint32_t kSentinel = 0x5a5a5a5a;
constexpr int kTextX = MESSAGE_X;
constexpr int kTextY = MESSAGE_Y;

Counters difference(const Counters& after, const Counters& before) {
  Counters d;
  d.dopen = after.dopen - before.dopen;
  d.dclose = after.dclose - before.dclose;
  d.getstat = after.getstat - before.getstat;
  d.getstat_folders = after.getstat_folders - before.getstat_folders;
  d.open = after.open - before.open;
  d.read = after.read - before.read;
  d.write = after.write - before.write;
  d.seek = after.seek - before.seek;
  d.close = after.close - before.close;
  d.rename = after.rename - before.rename;
  d.ctrl = after.ctrl - before.ctrl;
  d.vblank = after.vblank - before.vblank;
  d.delay = after.delay - before.delay;
  return d;
}

// The growth of the emulator's figures; the stack figures are taken as they stand.
sim::MachineStats difference(const sim::MachineStats& after, const sim::MachineStats& before) {
  sim::MachineStats d = after;
  d.instructions -= before.instructions;
  d.idle_frames -= before.idle_frames;
  d.idle_instructions -= before.idle_instructions;
  d.drawing_frames -= before.drawing_frames;
  d.drawing_instructions -= before.drawing_instructions;
  d.drawn_characters -= before.drawn_characters;
  d.draws -= before.draws;
  d.switches -= before.switches;
  d.switch_instructions -= before.switch_instructions;
  d.examined_entries -= before.examined_entries;
  d.fb_reads -= before.fb_reads;
  d.fb_writes -= before.fb_writes;
  return d;
}

sim::HandheldOptions options(const sim::ScratchFolder& card, const fs::path& module) {
  sim::HandheldOptions options;
  options.ms0 = card.root();
  options.module = module;
  options.runner = sim::runner_for(options.module);
  return options;
}

sim::NativeRunner& native_runner(sim::ObservedHandheld& handheld) {
  auto* native = dynamic_cast<sim::NativeRunner*>(&handheld.runner());
  if (native == nullptr) throw std::runtime_error("direct calls need the native module");
  return *native;
}

// T is the symbol's type without the pointer, a function type such as int() or, for the font
// table, const uint8_t. It must match the declaration in the module.
template <typename T>
T* module_function(sim::NativeRunner& runner, const char* name) {
  T* function = runner.function<T>(name);
  if (function == nullptr) throw std::runtime_error(std::string("the module has no ") + name);
  return function;
}

// The format takes exactly one int. The longest text made here, a parked path of 47 bytes, fits
// the buffer with its terminator.
std::string numbered(const char* format, int index) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, index);
  return buffer;
}

}  // namespace

fs::path native_module() { return PATHROTATOR_NATIVE_MODULE_PATH; }

void lay_out(const sim::ScratchFolder& card, const Layout& layout) {
  const std::string_view list = SWITCH_LIST_PATH;
  card.file(list.substr(list.find(":/") + 2), layout.list);
  for (const std::string& folder : layout.folders) card.folder(folder);
}

std::optional<fs::path> prx_module() {
  const fs::path prx = PATHROTATOR_PRX_MODULE_PATH;
  if (!PATHROTATOR_BUILDS_PRX || !sim::can_run_prx() || !fs::is_regular_file(prx)) {
    return std::nullopt;
  }
  return prx;
}

std::string rotation_parked(int index) {
  return numbered("ms0:/PSP/GAME_PARKED_FOR_ROTATION_SLOT_%08d", index);
}

// Only the last entry is parkable at first, since its parked folder alone is missing. With 10
// entries, parking tests 10 active and 10 parked paths, of which 19 exist, and returns 9.
// activate_entry(10) has nothing to examine and gives -1. activate_entry(0) finds PSP/GAME gone
// and tests one parked path, which exists.
Layout rotation(int entries) {
  Layout layout;
  layout.name = "rotation";
  layout.entries = entries;
  layout.folders.push_back("PSP/GAME");
  for (int i = 0; i < entries; i++) {
    const std::string parked = rotation_parked(i);
    layout.list += "ms0:/PSP/GAME;" + parked + "\n";
    if (i < entries - 1) layout.folders.push_back(parked.substr(5));
  }
  // Every entry has its folder at or off the active path, so all are candidates for
  // parking; the last is parked, nothing follows it, and the first comes in.
  layout.calls = {
      {-1, entries - 1, {entries, entries, 2 * entries - 1}},
      {entries, -1, {0, 0, 0}},
      {0, 0, {1, 1, 1}},
  };
  return layout;
}

// With 10 entries k is 5: entries 0 to 4 have no folder, entry 5 only its active one, entries 6 to
// 9 both. Parking examines 6 active paths and tests one parked path. Activation from 6 meets 4
// taken active paths and gives -1. From the top, 6 active paths are free, so 6 parked ones are
// tested too and the one just parked is found. The planned result there is 0, although entry 5
// comes in.
Layout lone_parkable(int entries) {
  const int k = entries / 2;
  Layout layout;
  layout.name = "lone parkable";
  layout.entries = entries;
  for (int i = 0; i < entries; i++) {
    const std::string active = numbered("PSP/SLOT%d", i);
    layout.list += "ms0:/" + active + ";ms0:/" + active + "_OFF\n";
    if (i == k) layout.folders.push_back(active);
    if (i > k) {
      layout.folders.push_back(active);
      layout.folders.push_back(active + "_OFF");
    }
  }
  // Parking passes k absent entries; activation below k finds every active path taken,
  // and from the top every entry up to k is a candidate.
  layout.calls = {
      {-1, k, {k + 1, 1, 1}},
      {k + 1, -1, {entries - k - 1, 0, entries - k - 1}},
      {0, 0, {k + 1, k + 1, 1}},
  };
  return layout;
}

std::vector<CallCount> count_switch_calls(const Layout& layout) {
  sim::ScratchFolder card;
  lay_out(card, layout);
  sim::ObservedHandheld handheld(options(card, native_module()));
  handheld.boot();
  sim::NativeRunner& runner = native_runner(handheld);
  auto* park = module_function<int()>(runner, "park_entry");
  auto* activate = module_function<int(int)>(runner, "activate_entry");

  std::vector<CallCount> counts;
  auto call = [&](int first) {
    CallCount count;
    if (counts.size() < layout.calls.size()) count.planned = layout.calls[counts.size()];
    const Counters before = handheld.firmware().counters();
    count.result = first < 0 ? park() : activate(first);
    count.used = difference(handheld.firmware().counters(), before);
    count.open_directories = handheld.card().open_directories();
    count.open_files = handheld.card().open_files();
    counts.push_back(count);
    return count.result;
  };
  // As the frame loop composes a switch.
  const int parked = call(-1);
  if (parked == -2 || parked == -3) return counts;
  if (call(parked + 1) == -1) call(0);
  return counts;
}

SwitchFrameCount count_switch_frame(const Layout& layout, const fs::path& module) {
  sim::ScratchFolder card;
  lay_out(card, layout);
  sim::ObservedHandheld handheld(options(card, module));
  handheld.step();

  const Counters before = handheld.firmware().counters();
  const std::optional<sim::MachineStats> stats_before = handheld.runner().stats();
  handheld.set_buttons(CHORD_MASK);
  handheld.step();

  SwitchFrameCount count;
  count.used = difference(handheld.firmware().counters(), before);
  if (auto stats = handheld.runner().stats(); stats && stats_before) {
    count.machine = difference(*stats, *stats_before);
  }
  return count;
}

namespace {

// The module's font table, from a load of the native module.
const uint8_t* module_font(sim::ObservedHandheld& handheld) {
  return module_function<const uint8_t>(native_runner(handheld), "overlay_font");
}

// A glyph takes eight bytes, one per row, of which seven are counted. The mask keeps the index
// below 128: 'W' is 87, so its rows are bytes 696 to 702. A characters of 0 or less gives 0.
uint64_t set_bits_in(const uint8_t* font, std::string_view text, int characters) {
  uint64_t bits = 0;
  for (int i = 0; i < characters && i < static_cast<int>(text.size()); i++) {
    const int glyph = static_cast<uint8_t>(text[i]) & 0x7f;
    for (int row = 0; row < 7; row++) bits += std::popcount(font[glyph * 8 + row]);
  }
  return bits;
}

}  // namespace

namespace {

// The module's answers to check, as pathrotator-sim check gives them: the list read by
// the module's own functions on one handheld, the presses on another.
class Oracle final : public check::ModuleOracle {
 public:
  Oracle(sim::ObservedHandheld& reader, sim::ObservedHandheld& presses)
      : reader_(reader), presses_(presses) {}
  std::vector<check::ModuleEntry> read_list() override {
    return tools::module_list_entries(reader_);
  }
  check::PressRun press(int frame) override { return check::press_chord(presses_, frame); }
  sim::Card& pressed_card() override { return presses_.card(); }

 private:
  sim::ObservedHandheld& reader_;
  sim::ObservedHandheld& presses_;
};

}  // namespace

CheckCount count_check(int lines) {
  sim::ScratchFolder card;
  lay_out(card, rotation(lines));
  const auto handheld = [&] {
    sim::HandheldOptions options;
    options.storage = tools::snapshot_card(card.root(), std::nullopt);
    options.module = native_module();
    options.runner = sim::runner_for(options.module);
    auto out = std::make_unique<sim::ObservedHandheld>(std::move(options));
    out->boot();
    return out;
  };
  const auto reader = handheld();
  const auto presses = handheld();
  Oracle oracle(*reader, *presses);
  const uint64_t getstat = presses->firmware().counters().getstat;
  const check::Report report =
      check::make_report(reader->card(), SWITCH_LIST_PATH, SWITCH_LIST_PATH, oracle, {});
  CheckCount count;
  count.lines = lines;
  count.presses = report.figures.presses;
  count.state_lookups = report.figures.state_lookups;
  count.state_comparisons = report.figures.state_comparisons;
  count.compared_paths = report.figures.compared_paths;
  count.paths_read = report.figures.paths_read;
  count.stored_paths = report.figures.stored_paths;
  count.module_getstat = presses->firmware().counters().getstat - getstat;
  count.healthy = report.healthy;
  return count;
}

uint64_t set_glyph_bits(std::string_view text, int characters) {
  sim::ScratchFolder card;
  sim::ObservedHandheld handheld(options(card, native_module()));
  handheld.boot();
  return set_bits_in(module_font(handheld), text, characters);
}

DrawCount count_draw(std::string_view text) {
  sim::ScratchFolder card;
  sim::ObservedHandheld handheld(options(card, native_module()));
  handheld.boot();
  sim::NativeRunner& runner = native_runner(handheld);
  auto* setup = module_function<int32_t()>(runner, "overlay_setup");
  auto* draw = module_function<int32_t(int32_t, int32_t, const char*)>(runner, "overlay_draw_text");
  if (setup() != 0) throw std::runtime_error("overlay_setup found no usable frame buffer");

  // All of video memory is painted, not just the frame buffer, so stray writes on either side of
  // it show too. A word counts once, however often it is written.
  std::vector<uint32_t>& memory = handheld.display().video_memory();
  std::fill(memory.begin(), memory.end(), kSentinel);
  const std::string owned(text);
  DrawCount count;
  count.text = owned;
  count.drawn = draw(kTextX, kTextY, owned.c_str());
  count.set_bits = set_bits_in(module_font(handheld), text, count.drawn);

  const uint32_t* base = handheld.display().frame_buffer();
  const int64_t line_width = handheld.display().settings().line_width;
  for (size_t word = 0; word < memory.size(); word++) {
    if (memory[word] == kSentinel) continue;
    count.changed++;
    // Turns the index into a position from the frame buffer's first word, then into line and
    // column from the text's corner. With a line width of 512 and the text at (10, 10), offset
    // 5130 gives x 0 and y 0. Cells are 8 words wide, so 60 drawn characters cover x 0 to 479.
    const int64_t offset = static_cast<int64_t>(word) - (base - memory.data());
    const int64_t y = offset / line_width - kTextY;
    const int64_t x = offset % line_width - kTextX;
    if (offset < 0 || y < 0 || y > 6 || x < 0 || x >= 8 * int64_t{count.drawn}) {
      count.changed_outside_cells++;
    }
  }
  return count;
}

namespace {

// The emulator's figures after each stretch of one run of rotation(entries).
struct MachineRun {
  // Running totals; a stretch's cost is its snapshot minus the one before.
  sim::MachineStats first_frame, banner, idle, switched, released, drawing;
  std::string status;
};

MachineRun run_machine(const fs::path& prx, int entries) {
  sim::ScratchFolder card;
  lay_out(card, rotation(entries));
  sim::ObservedHandheld handheld(options(card, prx));
  auto stats = [&handheld] { return *handheld.runner().stats(); };
  auto run = [&handheld](int frames) {
    for (int i = 0; i < frames; i++) handheld.step();
  };
  MachineRun figures;
  // Frame 0 holds the start delay and the overlay's setup; the load banner shows in
  // frames 0-199.
  run(1);
  figures.first_frame = stats();
  run(199);
  figures.banner = stats();
  run(60);
  figures.idle = stats();
  handheld.set_buttons(CHORD_MASK);
  // The status message of the folder brought in: the text the frames after it draw.
  for (const sim::Event& event : handheld.step()) {
    if (event.kind == sim::Event::Kind::kRename && event.ok) {
      figures.status = SWITCH_STATUS_PREFIX + event.from;
    }
  }
  figures.switched = stats();
  handheld.set_buttons(0);
  run(1);
  figures.released = stats();
  run(100);
  figures.drawing = stats();
  return figures;
}

double per(uint64_t amount, uint64_t count) {
  return count == 0 ? 0.0 : static_cast<double>(amount) / static_cast<double>(count);
}

}  // namespace

std::optional<MachineFigures> measure_machine(int long_entries) {
  const std::optional<fs::path> prx = prx_module();
  if (!prx) return std::nullopt;
  const MachineRun small = run_machine(*prx, 10);
  const MachineRun large = run_machine(*prx, long_entries);

  const sim::MachineStats banner = difference(small.banner, small.first_frame);
  const sim::MachineStats idle = difference(small.idle, small.banner);
  const sim::MachineStats drawing = difference(small.drawing, small.released);
  const sim::MachineStats small_switch = difference(small.switched, small.idle);
  const sim::MachineStats large_switch = difference(large.switched, large.idle);

  MachineFigures figures;
  figures.idle_frame_instructions = per(idle.idle_instructions, idle.idle_frames);
  figures.drawing_frame_instructions = per(drawing.drawing_instructions, drawing.drawing_frames);
  figures.drawing_frame_characters =
      static_cast<int>(per(drawing.drawn_characters, drawing.drawing_frames));
  const double banner_frame = per(banner.drawing_instructions, banner.drawing_frames);
  const double banner_characters = per(banner.drawn_characters, banner.drawing_frames);
  // The slope between two text lengths, in which the fixed cost of a drawing frame cancels out:
  // for 34 and 60 characters the extra instructions are divided by 26. Equal lengths leave the
  // figure at 0.
  if (figures.drawing_frame_characters != banner_characters) {
    figures.instructions_per_character = (figures.drawing_frame_instructions - banner_frame) /
                                         (figures.drawing_frame_characters - banner_characters);
  }
  // The same slope over list length: by the layout's plan a switch examines entries + 1, so 10 and
  // 1,000 entries differ by 990. Converting before subtracting keeps unsigned counts from
  // wrapping.
  if (large_switch.examined_entries != small_switch.examined_entries) {
    figures.instructions_per_entry = (static_cast<double>(large_switch.switch_instructions) -
                                      static_cast<double>(small_switch.switch_instructions)) /
                                     (static_cast<double>(large_switch.examined_entries) -
                                      static_cast<double>(small_switch.examined_entries));
  }
  figures.idle_frame_share = figures.idle_frame_instructions / kCyclesPerFrame;
  figures.drawing_frame_share = figures.drawing_frame_instructions / kCyclesPerFrame;
  figures.drawing_frames = drawing.drawing_frames;
  figures.drawing_fb_reads = drawing.fb_reads;
  figures.drawing_fb_writes = drawing.fb_writes;
  // These are the bits of one frame's message, whereas the reads and writes above are totals over
  // all the drawing frames.
  figures.drawing_frame_set_bits = set_glyph_bits(small.status, figures.drawing_frame_characters);
  figures.worker_stack_used =
      std::max(small.drawing.worker_stack_used, large.drawing.worker_stack_used);
  figures.worker_stack_size = small.drawing.worker_stack_size;
  return figures;
}

}  // namespace pathrotator::figures
