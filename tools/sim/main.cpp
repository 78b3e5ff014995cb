// pathrotator-sim: runs the pathrotator module on a PC, with a folder as its Memory Stick.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "check.h"
#include "demo.h"
#include "run.h"

namespace {

using pathrotator::tools::RunConfig;
using pathrotator::tools::UsageError;

int fail(const std::string& message) {
  std::cerr << "pathrotator-sim: " << message << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "pathrotator-sim runs the pathrotator plug-in on a PC: a folder stands for the Memory\n"
      "Stick (ms0:/), the controller follows a script, and the screen can be saved as PNG."};
  app.require_subcommand(1);

  RunConfig run;
  run.module = pathrotator::tools::default_module();
  std::vector<std::string> inputs;
  std::string input_file;
  std::vector<std::string> screenshots;
  std::string background;
  auto* run_command = app.add_subcommand(
      "run",
      "Load the module into the simulated system menu with DIR as the Memory Stick and run it.\n"
      "Frame 0 is the first pass of its frame loop, after the 3 s start delay (in virtual time).\n"
      "Prints each frame in which something happened: switches and the results of their\n"
      "calls, renames, event-log lines and changes of the message on screen.");
  run_command
      ->add_option("--ms0", run.ms0, "Folder that stands for ms0:/ (use a copy of your card)")
      ->required();
  run_command->add_option(
      "--module", run.module,
      "Module file: the shared object built with this tool (default), or "
      "pathrotator.prx to run the handheld's own code on the emulated processor");
  run_command->add_option("--frames", run.frames, "Frames to run (default 600)");
  run_command->add_flag("--realtime", run.realtime,
                        "Pace frames at the display's 59.94 per second");
  run_command->add_option(
      "--input", inputs,
      "Buttons, as \"FRAME:BUTTONS ...\". BUTTONS is names joined by '+' (SELECT START UP RIGHT\n"
      "DOWN LEFT L R TRIANGLE CIRCLE CROSS SQUARE, any case), a hex word such as 0x220, or '-'\n"
      "for none. A word holds from its frame until the next entry; before the first it is 0.\n"
      "Example: --input \"100:R+RIGHT 101:-\". May be given more than once.");
  run_command->add_option("--input-file", input_file,
                          "The same entries from a file, one or more per line, '#' comments");
  run_command->add_option("--screenshot", screenshots,
                          "FRAME:FILE.png, repeatable: the 480x272 screen after that frame's "
                          "message is drawn");
  run_command->add_option("--background", background,
                          "A 480x272 PNG the menu shows under the overlay (default: a built-in "
                          "system-menu backdrop)");
  run_command->add_flag("--json", run.json,
                        "JSON lines instead: one object per event, then {\"event\":\"end\"}");
  run_command->add_flag("--stats", run.stats,
                        "Print the run's figures (firmware calls; with the PRX also stack depth, "
                        "instructions and frame-buffer accesses)");

  std::string demo_module = pathrotator::tools::default_module();
  auto* demo_command = app.add_subcommand(
      "demo",
      "Make a sample Memory Stick in a fresh temporary folder, with three game folders that\n"
      "take turns at ms0:/PSP/GAME, run three chord presses and save a screenshot of each "
      "message.");
  demo_command->add_option("--module", demo_module, "Module file (default: the one built here)");

  pathrotator::tools::CheckConfig check;
  check.module = pathrotator::tools::default_module();
  std::string check_list;
  auto* check_command = app.add_subcommand(
      "check",
      "Read the switch list with the module's own code and show its entries as the module\n"
      "sees them, warn where the handheld would surprise you, and show what the next chord\n"
      "presses would do, on a dry run that leaves the card as it is. Exit status: 0 without\n"
      "warnings, 1 with warnings, 2 when the list or the card cannot be read.");
  check_command->add_option("--ms0", check.ms0, "Folder that stands for ms0:/")->required();
  check_command->add_option("--list", check_list,
                            "Check this file instead of the card's ms0:/seplugins/pathrotator.txt, "
                            "against the card's folders");
  check_command->add_option(
      "--next", check.next,
      "Chord presses to predict (default 1), each some seconds after the one before");
  check_command->add_flag("--json", check.json,
                          "One JSON document with the entries, the warnings and the presses");
  check_command->add_option("--module", check.module,
                            "Module file for the presses: the shared object built with this tool "
                            "(default), or pathrotator.prx");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return fail(e.what());
  }

  try {
    if (*check_command) {
      if (!check_list.empty()) check.list = check_list;
      return pathrotator::tools::run_check(check, std::cout);
    }
    if (*demo_command) {
      return pathrotator::tools::run_demo(demo_module, std::cout);
    }
    if (*run_command) {
      try {
        for (const std::string& input : inputs) run.input.add(input);
        if (!input_file.empty()) {
          std::ifstream in(input_file, std::ios::binary);
          if (!in) throw UsageError(input_file + ": cannot read the input file");
          run.input.add(std::string(std::istreambuf_iterator<char>(in), {}));
        }
      } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("--input: ") + e.what());
      }
      for (const std::string& shot : screenshots) {
        const size_t colon = shot.find(':');
        int frame = -1;
        try {
          size_t used = 0;
          frame = colon == std::string::npos ? -1 : std::stoi(shot.substr(0, colon), &used);
          if (used != colon) frame = -1;
        } catch (const std::exception&) {
          frame = -1;
        }
        if (frame < 0 || colon + 1 >= shot.size()) {
          throw UsageError("--screenshot '" + shot + "' is not FRAME:FILE.png");
        }
        run.screenshots.emplace_back(frame, shot.substr(colon + 1));
      }
      if (!background.empty()) run.background = background;
      pathrotator::tools::run_module(run, std::cout);
      return 0;
    }
  } catch (const UsageError& e) {
    return fail(e.what());
  } catch (const std::exception& e) {
    std::cerr << "pathrotator-sim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
