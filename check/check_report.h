// check's report: what a switch list does on a card, built from the card, the list's
// bytes on it and the module's own code behind a small interface, for any front end
// (pathrotator-sim check, the checker web page). It touches no host folder, starts no
// process and loads nothing; the renderers in report_render.h print it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "card/card.h"
#include "list_lines.h"
#include "observer/events.h"
#include "observer/observer.h"
#include "rotation.h"
#include "runtime/frame_loop.h"

namespace pathrotator::check {

// One line piece as the module read it, reduced to its two paths.
struct ModuleEntry {
  std::string line;  // the piece up to its first NUL
  std::string active;
  std::string parked;
};

// What one chord press did on the card, as the module's own code ran it.
struct PressRun {
  // The display's refresh in which the module's loop sampled the chord.
  int frame = 0;
  // The refresh in which the loop's next pass begins: the first after the switch.
  int next_frame = 0;
  // The events of the pass of the press and of the pass after it, in order.
  std::vector<sim::Event> events;
  // The card's result of each rename among them, in the same order.
  std::vector<int> rename_results;
  // How long the pass of the press ran in virtual time, the switch on the Memory Stick:
  // with the simulator's model of it, and with the emulator's figures alone.
  uint64_t took_ns = 0;
  uint64_t took_emulator_ns = 0;
};

// The module's own code, run by the front end on a card that starts out as the one the
// report is built from.
class ModuleOracle {
 public:
  virtual ~ModuleOracle() = default;
  // The switch list's pieces, read and reduced by the module's own functions, on the card
  // as it is before any press. Throws std::runtime_error when the module cannot open it.
  virtual std::vector<ModuleEntry> read_list() = 0;
  // Runs the display's refreshes up to `frame` (each call's frame is later than the last
  // one's next_frame), holds the chord R + Right from that refresh until a pass of the
  // module's loop samples it, and releases it in the next pass, as `run` does with
  // --input "FRAME:R+RIGHT FRAME+1:-".
  virtual PressRun press(int frame) = 0;
  // The card that the presses run on, as it is after the last press.
  virtual sim::Card& pressed_card() = 0;
};

// The presses check predicts: each holds the chord for one frame, the first in frame 1
// (frame 0 takes the chord as held before the loop began), the next ones when the message
// of the one before is gone, as a user presses again: a message lasts 200 passes of the
// module's loop, so 200 frames after a press whose switch ends within its frame, and as
// many more as the switch's time on the Memory Stick spans. check predicts until what the
// card holds at the list's paths repeats, a whole cycle of the rotation, at most
// 2 x entries + 2 presses, and at least the presses asked for.
inline constexpr int kFirstPressFrame = 1;
inline constexpr int kPressEvery = MESSAGE_FRAMES;

// One press on `handheld` as ModuleOracle::press makes it, for the front ends' oracles.
// `pressed`, when given, is called once the pass of the press has run.
PressRun press_chord(sim::ObservedHandheld& handheld, int frame,
                     const std::function<void()>& pressed = {});

struct CheckOptions {
  int next = 1;  // chord presses to show
  // Called after each predicted press with the number done and the most there can be,
  // and once more with the number done twice when the prediction ends sooner.
  std::function<void(int done, int presses)> progress;
};

struct PredictedRename {
  std::string from;
  std::string to;
  int result = 0;            // the card's result: 0 or more for done
  std::optional<int> entry;  // the entry whose paths these are
  bool parks = false;        // from its active path to its parked path
};

struct Press {
  int number = 1;                   // from 1
  int frame = 0;                    // the display's refresh of the press
  int next_frame = 0;               // the refresh in which the module's loop runs again after it
  bool switched = false;            // false: no switch ran in the frame
  std::optional<int> parked_entry;  // the entry whose folder was parked
  std::optional<int> brought_in;    // the entry whose folder was brought in
  std::vector<PredictedRename> renames;
  std::vector<std::string> log;
  sim::Event::Message message = sim::Event::Message::kNone;
  std::string text;  // the message on screen after the press
  // The press's pass in virtual time, the switch: with the simulator's model of the
  // Memory Stick (the high end of the estimate) and with the emulator's figures (the low).
  uint64_t took_ns = 0;
  uint64_t took_emulator_ns = 0;

  bool failed_rename() const;
};

// What sits at one active path of the list now.
struct ActivePath {
  enum class Now {
    kOneSet,       // the folder there is `holder`'s set
    kClaimed,      // several entries take the folder there as theirs; `holder` is parked
    kUnlisted,     // the folder there is no entry's set
    kEmptyParked,  // nothing is there, and sets are parked
    kNothing,      // nothing is there, and no set is parked
  };
  std::string path;          // as the first entry writes it
  std::vector<int> entries;  // the entries of this active path
  Now now = Now::kNothing;
  std::optional<int> holder;
  int parked_sets = 0;  // entries whose parked folder is present
  // The sets that come in at the path in the predicted rotation, the one there now
  // included.
  int sets_in_turn = 0;
};

struct Report {
  std::string list_name;
  int lines = 0;
  std::vector<CheckedEntry> entries;
  std::vector<ActivePath> active_paths;
  std::vector<Press> presses;     // every press predicted
  int shown = 0;                  // the presses to show: the first ones
  std::vector<Warning> warnings;  // ordered by entry; those of the presses last
  // No press goes wrong, and every set of the list comes in at its active path in turn;
  // exit_status() gives the first half alone.
  bool healthy = false;
  // When healthy: for each active path, the last part of the parked name of each set at it
  // at the start of the cycle and after each of its presses (the first comes again last).
  struct Turns {
    std::string path;
    std::vector<std::string> sets;
  };
  std::vector<Turns> rotation;
  PredictionFigures figures;  // what the prediction kept and compared, for the benchmarks
};

// The list at `list_path` on `card` ("ms0:/seplugins/pathrotator.txt" as a rule),
// reported under `list_name`. Reads the card before the first press; the oracle's presses
// may change it after. Throws std::runtime_error when the card has no list there or the
// module reads it otherwise than its bytes say.
Report make_report(sim::Card& card, const std::string& list_path, const std::string& list_name,
                   ModuleOracle& module, const CheckOptions& options);

// The warnings that the list's text and the card's names give, without the presses'
// findings: make_report's before its first press, for a list read again by `module` (the
// checker page's corrected list, checked on the same card).
std::vector<Warning> list_warnings(sim::Card& card, const std::string& list_path,
                                   const std::string& list_name, ModuleOracle& module);

// 1 when a press goes wrong (a warning of severity kFails), else 0.
int exit_status(const Report& report);

}  // namespace pathrotator::check
