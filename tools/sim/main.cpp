// pathrotator-sim: runs the pathrotator module on a PC, with a folder as its Memory Stick.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>

#include "check.h"
#include "check/check_report.h"
#include "demo.h"
#include "module_file.h"
#include "release_version.h"
#include "run.h"
#include "switching/switch_list.h"
#include "usage_error.h"

namespace {

namespace tools = pathrotator::tools;
namespace check = pathrotator::check;

// These must match the names given to add_subcommand below: a command missing here would be
// refused before the parser sees it.
constexpr const char* kCommands[] = {"run", "demo", "check"};

// The most presses that --next can ask for: each comes kPressEvery frames after the one
// before, and the frames count up to INT_MAX.
constexpr int kMostPresses = (INT_MAX - check::kFirstPressFrame) / check::kPressEvery;

// Gives back 2, the exit status for wrong usage, so that callers can report and return in one
// statement.
int fail(const std::string& message) {
  std::cerr << "pathrotator-sim: " << message << "\n";
  return 2;
}

// The least number of letters to add, drop or replace to turn `a` into `b`, kept in a single row
// of the usual table: after round i, row[j] is the distance from the first i letters of `a` to the
// first j of `b`. "chek" and "check" give 1.
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  // From an empty text, the first j letters of `b` take j additions.
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      // The value from the round before is saved ahead of being overwritten, since the next column
      // needs it as its diagonal.
      const size_t above = row[j];
      // The three choices are to drop a letter of `a`, to add one of `b`, or to replace; the
      // comparison adds 0 for equal letters and 1 otherwise.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "unknown command 'chek'; did you mean 'check'?", for a first argument that names no
// command; nothing for one that does or is an option.
std::optional<std::string> unknown_command(int argc, char** argv) {
  // An option in first place is left to main, which has its own message for it.
  if (argc < 2 || argv[1][0] == '-') return std::nullopt;
  const std::string_view given = argv[1];
  const char* closest = kCommands[0];
  for (const char* command : kCommands) {
    if (given == command) return std::nullopt;
    // With a strict `<`, a tie keeps the command that comes first in the table.
    if (edit_distance(given, command) < edit_distance(given, closest)) closest = command;
  }
  std::string message = "unknown command '" + std::string(given) + "'";
  // Beyond two edits a guess would mislead: an empty argument is 3 away from "run" and gets the
  // list of commands instead.
  if (edit_distance(given, closest) <= 2) {
    message += "; did you mean '" + std::string(closest) + "'?";
  } else {
    message += "; the commands are run, demo and check (see --help)";
  }
  return message;
}

// The long and short names of each option of `command`, with their dashes, and whether it
// takes a value.
std::vector<std::pair<std::string, bool>> option_names(const CLI::App& command) {
  // Help is put in by hand, so that asking for it is known whatever the list of options below
  // holds.
  std::vector<std::pair<std::string, bool>> names = {{"--help", false}, {"-h", false}};
  for (const CLI::Option* option : command.get_options()) {
    // A flag expects no value, so its minimum is 0. unknown_option uses this to decide whether the
    // next argument belongs to the option.
    const bool value = option->get_expected_min() > 0;
    for (const std::string& name : option->get_lnames()) names.emplace_back("--" + name, value);
    for (const std::string& name : option->get_snames()) names.emplace_back("-" + name, value);
  }
  return names;
}

// Names that owners give the card folder, for --ms0.
constexpr const char* kCardWords[] = {"card", "memstick", "memory-stick", "stick",
                                      "dir",  "folder",   "root"};

// "unknown option '--frame' for run; did you mean '--frames'?", for the first argument
// after the command that looks like an option and is none of the command's; nothing when
// every one is known. A value of an option that takes one is never taken for an option.
std::optional<std::string> unknown_option(const CLI::App& command, int argc, char** argv) {
  const auto names = option_names(command);
  // Starts after the program's name and the command.
  for (int i = 2; i < argc; i++) {
    const std::string_view arg = argv[i];
    // After "--" the arguments are no longer options, so the search ends.
    if (arg == "--") break;
    // An argument such as "-5" is taken for a number and left to the parser.
    const bool number = arg.size() > 1 && (std::isdigit(static_cast<unsigned char>(arg[1])) != 0);
    if (!arg.starts_with('-') || arg == "-" || number) continue;
    // "--frames=10" is looked up as "--frames"; without a '=' the whole argument is the name.
    const std::string_view name = arg.substr(0, arg.find('='));
    const auto known = std::ranges::find_if(names, [&](const auto& n) { return n.first == name; });
    if (known != names.end()) {
      // Equal sizes mean that there was no '=', so the value is the next argument and must be
      // skipped: in `--input "-"` or `--list --odd-name` it may start with a dash itself.
      if (known->second && name.size() == arg.size()) i++;  // its value
      continue;
    }
    std::string message = "unknown option '" + std::string(name) + "' for " + command.get_name();
    // The dashes are dropped before comparing, so "-frames" with one dash still leads to
    // "--frames".
    std::string_view bare = name;
    while (bare.starts_with('-')) bare.remove_prefix(1);
    std::string closest;
    // With the strict comparison below, starting at 3 means that at most two edits count as a
    // likely slip.
    size_t distance = 3;
    for (const auto& [option, value] : names) {
      // Suggestions are long names only, and help is no likely meaning of a misspelled option.
      if (!option.starts_with("--") || option == "--help") continue;
      const std::string_view word = std::string_view(option).substr(2);
      // The start of an option's name counts as one edit however much is missing: "--screen" is 4
      // letters short of "screenshot" and is still matched. An empty `bare` is kept out, as it
      // would be the start of every name.
      const size_t d = word.starts_with(bare) && !bare.empty() ? 1 : edit_distance(bare, word);
      if (d < distance) {
        distance = d;
        closest = option;
      }
    }
    // Tried only when no spelling came close, and only for a command that has --ms0: "--card"
    // leads there for run and check, but not for demo.
    if (closest.empty() && std::ranges::find(kCardWords, bare) != std::end(kCardWords) &&
        std::ranges::find_if(names, [](const auto& n) { return n.first == "--ms0"; }) !=
            names.end()) {
      closest = "--ms0";
    }
    if (!closest.empty()) {
      message += "; did you mean '" + closest + "'?";
    } else {
      message += "; see pathrotator-sim " + command.get_name() + " --help for its options";
    }
    return message;
  }
  return std::nullopt;
}

// A whole number from `least` to `most`, for an option's value; the message gives the
// range.
CLI::Validator whole_number(int least, int most) {
  // CLI11 takes an empty string from a validator as acceptance and any other as the error text.
  return CLI::Validator(
      [least, most](std::string& text) -> std::string {
        // Parsed wider than int, so that a value such as 3000000000 is read whole and then refused
        // by `most`, not cut to fit.
        long long value = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, error] = std::from_chars(text.data(), end, value);
        // `ptr == end` refuses text with a tail, such as "12x", and an empty text fails in
        // from_chars.
        if (error == std::errc() && ptr == end && value >= least && value <= most) return "";
        // Two neighbouring values are named one by one: whole_number(1, 2) says "give 1 or 2".
        const std::string range =
            most == least + 1 ? "give " + std::to_string(least) + " or " + std::to_string(most)
                              : "give a whole number from " + std::to_string(least) + " to " +
                                    std::to_string(most);
        return "'" + text + "' is out of range: " + range;
      },
      "", "");
}

