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
#include "runtime/frame_loop.h"

namespace pathrotator::tools {

// One line piece as the module read it, reduced to its two paths.
struct ModuleEntry {
  std::string line;  // the piece up to its first NUL
  std::string active;
  std::string parked;
};

// What one chord press did on the card, as the module's own code ran it.
struct PressRun {
  // The events of the frame of the press and of the frame after it, in order.
  std::vector<sim::Event> events;
  // The card's result of each rename among them, in the same order.
  std::vector<int> rename_results;
  // How long the frame of the press ran in virtual time: the switch on the Memory Stick.
  uint64_t took_ns = 0;
};

// The module's own code, run by the front end on a card that starts out as the one the
// report is built from.
class ModuleOracle {
 public:
  virtual ~ModuleOracle() = default;
  // The switch list's pieces, read and reduced by the module's own functions, on the card
  // as it is before any press. Throws std::runtime_error when the module cannot open it.
  virtual std::vector<ModuleEntry> read_list() = 0;
  // Runs the module's frames up to `frame` (each call's frame is later than the last),
  // holds the chord R + Right for that frame and releases it in the next.
  virtual PressRun press(int frame) = 0;
  // The card that the presses run on, as it is after the last press.
  virtual sim::Card& pressed_card() = 0;
};

// The presses check predicts: each holds the chord for one frame, the first in frame 1
// (frame 0 takes the chord as held before the loop began), the next ones as far apart as
// a message lasts, 200 frames, as when a user presses again when the message is gone.
// check predicts until what the card holds at the list's paths repeats, a whole cycle of
// the rotation, at most 2 x entries + 2 presses, and at least the presses asked for.
inline constexpr int kFirstPressFrame = 1;
inline constexpr int kPressEvery = MESSAGE_FRAMES;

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
  int number = 1;  // from 1
  int frame = 0;
  bool switched = false;  // false: no switch ran in the frame
  int park = 0;
  std::vector<int> activate;
  std::optional<int> parked_entry;  // the entry whose folder was parked
  std::optional<int> brought_in;    // the entry whose folder was brought in
  std::vector<PredictedRename> renames;
  std::vector<std::string> log;
  sim::Event::Message message = sim::Event::Message::kNone;
  std::string text;      // the message on screen after the press
  uint64_t took_ns = 0;  // the press's frame, in virtual time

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
};

// The list at `list_path` on `card` ("ms0:/seplugins/pathrotator.txt" as a rule),
// reported under `list_name`. Reads the card before the first press; the oracle's presses
// may change it after. Throws std::runtime_error when the card has no list there or the
// module reads it otherwise than its bytes say.
Report make_report(sim::Card& card, const std::string& list_path, const std::string& list_name,
                   ModuleOracle& module, const CheckOptions& options);

// 1 when a press goes wrong (a warning of severity kFails), else 0.
int exit_status(const Report& report);

}  // namespace pathrotator::tools
