// What a run of predicted presses leaves on the card, press by press: which folder (which
// set) sits at each of the list's paths before and after each press, and which presses go
// wrong for the owner. Judged from the card's holdings, the renames with the card's
// results and the text on screen; never from the module's own results.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "card/card.h"
#include "list_lines.h"
#include "observer/events.h"

namespace pathrotator::check {

// What the card holds at each path that the entries name, by the path's key.
using Holdings = std::map<std::string, PathKind>;

// Reads the holdings off `card`. Paths where the card places nothing are left out.
Holdings read_holdings(sim::Card& card, const std::vector<CheckedEntry>& entries);

// What one press changed at one of the list's paths.
struct HoldingChange {
  std::string key;
  PathKind before = PathKind::kAbsent;
  PathKind after = PathKind::kAbsent;
};

// What a prediction kept and compared, counted: the figures that show its cost grow with
// the list no faster than the module's own work.
struct PredictionFigures {
  uint64_t presses = 0;
  uint64_t state_lookups = 0;      // earlier states looked up by a new state's hash: one a press
  uint64_t state_comparisons = 0;  // earlier states compared with a new one path by path
  uint64_t compared_paths = 0;     // paths looked at in those comparisons
  uint64_t paths_read = 0;         // the list's paths read off the card after the presses
  uint64_t stored_paths = 0;       // paths the prediction holds at its end, the first state's too
};

// The holdings over a prediction: the first state, the one now and what each press
// changed, with a hash of each state. An earlier state whose hash equals the new one's is
// then compared with it exactly, so that no two states are taken as equal because their
// hashes are.
class HoldingsHistory {
 public:
  HoldingsHistory(sim::Card& card, const std::vector<CheckedEntry>& entries);

  // Reads again, off `card` after a press, the list's paths that are one of `touched` or
  // lie inside one (the keys of the items that the press created, renamed or gave a name
  // to), and records what changed. Returns the first earlier state equal to the new one.
  std::optional<size_t> record(sim::Card& card, const std::set<std::string>& touched);

  const Holdings& first() const { return first_; }
  const Holdings& now() const { return now_; }
  // What the last press changed.
  const std::vector<HoldingChange>& changes() const { return last_; }
  // What the card held at `key` before the last press.
  PathKind before(const std::string& key) const;

  PredictionFigures figures() const;

 private:
  bool equals_now(size_t state);

  Holdings first_;
  Holdings now_;
  std::map<std::string, std::string> paths_;  // a path of the list for each key, to read it
  std::vector<HoldingChange> changes_;        // of every press, in order
  std::vector<size_t> changes_end_;           // for each state, where its press's changes end
  std::vector<HoldingChange> last_;
  uint64_t hash_ = 0;
  std::unordered_multimap<uint64_t, size_t> states_;  // each state by its hash
  PredictionFigures figures_;
};

// One rename a press made, as the card answered it.
struct SeenRename {
  std::string from;
  std::string to;
  int result = 0;  // 0 or more: done
};

// One press as the card and the screen saw it.
struct SeenPress {
  std::vector<SeenRename> renames;
  std::vector<std::string> log;
  sim::Event::Message message = sim::Event::Message::kNone;
  std::string text;          // on screen after the press
  std::string screen_words;  // how the report words the screen after it
};

// Something that goes wrong in one press, worded without the press's number, so that
// equal findings of several presses make one warning.
struct Finding {
  std::string kind;
  int entry = -1;  // the entry whose paths it concerns, -1 for none
  std::string text;
  std::string fix;
};

// The verdict over a whole prediction.
struct Verdict {
  std::vector<std::vector<Finding>> findings;  // for each press, in order
  // Sets of the list that never come in at their active path, as notes.
  std::vector<Finding> notes;
  // For each active path (in the order of active_groups): the sets that come in there over
  // the cycle, the one there at its start included.
  std::vector<int> sets_in_turn;
  // When healthy, for each active path: the names of the sets at it at the start of the
  // cycle and after each press of it; "" where it holds none.
  std::vector<std::vector<std::string>> turns;
  int cycle_from = 0;    // the presses before the holdings start to repeat
  bool repeats = false;  // the holdings after the last press were seen before
  bool healthy = false;  // no press goes wrong and every set takes its turn
};

// Judges a prediction press by press, as it runs: each press with the holdings after it,
// then the whole once the last is in.
class PressJudge {
 public:
  PressJudge(const std::vector<CheckedEntry>& entries, const Holdings& first);
  ~PressJudge();
  PressJudge(const PressJudge&) = delete;
  PressJudge& operator=(const PressJudge&) = delete;

  // The next press, with `holdings` recording what it changed.
  void press(const SeenPress& press, const HoldingsHistory& holdings);
  // The verdict, given the first earlier state that the holdings after the last press
  // equal, if any.
  Verdict verdict(std::optional<size_t> repeated);
  // Paths the judge holds: the sets at the list's paths and where each one went.
  uint64_t stored_paths() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pathrotator::check
