/*
 * Builds a small sample card in a fresh temporary folder, runs the module on it with scripted
 * presses and retells the run from its events. The folders and the switch list must be on disk
 * before run_module starts. What run_module prints is thrown away, as the text shown here is made
 * from its result. Card and screenshots stay on disk after a run that ends, and are removed when
 * it throws.
 */
#include "demo.h"

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "check/json_text.h"
#include "module_file.h"
#include "run.h"
#include "switching/switch_list.h"

namespace pathrotator::tools {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGames[] = {"ALPHA", "BRAVO", "CHARLIE"};
// In rising order, as the input script demands. The presses are 260 frames apart and kFrames
// leaves the same room after the last: 560 + 260 = 820.
constexpr int kPresses[] = {40, 300, 560};
constexpr int kFrames = 820;

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Which game sits at the active path now, by the marker file inside it.
std::string game_at(const fs::path& folder) {
  // A folder's rename carries the marker file along, so the file still names the game when the
  // folder has another name.
  for (const char* game : kGames) {
    if (fs::exists(folder / (std::string(game) + ".TXT"))) return game;
  }
  return fs::is_directory(folder) ? "(unknown)" : "(empty)";
}

}  // namespace

int run_demo(const fs::path& module, std::ostream& out) {
  require_module(module);
  std::string pattern = (fs::temp_directory_path() / "pathrotator-demo-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's in place, so `pattern` names the real folder
  // only after this call.
  if (mkdtemp(pattern.data()) == nullptr) {
    out << "cannot make a temporary folder\n";
    return 1;
  }
  const fs::path base = pattern;
  const fs::path ms0 = base / "ms0";
  const fs::path shots = base / "screenshots";
  fs::create_directories(shots);

  // ALPHA sits at the active path; BRAVO and CHARLIE wait under their parked names.
  write_file(ms0 / "PSP/GAME/ALPHA.TXT", "the ALPHA collection\n");
  write_file(ms0 / "PSP/GAME_BRAVO/BRAVO.TXT", "the BRAVO collection\n");
  write_file(ms0 / "PSP/GAME_CHARLIE/CHARLIE.TXT", "the CHARLIE collection\n");
  const std::string list =
      "ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\n"
      "ms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n"
      "ms0:/PSP/GAME;ms0:/PSP/GAME_CHARLIE\n";
  const std::string_view list_path = SWITCH_LIST_PATH;
  // The device part is cut off to get a relative path: in "ms0:/..." the ":/" is found at 3, so
  // the rest starts at 5.
  write_file(ms0 / list_path.substr(list_path.find(":/") + 2), list);

  out << "Sample Memory Stick: " << ms0.string() << "\n"
      << "Switch list " SWITCH_LIST_PATH ":\n";
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) out << "  " << line << "\n";
  out << "At ms0:/PSP/GAME now: " << game_at(ms0 / "PSP/GAME") << "\n\n";

  RunConfig config;
  config.ms0 = ms0;
  config.module = module;
  config.frames = kFrames;
  std::string script;
  for (int press : kPresses) {
    // Each press lasts one frame: 40 gives "40:R+RIGHT 41:- ", and the closing space parts it from
    // the next press.
    script += std::to_string(press) + ":R+RIGHT " + std::to_string(press + 1) + ":- ";
  }
  config.input.add(script, "the demo's presses");
  config.screenshots.push_back({0, shots / "banner.png"});
  for (int i = 0; i < 3; i++) {
    config.screenshots.push_back(
        {kPresses[i], shots / ("press-" + std::to_string(i + 1) + ".png")});
  }

  std::ostringstream ignored;
  RunResult result;
  try {
    result = run_module(config, ignored);
  } catch (...) {
    std::error_code error;
    // The overload with `error` does not throw for a failed removal, so the run's own exception is
    // the one passed on.
    fs::remove_all(base, error);
    throw;
  }

  out << "Frame 0: the load banner; screenshot " << (shots / "banner.png").string() << "\n";
  int press = 0;
  for (const sim::Event& event : result.events) {
    using Kind = sim::Event::Kind;
    // A switch event opens a new press, and the events after it are told under that number until
    // the next switch.
    if (event.kind == Kind::kSwitch) {
      press++;
      out << "\nPress " << press << " of R + Right, frame " << event.frame << ":\n";
    } else if (event.kind == Kind::kRename) {
      out << "  moved " << check::printable(event.from) << " -> " << check::printable(event.to)
          << (event.ok ? "" : " (FAILED)") << "\n";
    } else if (event.kind == Kind::kLog) {
      // Only a message from the frame of the press itself is quoted, since its screenshot is of
      // that frame. The test of `press > 0` must come first: at 0 the index would be -1.
      out << "  event log: " << check::printable(event.text) << "\n";
    } else if (event.kind == Kind::kMessage && press > 0 && event.frame == kPresses[press - 1]) {
      out << "  screen: \"" << check::printable(event.text) << "\"; screenshot "
          << (shots / ("press-" + std::to_string(press) + ".png")).string() << "\n";
    }
  }
  out << "\nAt ms0:/PSP/GAME now: " << game_at(ms0 / "PSP/GAME") << "\n"
      << "The card is in " << ms0.string() << "\n"
      << "The screenshots are in " << shots.string() << "\n";
  return 0;
}

}  // namespace pathrotator::tools
