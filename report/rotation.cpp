/*
 * Judges a run of predicted chord presses: from the switch list's entries, the renames and screen
 * message of each press, and what the card held before and after each, it works out what goes
 * wrong and whether the sets rotate in full. read_holdings() takes one such picture of the card,
 * and judge_presses() hands the pictures and presses to a Judge, which needs one picture more than
 * there are presses. The Judge gives each folder a number and moves the numbers along with the
 * renames, press by press. Once all presses are replayed it looks for the cycle, then for folders
 * that get stranded and sets that never come in. Paths are compared by the card's key for them,
 * while messages quote them as the list writes them.
 */
#include "rotation.h"

#include <algorithm>
#include <optional>
#include <set>

#include "switching/switch_list.h"
#include "words.h"

namespace pathrotator::tools {

namespace {

using sim::folded;

constexpr std::string_view kSwitched = SWITCH_STATUS_PREFIX;

// "ms0:/a/b" gives "b", a path without a slash gives itself, and one that ends in a slash gives an
// empty string.
std::string_view last_part(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The status message that an activation of `parked` writes.
std::string status_of(std::string_view parked) {
  // The cut leaves room for a closing NUL in a line of SWITCH_LINE_SIZE bytes. Without it, a long
  // parked path would never equal the message on the screen, and judge() would report a good
  // switch as old text.
  std::string text(kSwitched);
  text += parked;
  if (text.size() > SWITCH_LINE_SIZE - 1) text.resize(SWITCH_LINE_SIZE - 1);
  return text;
}

// Shared by the finding of a press that brings a set in at another active path and by the note on
// a set that never comes in, since both come from one list rotating several active paths.
const std::string kMultiplePathsFix =
    "a press parks the folder of the first entry from the top whose folder sits at its "
    "active path, and brings in the first parked set after that entry, whatever its active "
    "path: rotate one active path with this list, or keep a folder at every active path "
    "above this one";

// Replays the presses once. The members that follow the sets grow during run() and are not reset,
// so each verdict needs a Judge of its own, and the vectors it is given must outlive it because it
// keeps references to them.
class Judge {
 public:
  // emplace() keeps the first key stored for a text, so a path that several entries write alike is
  // entered once. The key of a group's first entry stands for the whole group.
  Judge(const std::vector<CheckedEntry>& entries, const std::vector<SeenPress>& presses,
        const std::vector<Holdings>& states)
      : entries_(entries), presses_(presses), states_(states), groups_(active_groups(entries)) {
    for (const CheckedEntry& entry : entries_) {
      keys_.emplace(entry.active, entry.active_card.key);
      keys_.emplace(entry.parked, entry.parked_card.key);
    }
    for (const auto& group : groups_) active_keys_.insert(group.front()->active_card.key);
  }

  // The order matters: start() must number the folders before the first judge(), each judge()
  // builds on the positions that the one before it left, and strands() and turns() need the cycle
  // as well as the complete replay.
  Verdict run() {
    Verdict verdict;
    start();
    ids_by_state_.push_back(at_);
    for (size_t i = 0; i < presses_.size(); i++) {
      verdict.findings.push_back(judge(i));
      ids_by_state_.push_back(at_);
    }
    // Looks for the earliest picture that equals the last one. With pictures A B C A the cycle
    // starts at 0; with A B C B it starts at 1, and press 0 merely leads into it.
    const size_t m = presses_.size();
    for (size_t j = 0; j < m; j++) {
      if (states_[j] == states_[m]) {
        verdict.cycle_from = static_cast<int>(j);
        verdict.repeats = true;
        break;
      }
    }
    // Adds to the findings, so it has to come before the test for wrong presses below.
    strands(verdict);
    turns(verdict);
    const bool wrong = std::any_of(verdict.findings.begin(), verdict.findings.end(),
                                   [](const std::vector<Finding>& f) { return !f.empty(); });
    // A set that never comes in is worth a note when the presses themselves work; beside a real
    // finding it would distract from the cause.
    if (wrong) verdict.notes.clear();
    // Without a repeated picture the prediction has not covered a whole rotation, so even a run
    // without findings does not count as healthy.
    verdict.healthy = verdict.repeats && verdict.notes.empty() &&
                      std::all_of(verdict.findings.begin(), verdict.findings.end(),
                                  [](const std::vector<Finding>& f) { return f.empty(); });
    return verdict;
  }

 private:
  // A rename that left its folder at a key that is no active path. `landing` is the key where the
  // folder really lies; `from` and `to` are the paths as the rename gave them, and `press` indexes
  // both presses_ and the findings.
  struct Move {
    size_t press;
    std::string landing;
    std::string from;
    std::string to;
  };

  // Looks the text up exactly as the list writes it. A path that the list does not write gets a
  // '?' in front, which marks it apart from the card's keys.
  std::string key(const std::string& text) const {
    auto it = keys_.find(text);
    return it == keys_.end() ? "?" + text : it->second;
  }

  // Where a rename that was made leaves the folder: in the folder it lay in, under the
  // new name's last part.
  std::string landing(const SeenRename& rename) const {
    // The folder part comes from the old key and the name from the new path: renaming "ms0:/a/x"
    // to "ms0:/b/y" lands at the key of "ms0:/a/y", not in "ms0:/b".
    const std::string from = key(rename.from);
    const size_t slash = from.rfind('/');
    const std::string name = folded(last_part(rename.to));
    return slash == std::string::npos ? name : from.substr(0, slash) + "/" + name;
  }

  bool active(const std::string& key) const { return active_keys_.contains(key); }

  // The entry whose active path is `active` and whose parked path is `parked`.
  int entry_of(const std::string& active, const std::string& parked) const {
    // Compares the written texts, not the keys, and takes the first match. The result is -1 when
    // no entry has this pair, which findings use for "no particular entry".
    for (const CheckedEntry& entry : entries_) {
      if (entry.active == active && entry.parked == parked) return entry.index;
    }
    return -1;
  }

  // A set's number is its index in both names_ and last_parked_, so the two must grow together. An
  // empty `parked_key` means that the set has not been seen parked yet.
  int new_set(const std::string& name, const std::string& parked_key) {
    names_.push_back(name);
    last_parked_.push_back(parked_key);
    return static_cast<int>(names_.size() - 1);
  }

  // A set for every folder at one of the list's paths before the first press, named by
  // the parked path it has, or, at an active path, the one its entry parks it as.
  void start() {
    for (const auto& [key, kind] : states_.front()) {
      // Files and absent paths get no number, as only folders take turns.
      if (kind != PathKind::kFolder) continue;
      std::string name;
      std::string parked_key;
      // If no entry of the group is parkable, the folder goes by its active path. Its parked key
      // stays empty, so whatever name its first parking gives it is not reported as a changed one.
      if (active(key)) {
        for (const auto& group : groups_) {
          if (group.front()->active_card.key != key) continue;
          name = group.front()->active;
          for (const CheckedEntry* entry : group) {
            if (entry_state(*entry) == EntryState::kParkable) {
              name = entry->parked;
              break;
            }
          }
        }
      } else {
        for (const CheckedEntry& entry : entries_) {
          if (entry.parked_card.key == key) {
            name = entry.parked;
            break;
          }
          if (entry.active_card.key == key) name = entry.active;
        }
        parked_key = key;
      }
      at_[key] = new_set(name, parked_key);
    }
  }

  // Must be called for i = 0, 1, 2 and so on, since it moves the sets in at_ as it goes. It first
  // replays the renames, then compares the pictures on both sides of the press, and last checks
  // that the screen tells what happened.
  std::vector<Finding> judge(size_t i) {
    const SeenPress& press = presses_[i];
    const Holdings& before = states_[i];
    const Holdings& after = states_[i + 1];
    std::vector<Finding> out;
    // The set that the press's first rename from an active path takes away, and the set
    // brought in last, with the renames that moved them.
    std::optional<int> parked;
    std::optional<int> brought;
    const SeenRename* parked_by = nullptr;
    const SeenRename* brought_by = nullptr;
    std::string brought_from;
    std::string brought_to;
    std::optional<size_t> failed;  // the finding of the rename that failed
    for (const SeenRename& rename : press.renames) {
      const std::string from = key(rename.from);
      // The folder has not moved, so at_ stays as it is. Whether the old path is an active one
      // tells a parking from a bringing in, and so which of the two paths is the entry's active
      // path.
      if (rename.result < 0) {
        const bool parks = active(from);
        const int entry =
            parks ? entry_of(rename.from, rename.to) : entry_of(rename.to, rename.from);
        out.push_back({"press-rename-fails", entry,
                       "renaming " + in_quotes(rename.from) + " to " + in_quotes(rename.to) +
                           " fails, because " + rename_failure(rename.result) + "; " +
                           (parks ? "the folder stays where it is" : "nothing is brought in"),
                       rename_fix(rename)});
        failed = out.size() - 1;
        continue;
      }
      const std::string to = landing(rename);
      // The number is copied out before erase() makes the iterator invalid. A folder that was at
      // none of the known keys gets a new number here, under the path it was renamed from.
      auto it = at_.find(from);
      const int set = it == at_.end() ? new_set(rename.from, "") : it->second;
      if (it != at_.end()) at_.erase(it);
      at_[to] = set;
      // The first set taken away counts as parked, while the last one to arrive counts as brought
      // in.
      if (active(from) && !parked) {
        parked = set;
        parked_by = &rename;
      }
      // A set last parked at the key of "A" that is now parked at the key of "B" has changed its
      // name. The message quotes the old name, so last_parked_ and names_ are updated after it is
      // built.
      if (active(from) && !active(to)) {
        const std::string& last = last_parked_[static_cast<size_t>(set)];
        if (!last.empty() && last != to) {
          out.push_back(
              {"press-renames-set", entry_of(rename.from, rename.to),
               "the set that was parked as " + in_quotes(names_[static_cast<size_t>(set)]) +
                   " is parked as " + in_quotes(rename.to) +
                   " instead: the sets' names drift, and from then on the screen names it "
                   "by the new name",
               "give each entry of the active path its parked folder on the card, all but the "
               "one whose folder sits at the active path, so that a press parks each set "
               "under its own name"});
        }
        last_parked_[static_cast<size_t>(set)] = to;
        names_[static_cast<size_t>(set)] = rename.to;
      }
      if (active(to)) {
        brought = set;
        brought_by = &rename;
        brought_from = rename.from;
        brought_to = rename.to;
      } else {
        // Whether the folder is stranded depends on the presses still to come, so strands()
        // decides that later. A bringing in that landed beside its old place is kept here too.
        moves_.push_back({i, to, rename.from, rename.to});
      }
    }
    for (const auto& group : groups_) {
      const CheckedEntry& first = *group.front();
      const std::string& k = first.active_card.key;
      // A path that was already empty before the press is not blamed on this press.
      if (!at(before, k) || at(after, k)) continue;
      // The failed rename already explains the empty path, so its finding is extended instead of a
      // second one being added.
      if (failed) {
        out[*failed].text += ", and " + in_quotes(first.active) + " is left empty";
        continue;
      }
      std::string text = in_quotes(first.active) +
                         " holds a folder before the press and none after it: the press parks "
                         "it and brings no folder in there";
      std::string fix =
          "give " + in_quotes(first.active) +
          " an entry for each folder that should take turns there, with its parked folder "
          "on the card";
      // A set did come in, but at a different active path, so adding entries for this path would
      // not be the right advice.
      if (brought && !brought_to.empty() && key(brought_to) != k) {
        text += ", but brings a set in at another active path instead, " + in_quotes(brought_to);
        fix = kMultiplePathsFix;
      }
      int entry = -1;
      // Names the entry whose rename took the folder away from this path; it stays -1 when no
      // rename that was made started here.
      for (const SeenRename& rename : press.renames) {
        if (rename.result >= 0 && key(rename.from) == k) entry = entry_of(rename.from, rename.to);
      }
      out.push_back({"press-empties", entry, text, fix});
    }
    // Comparing the pointers leaves out a single rename from one active path to another, which
    // sets both `parked` and `brought` without parking anything. Parking a set and bringing it
    // back takes two renames.
    if (parked && brought && parked == brought && parked_by != brought_by) {
      out.push_back({"press-same-set", entry_of(brought_to, brought_from),
                     "the press parks the folder at " + in_quotes(brought_to) +
                         " and brings the same folder back: no other entry of that active path "
                         "has its parked folder on the card, so nothing changes",
                     "add an entry for each folder that should take turns there, with its "
                     "parked folder on the card"});
    }
    // The message names the set by the path it came in from, so a status text left from an earlier
    // press does not match.
    const bool shows_switch = brought && press.message == sim::Event::Message::kStatus &&
                              press.text == status_of(brought_from);
    // The tests go from the most telling to the least: an error message, then a press without
    // renames, and the outdated text only when no other finding explains the press.
    if (!failed && !shows_switch) {
      if (press.message == sim::Event::Message::kError) {
        const std::string why =
            press.log.empty() ? "" : " (the event log says " + in_quotes(press.log[0]) + ")";
        out.push_back({"press-error", -1, press.screen_words + why,
                       "put the switch list at " SWITCH_LIST_PATH " on the card"});
      } else if (press.renames.empty()) {
        out.push_back({"press-does-nothing", -1,
                       "the press does nothing on the card: no entry's folder sits at its "
                       "active path with its parked path free, and no parked folder can be "
                       "brought in; " +
                           press.screen_words,
                       "check that the list's paths name the card's folders, and that one "
                       "parked path of each active path is free"});
      } else if (out.empty()) {
        out.push_back({"press-old-text", -1,
                       "the screen does not say what the press did: " + press.screen_words,
                       "give each active path an entry for each folder that takes turns "
                       "there, with its parked folder on the card"});
      }
    }
    // Added after the loop over the active paths, so the sentence runs in order: what failed,
    // which path is left empty, what the screen says.
    if (failed) out[*failed].text += ", and " + press.screen_words;
    return out;
  }

  // False for a file at the path as well as for a key that the picture lacks.
  static bool at(const Holdings& holdings, const std::string& key) {
    auto it = holdings.find(key);
    return it != holdings.end() && it->second == PathKind::kFolder;
  }

  // A folder left where no later press takes it from: after the last press, the presses
  // of the cycle come round again.
  void strands(Verdict& verdict) const {
    const size_t m = presses_.size();
    for (const Move& move : moves_) {
      // Without a cycle, what follows the last press is unknown, so only moves with enough presses
      // after them are judged. Of 5 presses, number 2 is (2 * 2 < 5) and number 3 is not (3 * 2 >=
      // 5).
      if (!verdict.repeats && move.press * 2 >= m) continue;
      std::vector<size_t> later;
      for (size_t q = move.press + 1; q < m; q++) later.push_back(q);
      // With 4 presses and a cycle from 1, a move in press 2 is followed by press 3 and then by
      // press 1 of the next round. A move before the cycle needs no such wrap, as the presses up
      // to the last already include the whole cycle.
      if (verdict.repeats && move.press >= static_cast<size_t>(verdict.cycle_from)) {
        for (size_t q = static_cast<size_t>(verdict.cycle_from); q < move.press; q++) {
          later.push_back(q);
        }
      }
      // A later press that fails says why nothing comes back, in a warning of its own.
      const bool fails_later = std::any_of(later.begin(), later.end(), [&](size_t q) {
        return std::any_of(presses_[q].renames.begin(), presses_[q].renames.end(),
                           [](const SeenRename& r) { return r.result < 0; });
      });
      if (fails_later) continue;
      const bool back = std::any_of(later.begin(), later.end(), [&](size_t q) {
        // Compared with where the folder really lies: a later rename from the name that was asked
        // for does not find it there.
        return std::any_of(
            presses_[q].renames.begin(), presses_[q].renames.end(),
            [&](const SeenRename& r) { return r.result >= 0 && key(r.from) == move.landing; });
      });
      if (back) continue;
      // True when the folder landed somewhere other than at the path the rename named, because
      // that path lies in another folder.
      const bool kept = key(move.to) != move.landing;
      const bool brings = active(key(move.to));
      std::string text = "the press leaves the folder from " + in_quotes(move.from) + " at " +
                         in_quotes(kept ? landing_text(move) : move.to) +
                         ", a name from which no later press brings it back";
      std::string fix = "list the folder's name as a parked path of its active path";
      if (kept) {
        text += ": a rename keeps a folder in the folder where it lies, so it never reaches " +
                in_quotes(move.to);
        // Brought in from another folder, or parked into one: the parked path belongs
        // beside the active path either way.
        const std::string& parked = brings ? move.from : move.to;
        const std::string& at = brings ? move.to : move.from;
        // For the active path "ms0:/PSP/GAME" and the parked path "ms0:/SETS/GAME1" this gives
        // "ms0:/PSP/GAME1", which a rename can reach from the active path.
        const std::string beside = folder_of(at) + std::string(last_part(parked));
        fix = "put the parked path in the active path's folder: " + in_quotes(beside) +
              ", and move the folder at " + in_quotes(parked) + " there";
      }
      // There is one list of findings per press, in press order, so this joins whatever judge()
      // found for the press that moved the folder.
      verdict.findings[move.press].push_back(
          {"press-strands", brings ? entry_of(move.to, move.from) : entry_of(move.from, move.to),
           text, fix});
    }
  }

  // The folder a path's item lies in, as the list writes it, with its '/'.
  static std::string folder_of(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    // Slashes at the end are gone by now, so "ms0:/a/b/" gives "ms0:/a/" and not the whole path.
    // The slash is kept so that a name can be appended directly.
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? "" : path.substr(0, slash + 1));
  }

  // The new name's last part, in the folder of the old one, as the list writes them.
  static std::string landing_text(const Move& move) {
    return folder_of(move.from) + std::string(last_part(move.to));
  }

  // Adds one row per active path, in the order of groups_, with a name for each picture from the
  // start of the cycle to the last.
  void turns(Verdict& verdict) const {
    const size_t from = static_cast<size_t>(verdict.cycle_from);
    for (const auto& group : groups_) {
      const std::string& k = group.front()->active_card.key;
      std::vector<std::string> names;
      std::set<int> came;
      for (size_t s = from; s < ids_by_state_.size(); s++) {
        auto it = ids_by_state_[s].find(k);
        // An empty name keeps the row in step with the pictures when no folder is at the path.
        if (it == ids_by_state_[s].end()) {
          names.emplace_back();
          continue;
        }
        came.insert(it->second);
        // names_ holds the names as they stand after the last press, so a set appears under one
        // name throughout the row.
        names.emplace_back(last_part(names_[static_cast<size_t>(it->second)]));
      }
      verdict.turns.push_back(names);
      for (const CheckedEntry* entry : group) {
        // Starts from the sets parked before the first press: an entry whose parked folder was not
        // on the card then has no set to miss its turn.
        auto it = ids_by_state_.front().find(entry->parked_card.key);
        if (entry->parked.empty() || it == ids_by_state_.front().end() ||
            came.contains(it->second)) {
          continue;
        }
        verdict.notes.push_back({"never-comes-in", entry->index,
                                 "no press ever brings the set parked as " +
                                     in_quotes(entry->parked) + " in at " +
                                     in_quotes(entry->active) + ": it never takes its turn",
                                 kMultiplePathsFix});
      }
    }
  }

  static std::string rename_fix(const SeenRename& rename) {
    // Called for failed renames, so the result is negative here. Codes without a case of their own
    // get the general advice at the end.
    switch (rename.result) {
      case sim::kCardExists:
        return "make sure that nothing on the card takes the name " + in_quotes(rename.to) +
               ", or choose another name in the list";
      case sim::kCardNoEntry:
        return "check that " + in_quotes(rename.from) + " is written as the card's folder is named";
      case sim::kCardInvalid:
        return "use a name that the card can hold, without a '/' at its end";
      case sim::kCardNameTooLong:
        return "shorten the name after the last '/' to at most " +
               std::to_string(sim::kFatNameMax) + " characters";
      case sim::kCardBadDevice:
        return "start both paths with \"ms0:/\"";
      case sim::kCardReadOnly:
        return "pathrotator-sim run on this copy fails there too: on the PC, make the copy "
               "writable (for example chmod -R u+w and chattr -R -i on it) before you run it; on "
               "the Memory Stick itself nothing needs to change";
      default:
        return "check the Memory Stick on a PC: it may be locked, full or damaged";
    }
  }

  const std::vector<CheckedEntry>& entries_;
  const std::vector<SeenPress>& presses_;
  const std::vector<Holdings>& states_;
  // The entries grouped by active path.
  std::vector<std::vector<const CheckedEntry*>> groups_;
  std::map<std::string, std::string> keys_;  // the key of each path the list writes
  std::set<std::string> active_keys_;
  std::map<std::string, int> at_;  // the set at each key now
  // at_ as it was at each picture in states_: one copy before the first press and one after each
  // press, so both have the same indices.
  std::vector<std::map<std::string, int>> ids_by_state_;
  std::vector<std::string> names_;        // each set's parked path, as the list writes it
  std::vector<std::string> last_parked_;  // each set's key when last parked; "" not yet
  std::vector<Move> moves_;               // renames done to a name that is no active path
};

}  // namespace

// A path that holds nothing is recorded too. The keys therefore depend on the entries alone, and
// two pictures made from the same entries are equal exactly when the card holds the same kinds at
// those paths.
Holdings read_holdings(sim::Card& card, const std::vector<CheckedEntry>& entries) {
  Holdings out;
  for (const CheckedEntry& entry : entries) {
    for (const auto& [path, at] : {std::pair{&entry.active, &entry.active_card},
                                   std::pair{&entry.parked, &entry.parked_card}}) {
      // Several entries may share an active path; its key is looked up on the card once.
      if (path->empty() || unplaced(at->key) || out.contains(at->key)) continue;
      // A path for which the card gives no type counts as absent, as does anything that is neither
      // a folder nor a file.
      switch (card.type(*path).value_or(sim::StoredType::kOther)) {
        case sim::StoredType::kFolder:
          out[at->key] = PathKind::kFolder;
          break;
        case sim::StoredType::kFile:
          out[at->key] = PathKind::kFile;
          break;
        default:
          out[at->key] = PathKind::kAbsent;
      }
    }
  }
  return out;
}

// `states` must hold the picture before the first press and then one after each press, so its size
// is presses.size() + 1.
Verdict judge_presses(const std::vector<CheckedEntry>& entries,
                      const std::vector<SeenPress>& presses, const std::vector<Holdings>& states) {
  return Judge(entries, presses, states).run();
}

}  // namespace pathrotator::tools
