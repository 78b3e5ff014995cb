// What a run of predicted presses leaves on the card, press by press: which folder (which
// set) sits at each of the list's paths before and after each press, and which presses go
// wrong for the owner. Judged from the card's holdings, the renames with the card's
// results and the text on screen; never from the module's own results.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "card/card.h"
#include "list_lines.h"
#include "observer/events.h"

namespace pathrotator::tools {

// What the card holds at each path that the entries name, by the path's key.
using Holdings = std::map<std::string, PathKind>;

// Reads the holdings off `card`. Paths where the card places nothing are left out.
Holdings read_holdings(sim::Card& card, const std::vector<CheckedEntry>& entries);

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
  // For each active path (in the order of active_groups): the names of the sets at it at
  // the start of the cycle and after each press of it; "" where it holds none.
  std::vector<std::vector<std::string>> turns;
  int cycle_from = 0;    // the presses before the holdings start to repeat
  bool repeats = false;  // the holdings after the last press were seen before
  bool healthy = false;  // no press goes wrong and every set takes its turn
};

// `states` holds the holdings before the first press and after each of `presses`; the
// last state repeats an earlier one when the prediction ran a whole cycle.
Verdict judge_presses(const std::vector<CheckedEntry>& entries,
                      const std::vector<SeenPress>& presses, const std::vector<Holdings>& states);

}  // namespace pathrotator::tools
