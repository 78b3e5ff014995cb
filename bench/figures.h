// The module's counted figures: firmware calls per switch, frame-buffer accesses per
// drawn text and, on the emulated processor, instructions per frame, character and
// entry. Every figure is counted, never timed, so each run gives the same numbers; the
// tests in tests/figures hold them to their limits and pathrotator-figures prints them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/scratch_folder.h"
#include "handheld/firmware.h"
#include "observer/events.h"

namespace pathrotator::figures {

// The module's shared object, built beside the tools.
std::filesystem::path native_module();
// pathrotator.prx, when this build makes it and can run it on the emulated processor.
std::optional<std::filesystem::path> prx_module();

// The least one switching call allows, for the card as it stands when the call begins.
struct CallLeast {
  int examined = 0;    // entries whose active path is tested
  int candidates = 0;  // of those, entries whose parked path must be tested as well
  int present = 0;     // of the paths tested, those that exist
};

// One call of a switch: park_entry (first < 0) or activate_entry(first), with the
// result it must give and the least it may cost.
struct PlannedCall {
  int first = -1;
  int result = 0;
  CallLeast least;
};

// A switch list and the folders it names, and the calls that one press of the chord
// makes on it.
struct Layout {
  std::string name;
  int entries = 0;
  std::string list;
  std::vector<std::string> folders;  // card-relative, such as "PSP/GAME"
  std::vector<PlannedCall> calls;
};

// `entries` entries that take turns at "ms0:/PSP/GAME", the last one in: parking tests
// both paths of every entry and activation wraps to the top. Each parked path is 47
// bytes, so the status message after the switch is 60 characters.
Layout rotation(int entries);
// `entries` entries with paths of their own, of which only the middle one is parkable;
// the entries above it name nothing that exists and those below it are not activatable.
Layout lone_parkable(int entries);

// Writes the layout's switch list and makes its folders on `card`.
void lay_out(const sim::ScratchFolder& card, const Layout& layout);

// The parked path of entry `index` of rotation(): 47 bytes.
std::string rotation_parked(int index);

// What one call cost, counted by the simulated firmware and card.
struct CallCount {
  PlannedCall planned;
  int result = 0;
  sim::Firmware::Counters used;
  int open_directories = 0;  // handles left open when the call returned
  int open_files = 0;
};

// Runs the switch's calls one by one, straight into the native module, on a fresh card
// laid out as `layout`. Throws std::runtime_error when the module cannot be loaded.
std::vector<CallCount> count_switch_calls(const Layout& layout);

// What the frame in which the chord is pressed cost, on `module` (the native module or the
// PRX): the whole switch and the frame's drawing.
struct SwitchFrameCount {
  sim::Firmware::Counters used;
  std::optional<sim::MachineStats> machine;  // the frame's share of the emulator's figures
};
SwitchFrameCount count_switch_frame(const Layout& layout, const std::filesystem::path& module);

// What check's prediction of a whole rotation kept and compared, over rotation(lines) on
// the native module: its own figures, and the module's directory opens beside them, the
// least that the presses cost.
struct CheckCount {
  int lines = 0;
  uint64_t presses = 0;
  uint64_t state_lookups = 0;      // earlier states looked up by a new state's hash
  uint64_t state_comparisons = 0;  // earlier states compared with a new one path by path
  uint64_t compared_paths = 0;
  uint64_t paths_read = 0;      // the list's paths read off the card, the first state's too
  uint64_t stored_paths = 0;    // paths the prediction held at its end
  uint64_t module_getstat = 0;  // the module's folder looks (stats) over all the presses
  bool healthy = false;
};
CheckCount count_check(int lines);
// The limits of a prediction over rotation(lines): the paths it may hold at its end, and
// read off the card over `presses`: a fixed number for each line and each press.
inline uint64_t check_stored_paths_limit(int lines) { return 24 * static_cast<uint64_t>(lines); }
inline uint64_t check_paths_read_limit(int lines, uint64_t presses) {
  return static_cast<uint64_t>(lines) + 1 + 4 * presses;
}

// Set bits in rows 0-6 of the glyphs that `text` draws: the least number of pixel
// writes, in the module's own font. `characters` is how many of the text's bytes are drawn.
uint64_t set_glyph_bits(std::string_view text, int characters);

// One text drawn by overlay_draw_text at (10, 10) on a frame buffer painted with a word
// the overlay never writes.
struct DrawCount {
  std::string text;
  int drawn = 0;                       // the call's result
  uint64_t set_bits = 0;               // the limit on writes
  uint64_t changed = 0;                // words of video memory the call changed: its writes
  uint64_t changed_outside_cells = 0;  // of those, words outside rows 0-6 of the drawn cells
};
DrawCount count_draw(std::string_view text);

// The emulated processor's figures, from pathrotator.prx on the simulated handheld.
struct MachineFigures {
  double idle_frame_instructions = 0;     // a frame with nothing to draw
  double drawing_frame_instructions = 0;  // a frame that draws the 60-character status message
  int drawing_frame_characters = 0;
  double instructions_per_character = 0;
  double instructions_per_entry = 0;  // per entry examined, between rotation(10) and a longer one
  double idle_frame_share = 0;        // of a frame's 5.55 million cycles at 333 MHz
  double drawing_frame_share = 0;
  // Over the drawing frames measured: the frame-buffer accesses, against the set bits of
  // the status message that each of them draws.
  uint64_t drawing_frames = 0;
  uint64_t drawing_fb_reads = 0;
  uint64_t drawing_fb_writes = 0;
  uint64_t drawing_frame_set_bits = 0;
  uint64_t worker_stack_used = 0;
  uint64_t worker_stack_size = 0;
};

// Cycles in one frame at 333 MHz (333 million over 60, rounded); an instruction is
// taken as one cycle.
inline constexpr double kCyclesPerFrame = 5.55e6;

// Runs rotation(10) and rotation(long_entries). Nothing when the PRX cannot run here.
std::optional<MachineFigures> measure_machine(int long_entries = 1000);

}  // namespace pathrotator::figures
