// pathrotator-figures: prints the module's counted figures next to their limits, as
// Markdown tables. The figures are counts, so every run prints the same.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "figures.h"
#include "runtime/frame_loop.h"
#include "switching/switch_list.h"

namespace pathrotator::figures {
namespace {

const int kSizes[] = {10, 100, 1000};

// A negative first stands for park_entry; otherwise the planned starting entry is shown, so 10
// gives "activate_entry(10)".
std::string call_name(const CallCount& count) {
  return count.planned.first < 0 ? "park_entry()"
                                 : "activate_entry(" + std::to_string(count.planned.first) + ")";
}

// The bold makes a miss stand out in rendered Markdown. A miss shows only in the table: the exit
// status reports exceptions, not figures that differ from the plan.
const char* verdict(bool within) { return within ? "yes" : "**NO**"; }

void print_switch_calls() {
  std::printf(
      "### Firmware calls per switching call (native module)\n\n"
      "Least: one stat per entry examined, a second only for a candidate; the list "
      "opened and closed once per call; no directory opened.\n\n"
      "| layout | entries | call | result | examined | candidates | getstat | getstat per "
      "examined | folders found | dopen | open | close | read | rename | at the least |\n"
      "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  for (Layout (*make)(int) : {&rotation, &lone_parkable}) {
    for (int entries : kSizes) {
      const Layout layout = make(entries);
      for (const CallCount& count : count_switch_calls(layout)) {
        const CallLeast& least = count.planned.least;
        const bool within = count.result == count.planned.result &&
                            count.used.getstat == uint64_t(least.examined + least.candidates) &&
                            count.used.getstat_folders == uint64_t(least.present) &&
                            count.used.dopen + count.used.dclose == 0 && count.used.open == 1 &&
                            count.used.close == 1 && count.open_directories == 0 &&
                            count.open_files == 0;
        char per_entry[32] = "-";
        if (least.examined > 0) {
          std::snprintf(per_entry, sizeof per_entry, "%.3f",
                        static_cast<double>(count.used.getstat) / least.examined);
        }
        std::printf(
            "| %s | %d | %s | %d | %d | %d | %llu | %s | %llu | %llu | %llu | %llu | "
            "%llu | %llu | %s |\n",
            layout.name.c_str(), entries, call_name(count).c_str(), count.result, least.examined,
            least.candidates, static_cast<unsigned long long>(count.used.getstat), per_entry,
            static_cast<unsigned long long>(count.used.getstat_folders),
            static_cast<unsigned long long>(count.used.dopen),
            static_cast<unsigned long long>(count.used.open),
            static_cast<unsigned long long>(count.used.close),
            static_cast<unsigned long long>(count.used.read),
            static_cast<unsigned long long>(count.used.rename), verdict(within));
      }
    }
  }
  std::printf("\n");
}

void print_switch_frames(const char* title, const std::filesystem::path& module) {
  std::printf(
      "### The chord's frame: one whole switch (%s)\n\n"
      "| layout | entries | examined | least getstat | getstat | folders found | open | close | "
      "read | rename | at the least |\n"
      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n",
      title);
  for (Layout (*make)(int) : {&rotation, &lone_parkable}) {
    for (int entries : kSizes) {
      const Layout layout = make(entries);
      int examined = 0;
      uint64_t least = 0;
      uint64_t present = 0;
      for (const PlannedCall& call : layout.calls) {
        examined += call.least.examined;
        least += call.least.examined + call.least.candidates;
        present += call.least.present;
      }
      const SwitchFrameCount count = count_switch_frame(layout, module);
      const bool within = count.used.getstat == least && count.used.getstat_folders == present &&
                          count.used.dopen + count.used.dclose == 0 &&
                          count.used.open == layout.calls.size() &&
                          count.used.close == layout.calls.size();
      std::printf("| %s | %d | %d | %llu | %llu | %llu | %llu | %llu | %llu | %llu | %s |\n",
                  layout.name.c_str(), entries, examined, static_cast<unsigned long long>(least),
                  static_cast<unsigned long long>(count.used.getstat),
                  static_cast<unsigned long long>(count.used.getstat_folders),
                  static_cast<unsigned long long>(count.used.open),
                  static_cast<unsigned long long>(count.used.close),
                  static_cast<unsigned long long>(count.used.read),
                  static_cast<unsigned long long>(count.used.rename), verdict(within));
    }
  }
  std::printf("\n");
}

void print_draws() {
  std::printf(
      "### Frame-buffer writes per drawn text (native module)\n\n"
      "Limit: one write per set glyph bit in rows 0-6, none elsewhere. Counted as the words "
      "of video memory that the call changed from a word the overlay never writes.\n\n"
      "| text | bytes | drawn | set bits (limit) | writes | outside rows 0-6 of the cells | "
      "at the limit |\n"
      "|---|---:|---:|---:|---:|---:|---|\n");
  // The prefix is 13 bytes and the parked path 47, which makes 60. The 70 W's are held only to the
  // glyphs that the call reports as drawn. The ';' and 'g' have set bits in row 7, which must stay
  // unwritten. The empty text must change no word at all.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"status message, 60 characters", SWITCH_STATUS_PREFIX + rotation_parked(0)},
      {"error message", ERROR_MESSAGE},
      {"load banner", LOAD_BANNER},
      {"70 characters", std::string(70, 'W')},
      {"';' and 'g' (set bits in row 7)", ";g;g;g"},
      {"empty", ""},
  };
  for (const auto& [name, text] : texts) {
    const DrawCount count = count_draw(text);
    // Both tests are needed: a pixel missing inside a cell and a stray one outside would leave the
    // total equal to the limit.
    const bool within = count.changed == count.set_bits && count.changed_outside_cells == 0;
    std::printf("| %s | %zu | %d | %llu | %llu | %llu | %s |\n", name.c_str(), text.size(),
                count.drawn, static_cast<unsigned long long>(count.set_bits),
                static_cast<unsigned long long>(count.changed),
                static_cast<unsigned long long>(count.changed_outside_cells), verdict(within));
  }
  std::printf("\n");
}

// Without a PRX to run it prints a note and returns normally, so the program can still succeed.
void print_machine() {
  std::printf("### The emulated handheld (pathrotator.prx)\n\n");
  const std::optional<MachineFigures> machine = measure_machine();
  if (!machine) {
    std::printf("Not measured: this build cannot run pathrotator.prx.\n\n");
    return;
  }
  const MachineFigures& m = *machine;
  std::printf("| figure | value | limit |\n|---|---:|---|\n");
  std::printf("| instructions per idle frame | %.0f | |\n", m.idle_frame_instructions);
  std::printf("| instructions per drawing frame (%d characters) | %.0f | |\n",
              m.drawing_frame_characters, m.drawing_frame_instructions);
  std::printf(
      "| instructions per drawn character (34-character banner to 60-character message) | %.1f | "
      "|\n",
      m.instructions_per_character);
  std::printf("| instructions per examined entry (switch over 10 entries to 1,000) | %.1f | |\n",
              m.instructions_per_entry);
  // The shares are fractions of 5.55 million cycles, printed as percentages: 55,500 instructions
  // are 0.01 of a frame and show as 1 percent.
  std::printf("| share of a frame at 333 MHz, idle | %.5f%% | |\n", 100 * m.idle_frame_share);
  std::printf("| share of a frame at 333 MHz, drawing | %.4f%% | |\n", 100 * m.drawing_frame_share);
  std::printf("| frame-buffer reads in %llu drawing frames | %llu | 0 |\n",
              static_cast<unsigned long long>(m.drawing_frames),
              static_cast<unsigned long long>(m.drawing_fb_reads));
  // The set bits are those of one frame's message, so they are multiplied by the number of frames
  // to match the total of writes.
  std::printf("| frame-buffer writes in %llu drawing frames | %llu | %llu (set bits) |\n",
              static_cast<unsigned long long>(m.drawing_frames),
              static_cast<unsigned long long>(m.drawing_fb_writes),
              static_cast<unsigned long long>(m.drawing_frame_set_bits * m.drawing_frames));
  std::printf("| worker stack used, bytes | %llu | %llu |\n",
              static_cast<unsigned long long>(m.worker_stack_used),
              static_cast<unsigned long long>(m.worker_stack_size));
  std::printf("\n");
}

void print_check() {
  std::printf(
      "### check's prediction of a whole rotation (native module)\n\n"
      "rotation(N): N presses before the card's holdings repeat. Limits: one lookup of earlier "
      "states by hash a press; a path-by-path comparison only where the hashes match, so one "
      "in all (the repeat); paths read and stored in proportion to the lines. The module's "
      "own folder looks (stats) grow as N^2: a bound that check's work cannot beat and must not "
      "pass.\n\n"
      "| lines | presses | state lookups per press | state comparisons | paths compared | paths "
      "read per press | stored paths | stored paths per line | module's stats | its stats per "
      "press | within |\n"
      "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  for (int lines : {300, 3000}) {
    const CheckCount c = count_check(lines);
    const double presses = static_cast<double>(std::max<uint64_t>(c.presses, 1));
    const bool within = c.healthy && c.state_lookups == c.presses && c.state_comparisons <= 1 &&
                        c.stored_paths <= check_stored_paths_limit(lines) &&
                        c.paths_read <= check_paths_read_limit(lines, c.presses);
    std::printf("| %d | %llu | %.2f | %llu | %llu | %.2f | %llu | %.2f | %llu | %.0f | %s |\n",
                lines, static_cast<unsigned long long>(c.presses),
                static_cast<double>(c.state_lookups) / presses,
                static_cast<unsigned long long>(c.state_comparisons),
                static_cast<unsigned long long>(c.compared_paths),
                static_cast<double>(c.paths_read) / presses,
                static_cast<unsigned long long>(c.stored_paths),
                static_cast<double>(c.stored_paths) / lines,
                static_cast<unsigned long long>(c.module_getstat),
                static_cast<double>(c.module_getstat) / presses, verdict(within));
  }
  std::printf("\n");
}

}  // namespace
}  // namespace pathrotator::figures

int main() {
  using namespace pathrotator::figures;
  bool failed = false;
  // A section that cannot be measured says why, and the others still print.
  auto section = [&failed](auto&& print) {
    try {
      print();
    } catch (const std::exception& error) {
      std::printf("\nNot measured: %s\n\n", error.what());
      std::fprintf(stderr, "pathrotator-figures: %s\n", error.what());
      failed = true;
    }
  };
  section(print_switch_calls);
  section([] { print_switch_frames("native module", native_module()); });
  if (const auto prx = prx_module()) {
    section([&prx] { print_switch_frames("pathrotator.prx on the emulated processor", *prx); });
  }
  section(print_draws);
  section(print_machine);
  section(print_check);
  return failed ? 1 : 0;
}