// The bytes of the file of --input-file. Throws UsageError when it is no readable file.
std::string read_input_file(const std::string& name) {
  std::error_code error;
  // Tested before opening, since on Linux a folder can be opened for reading and the mistake would
  // show only later, with a vaguer message.
  if (std::filesystem::is_directory(name, error)) {
    throw tools::UsageError(name +
                            " is a folder: --input-file takes a text file of presses, "
                            "such as \"120:R+RIGHT 121:-\"");
  }
  std::ifstream in(name, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
  // A file that did not open has the stream failed without end-of-file, skips the read above and
  // ends here; an empty file passes.
  if (!in && !in.eof()) throw tools::UsageError(name + ": cannot read the --input-file");
  return bytes;
}

// --firmware NAME on `command`, into `kind`.
void add_firmware_option(CLI::App* command, pathrotator::sim::FirmwareKind& kind) {
  namespace sim = pathrotator::sim;
  // Accepts just the names that firmware_named knows, which the option's callback relies on.
  const CLI::Validator known(
      [](const std::string& name) -> std::string {
        if (sim::firmware_named(name)) return "";
        return "'" + name + "' is no firmware of the choice: give ark, pro, me or plain";
      },
      "", "");
  // CLI11 runs the check before the callback, so the callback can dereference the result of
  // firmware_named without a test of its own. `kind` is written during the parse and must still
  // exist then; the callers pass a field of their shared config.
  command
      ->add_option_function<std::string>(
          "--firmware", [&kind](const std::string& name) { kind = *sim::firmware_named(name); },
          "The custom firmware that runs the system menu: ark, pro, me or plain\n"
          "(default ark, the one most owners run today). On ark and pro a look at a\n"
          "missing folder under ms0:/PSP/GAME opens the ISO folder beside it instead\n"
          "(ms0:/PSP/GAME gives ms0:/ISO); plain does what each service promises, as\n"
          "PPSSPP does")
      ->check(known)
      ->type_name("NAME");
}

// Each command: its options on `app`, and what it does once they are parsed.
struct Command {
  // Owned by the parent CLI::App, so a Command must not be used after that is gone.
  CLI::App* app = nullptr;
  // Called by main after the parse, for the command that was named; before that the options still
  // hold their defaults.
  std::function<int()> act;
};

// The parse comes after this function has returned, and CLI11 writes the values through
// references. They therefore live in shared pointers, and the copies held by `act` keep them
// alive; plain locals would be gone by then.
Command run_command(CLI::App& app) {
  auto config = std::make_shared<tools::RunConfig>();
  // Set before the parse, so it stands unless --module overwrites it.
  config->module = tools::default_module();
  auto inputs = std::make_shared<std::vector<std::string>>();
  auto input_file = std::make_shared<std::string>();
  auto screenshots = std::make_shared<std::vector<std::string>>();
  auto background = std::make_shared<std::string>();
  CLI::App* run = app.add_subcommand(
      "run",
      "Load the module into the simulated system menu with DIR as the Memory Stick and run it.\n"
      "Frame 0 is the first pass of its frame loop, after the 3 s start delay (in virtual time);\n"
      "frames are the display's refreshes, 59.94 a second. A switch takes time on the Memory\n"
      "Stick, as the simulator's model of its speed has it: the frames that go by meanwhile are\n"
      "not sampled, so a press made and released in them is missed, as on the handheld.\n"
      "Prints each frame in which something happened: switches and how long they took,\n"
      "renames, event-log lines and changes of the text on screen (read from its pixels),\n"
      "and at the end which folder sits at each active path of the list.\n"
      "Ctrl-C (SIGINT) or SIGTERM stops the run after the frame it comes in, with any switch\n"
      "in that frame finished, and the closing lines still come.\n"
      "Exit status: 0 when the run ended, 1 when the module could not be loaded or faulted,\n"
      "2 when the arguments are wrong or another run or check uses the card (nothing is run\n"
      "then), 130 or 143 when SIGINT or SIGTERM stopped it.");
  run->add_option("--ms0", config->ms0, "Folder that stands for ms0:/ (use a copy of your card)")
      ->required()
      ->type_name("DIR");
  run->add_option("--module", config->module,
                  "Module file: the shared object built with this tool (default), or "
                  "pathrotator.prx to run the handheld's own code on the emulated processor")
      ->type_name("FILE");
  // The check refuses negative numbers and those that do not fit an int during the parse, before
  // anything is run. 0 is accepted.
  run->add_option("--frames", config->frames, "Frames to run (default 600)")
      ->type_name("N")
      ->check(whole_number(0, INT_MAX));
  run->add_flag("--realtime", config->realtime, "Pace frames at the display's 59.94 per second");
  // The texts are only collected here; `act` parses them once all the options are known.
  run->add_option(
         "--input", *inputs,
         "Buttons, as \"FRAME:BUTTONS ...\". BUTTONS is names joined by '+' (SELECT START UP\n"
         "RIGHT DOWN LEFT L R TRIANGLE CIRCLE CROSS SQUARE, any case), a hex word such as\n"
         "0x220, or '-' for none. A word holds from its frame until the next entry; before the\n"
         "first it is 0. Each frame once, in frame order, before the last frame. Example:\n"
         "--input \"100:R+RIGHT 101:-\". May be given more than once.")
      ->type_name("\"FRAME:BUTTONS ...\"");
  run->add_option("--input-file", *input_file,
                  "The same entries from a file, one or more per line, '#' comments")
      ->type_name("FILE");
  run->add_option("--screenshot", *screenshots,
                  "FRAME:FILE.png, repeatable: the 480x272 screen after that frame's message is "
                  "drawn")
      ->type_name("FRAME:FILE.png");
  run->add_option("--background", *background,
                  "A 480x272 PNG the menu shows under the overlay (default: a built-in "
                  "system-menu backdrop)")
      ->type_name("FILE.png");
  run->add_option(
         "--menu-buffers", config->menu_buffers,
         "1 or 2: the frame buffers the menu draws with (default 1). With 2 the menu shows them\n"
         "in turn, one each frame, and the plug-in writes its text into the one on show in each\n"
         "frame. A --screenshot shows the buffer on show in its frame")
      ->type_name("N")
      ->check(whole_number(1, 2));
  add_firmware_option(run, config->firmware);
  run->add_flag("--json", config->json,
                "JSON lines instead: one object per event, the folders at the active paths, "
                "the figures with --stats, then {\"event\":\"end\"}");
  run->add_flag("--stats", config->stats,
                "Print the run's figures (firmware calls; with the PRX also stack depth, "
                "instructions and frame-buffer accesses)");
  // [=] copies the shared pointers, not the values, so `act` sees what the parse wrote.
  return {run, [=] {
            try {
              // The --input texts go in first, in the order given, and the file after them. Frames
              // must rise across all of them: with `--input "100:R"`, a file whose first entry is
              // for frame 50 is refused.
              for (const std::string& input : *inputs) config->input.add(input, "--input");
              if (!input_file->empty()) {
                config->input.add(read_input_file(*input_file), "--input-file " + *input_file);
              }
              for (const std::string& shot : *screenshots) {
                config->screenshots.push_back(tools::parse_screenshot(shot));
              }
            } catch (const std::invalid_argument& e) {
              // As a UsageError this ends in status 2; main answers other exceptions with 1.
              throw tools::UsageError(e.what());
            }
            // An empty string means that the option was not given, and the config then keeps its
            // own default.
            if (!background->empty()) config->background = *background;
            // The last argument is null when standard error is no terminal, as when it goes to a
            // file.
            const tools::RunResult result =
                tools::run_module(*config, std::cout, isatty(STDERR_FILENO) ? &std::cerr : nullptr);
            // The shell's convention for a signal: SIGINT (2) gives 130 and SIGTERM (15) gives
            // 143.
            return result.signal == 0 ? 0 : 128 + result.signal;
          }};
}

Command demo_command(CLI::App& app) {
  // Shared for the same reason as run's values: the parse fills it after this function has
  // returned.
  auto module = std::make_shared<std::filesystem::path>(tools::default_module());
  CLI::App* demo = app.add_subcommand(
      "demo",
      "Make a sample Memory Stick in a fresh temporary folder, with three game folders that\n"
      "take turns at ms0:/PSP/GAME, run three chord presses and save a screenshot of each "
      "message.\nExit status: 0 when it ran, 1 when it could not, 2 when the arguments are "
      "wrong.");
  demo->add_option("--module", *module, "Module file (default: the one built here)")
      ->type_name("FILE");
  // `*module` is read when the command runs, so a path given with --module is in place by then.
  return {demo, [=] { return tools::run_demo(*module, std::cout); }};
}

Command check_command(CLI::App& app) {
  auto config = std::make_shared<tools::CheckConfig>();
  config->module = tools::default_module();
  // Kept apart from the config, whose `list` must stay unset when the option is not given.
  auto list = std::make_shared<std::string>();
  CLI::App* check = app.add_subcommand(
      "check",
      "Read the switch list with the module's own code, say what sits at each active path\n"
      "now and what the next chord presses would do, and warn, with the fix, wherever the\n"
      "handheld would surprise you, on a dry run that leaves the card as it is.\n"
      "The presses run until the card's state repeats: one round of the rotation.\n"
      "Exit status: 1 when a predicted press goes wrong, 0 when none does (notes alone\n"
      "do not change it), 2 when the arguments are wrong or the list or the card cannot be\n"
      "read.");
  check->add_option("--ms0", config->ms0, "Folder that stands for ms0:/")
      ->required()
      ->type_name("DIR");
  check
      ->add_option("--list", *list,
                   "Check this file instead of the card's " SWITCH_LIST_PATH
                   ", "
                   "against the card's folders")
      ->type_name("FILE");
  check
      ->add_option("--next", config->next,
                   "Chord presses to show (default 1), each when the message of the one before "
                   "is gone: 200 frames (about 3.3 s) after it, and as many more as its switch "
                   "lasts")
      ->type_name("N")
      ->check(whole_number(0, kMostPresses));
  // The reference points into the shared config, which `act` keeps alive.
  add_firmware_option(check, config->firmware);
  check->add_flag("--verbose", config->verbose, "Also list the entries with their states");
  check->add_flag("--json", config->json,
                  "One JSON document with the entries, the warnings and the presses.\n"
                  "\"presses_go_right\" is the exit status's verdict: true (exit 0) when no\n"
                  "predicted press goes wrong. \"healthy\" asks more: true when no press goes\n"
                  "wrong and every set of the list also comes in at its active path in turn\n"
                  "(a set that never takes its turn is a note, which leaves the exit status 0).\n"
                  "Each press's took_ms is its time in the simulator's model,\n"
                  "took_ms_range the estimate's two ends, from the emulator PPSSPP's figures\n"
                  "to the model's");
  check
      ->add_option("--module", config->module,
                   "Module file for the presses: the shared object built with this tool "
                   "(default), or pathrotator.prx")
      ->type_name("FILE");
  return {check, [=] {
            // Setting `list` is what turns the check from the card's own list to this file, so an
            // empty string must not get through.
            if (!list->empty()) config->list = *list;
            return tools::check_switch_list(*config, std::cout, std::cerr);
          }};
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "pathrotator-sim runs the pathrotator plug-in on a PC: a folder stands for the Memory\n"
      "Stick (ms0:/), the controller follows a script, and the screen can be saved as PNG."};
  // Exactly one command has to be named, or the parse throws.
  app.require_subcommand(1);
  app.set_version_flag("--version", "pathrotator-sim " PATHROTATOR_RELEASE_VERSION);
  // All three are built before the parse, because the parser must know each command and its
  // options. Building them runs nothing.
  const Command commands[] = {run_command(app), demo_command(app), check_command(app)};

  // Must come before the code below, which reads argv[1]: without arguments that is a null
  // pointer.
  if (argc == 1) {
    std::cout << app.get_description() << "\n\n"
              << "Commands:\n"
                 "  run    run the module with a folder as the Memory Stick\n"
                 "  demo   make a sample Memory Stick and run three presses on it\n"
                 "  check  check a switch list against a card: what the next presses do\n\n"
                 "pathrotator-sim COMMAND --help lists a command's options.\n";
    return 2;
  }
  // This check and the two below come ahead of the parser, so that a slip is answered with a
  // suggestion or a hint and not with CLI11's general message.
  if (const auto unknown = unknown_command(argc, argv)) return fail(*unknown);
  const std::string_view first = argv[1];
  // These three are valid without a command and go on to the parser.
  if (first != "--version" && first != "--help" && first != "-h") {
    if (first.starts_with('-')) {
      return fail("unknown option '" + std::string(first.substr(0, first.find('='))) +
                  "'; give a command first: run, demo or check (see --help)");
    }
  }
  for (const Command& command : commands) {
    // Only the named command's options are searched: "--frames" is known to run but not to check.
    if (command.app->get_name() != argv[1]) continue;
    if (const auto unknown = unknown_option(*command.app, argc, argv)) return fail(*unknown);
  }
  try {
    // The parser reports through exceptions, help and version included. The handlers go from the
    // narrowest type to the widest: CallForVersion is a Success, and Success is a ParseError, so
    // in another order a request for the version would end as an error.
    app.parse(argc, argv);
  } catch (const CLI::CallForVersion&) {
    std::cout << "pathrotator-sim " PATHROTATOR_RELEASE_VERSION "\n";
    return 0;
  } catch (const CLI::Success& e) {
    // A request for help arrives here; app.exit prints the text and gives 0.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // app.exit is not used for errors, as CLI11 has exit codes of its own and wrong arguments
    // should give 2 here.
    return fail(e.what());
  }

  try {
    for (const Command& command : commands) {
      // A CLI::App converts to true once the parse has met it, so this picks the command the user
      // named.
      if (*command.app) return command.act();
    }
  } catch (const tools::UsageError& e) {
    // The order of the handlers keeps the statuses apart: 2 for usage errors, 1 for other failures
    // while the command runs.
    return fail(e.what());
  } catch (const std::exception& e) {
    std::cerr << "pathrotator-sim: " << e.what() << "\n";
    return 1;
  }
  // A successful parse has named one command, so a normal run returns from inside the loop above.
  return 0;
}
