#include "rotation.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

#include "observer/observer.h"
#include "switching/switch_list.h"
#include "words.h"

namespace pathrotator::check {

namespace {

using sim::folded;

using sim::last_part;
using sim::status_text;

// The status message that an activation of `parked` writes, as the screen shows it.
std::string status_of(std::string_view parked) { return sim::shown_text(status_text(parked)); }

const std::string kMultiplePathsFix =
    "a press parks the first folder from the top and brings in the next parked set, "
    "whatever its active path: list one active path only";

}  // namespace

class PressJudge::Impl {
 public:
  Impl(const std::vector<CheckedEntry>& entries, const Holdings& first)
      : entries_(entries), groups_(active_groups(entries)) {
    for (const CheckedEntry& entry : entries_) {
      keys_.emplace(entry.active, entry.active_card.key);
      keys_.emplace(entry.parked, entry.parked_card.key);
      entry_by_paths_.emplace(std::pair{entry.active, entry.parked}, entry.index);
    }
    for (size_t g = 0; g < groups_.size(); g++) {
      active_keys_.emplace(groups_[g].front()->active_card.key, g);
    }
    start(first);
    first_at_ = at_;
    active_changes_.resize(groups_.size());
  }

  void press(const SeenPress& press, const HoldingsHistory& holdings) {
    findings_.push_back(judge(findings_.size(), press, holdings));
  }

  Verdict verdict(std::optional<size_t> repeated) {
    Verdict verdict;
    verdict.findings = std::move(findings_);
    if (repeated) {
      verdict.cycle_from = static_cast<int>(*repeated);
      verdict.repeats = true;
    }
    strands(verdict);
    const bool wrong = std::any_of(verdict.findings.begin(), verdict.findings.end(),
                                   [](const std::vector<Finding>& f) { return !f.empty(); });
    turns(verdict, verdict.repeats && !wrong);
    if (wrong) verdict.notes.clear();
    verdict.healthy = verdict.repeats && verdict.notes.empty() && !wrong;
    if (!verdict.healthy) verdict.turns.clear();
    return verdict;
  }

  uint64_t stored_paths() const {
    uint64_t changes = 0;
    for (const auto& group : active_changes_) changes += group.size();
    uint64_t renamed = 0;
    for (const auto& [key, presses] : renamed_from_) renamed += 1 + presses.size();
    return at_.size() + first_at_.size() + changes + moves_.size() * 3 + renamed +
           failed_presses_.size() + last_rename_from_.size();
  }

 private:
  struct Move {
    size_t press;
    size_t rename;  // its place among the press's renames
    std::string landing;
    std::string from;
    std::string to;
  };

  std::string key(const std::string& text) const {
    auto it = keys_.find(text);
    return it == keys_.end() ? "?" + text : it->second;
  }

  // Where a rename that was made leaves the folder: in the folder it lay in, under the
  // new name's last part.
  std::string landing(const SeenRename& rename) const {
    const std::string from = key(rename.from);
    const size_t slash = from.rfind('/');
    const std::string name = folded(last_part(rename.to));
    return slash == std::string::npos ? name : from.substr(0, slash) + "/" + name;
  }

  bool active(const std::string& key) const { return active_keys_.contains(key); }

  // The first entry whose active path is `active` and whose parked path is `parked`.
  int entry_of(const std::string& active, const std::string& parked) const {
    auto it = entry_by_paths_.find(std::pair{active, parked});
    return it == entry_by_paths_.end() ? -1 : it->second;
  }

  int new_set(const std::string& name, const std::string& parked_key) {
    names_.push_back(name);
    last_parked_.push_back(parked_key);
    return static_cast<int>(names_.size() - 1);
  }

  // A set for every folder at one of the list's paths before the first press, named by
  // the parked path it has, or, at an active path, the one its entry parks it as.
  void start(const Holdings& first) {
    for (const auto& [key, kind] : first) {
      if (kind != PathKind::kFolder) continue;
      std::string name;
      std::string parked_key;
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

  std::vector<Finding> judge(size_t i, const SeenPress& press, const HoldingsHistory& holdings) {
    const auto before = [&](const std::string& k) {
      return holdings.before(k) == PathKind::kFolder;
    };
    const auto after = [&](const std::string& k) { return holds_folder(holdings.now(), k); };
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
    for (size_t r = 0; r < press.renames.size(); r++) {
      const SeenRename& rename = press.renames[r];
      const std::string from = key(rename.from);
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
        if (failed_presses_.empty() || failed_presses_.back() != i) failed_presses_.push_back(i);
        continue;
      }
      const std::string to = landing(rename);
      auto it = at_.find(from);
      const int set = it == at_.end() ? new_set(rename.from, "") : it->second;
      if (it != at_.end()) at_.erase(it);
      at_[to] = set;
      std::vector<size_t>& from_presses = renamed_from_[from];
      if (from_presses.empty() || from_presses.back() != i) from_presses.push_back(i);
      last_rename_from_[{from, i}] = r;
      for (const std::string* k : {&from, &to}) {
        auto group = active_keys_.find(*k);
        if (group == active_keys_.end()) continue;
        auto now = at_.find(*k);
        active_changes_[group->second].push_back({i + 1, now == at_.end() ? -1 : now->second});
      }
      if (active(from) && !parked) {
        parked = set;
        parked_by = &rename;
      }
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
        moves_.push_back({i, r, to, rename.from, rename.to});
      }
    }
    for (const auto& group : groups_) {
      const CheckedEntry& first = *group.front();
      const std::string& k = first.active_card.key;
      if (!before(k) || after(k)) continue;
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
      if (brought && !brought_to.empty() && key(brought_to) != k) {
        text += ", but brings a set in at another active path instead, " + in_quotes(brought_to);
        fix = kMultiplePathsFix;
      }
      int entry = -1;
      for (const SeenRename& rename : press.renames) {
        if (rename.result >= 0 && key(rename.from) == k) entry = entry_of(rename.from, rename.to);
      }
      out.push_back({"press-empties", entry, text, fix});
    }
    if (parked && brought && parked == brought && parked_by != brought_by) {
      out.push_back({"press-same-set", entry_of(brought_to, brought_from),
                     "the press parks the folder at " + in_quotes(brought_to) +
                         " and brings the same folder back: no other entry of that active path "
                         "has its parked folder on the card, so nothing changes",
                     "add an entry for each folder that should take turns there, with its "
                     "parked folder on the card"});
    }
    const bool shows_switch = brought && press.message == sim::Event::Message::kStatus &&
                              press.text == status_of(brought_from);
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
    if (failed) out[*failed].text += ", and " + press.screen_words;
    return out;
  }

  static bool holds_folder(const Holdings& holdings, const std::string& key) {
    auto it = holdings.find(key);
    return it != holdings.end() && it->second == PathKind::kFolder;
  }

  // Whether one of `presses` (in ascending order) lies in [from, to).
  static bool any_in(const std::vector<size_t>& presses, size_t from, size_t to) {
    auto it = std::lower_bound(presses.begin(), presses.end(), from);
    return it != presses.end() && *it < to;
  }

  // A folder left where no later press takes it from: after the last press, the presses
  // of the cycle come round again.
  void strands(Verdict& verdict) const {
    const size_t m = verdict.findings.size();
    const size_t cycle_from = static_cast<size_t>(verdict.cycle_from);
    for (const Move& move : moves_) {
      if (!verdict.repeats && move.press * 2 >= m) continue;
      // The later presses: those after it and, in a cycle, those of the cycle before it.
      const bool wraps = verdict.repeats && move.press >= cycle_from;
      const auto later = [&](const std::vector<size_t>& presses) {
        return any_in(presses, move.press + 1, m) ||
               (wraps && any_in(presses, cycle_from, move.press));
      };
      // A later press that fails says why nothing comes back, in a warning of its own.
      if (later(failed_presses_)) continue;
      auto back = renamed_from_.find(move.landing);
      if (back != renamed_from_.end() && later(back->second)) continue;
      // The same press may bring it back at once, as when no other set can come in.
      auto same = last_rename_from_.find({move.landing, move.press});
      if (same != last_rename_from_.end() && same->second > move.rename) continue;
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
        const std::string beside = folder_of(at) + std::string(last_part(parked));
        fix = "put the parked path in the active path's folder: " + in_quotes(beside) +
              ", and move the folder at " + in_quotes(parked) + " there";
      }
      verdict.findings[move.press].push_back(
          {"press-strands", brings ? entry_of(move.to, move.from) : entry_of(move.from, move.to),
           text, fix});
    }
  }

  // The folder a path's item lies in, as the list writes it, with its '/'.
  static std::string folder_of(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? "" : path.substr(0, slash + 1));
  }

  // The new name's last part, in the folder of the old one, as the list writes them.
  static std::string landing_text(const Move& move) {
    return folder_of(move.from) + std::string(last_part(move.to));
  }

  // The sets at each active path from the start of the cycle on; their names too when
  // `named`.
  void turns(Verdict& verdict, bool named) const {
    const size_t from = static_cast<size_t>(verdict.cycle_from);
    const size_t states = verdict.findings.size() + 1;
    for (size_t g = 0; g < groups_.size(); g++) {
      const auto& group = groups_[g];
      const std::string& k = group.front()->active_card.key;
      auto first = first_at_.find(k);
      int id = first == first_at_.end() ? -1 : first->second;
      const auto& changes = active_changes_[g];
      size_t next = 0;
      std::vector<std::string> names;
      std::set<int> came;
      std::set<std::string> sets;
      for (size_t s = 0; s < states; s++) {
        for (; next < changes.size() && changes[next].first <= s; next++) id = changes[next].second;
        if (s < from) continue;
        std::string name;
        if (id >= 0) {
          came.insert(id);
          name = last_part(names_[static_cast<size_t>(id)]);
          sets.insert(name);
        }
        if (named) names.push_back(std::move(name));
      }
      verdict.sets_in_turn.push_back(static_cast<int>(sets.size()));
      if (named) verdict.turns.push_back(std::move(names));
      for (const CheckedEntry* entry : group) {
        auto it = first_at_.find(entry->parked_card.key);
        if (entry->parked.empty() || it == first_at_.end() || came.contains(it->second)) {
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
    switch (rename.result) {
      case sim::kCardExists:
        return "make sure that nothing on the card takes the name " + in_quotes(rename.to) +
               ", or choose another name in the list";
      case sim::kCardNoEntry:
        return "check that " + in_quotes(rename.from) + " is written as the card's folder is named";
      case sim::kCardInvalid:
        if (rename.to.ends_with('/')) return "delete the '/' at the end of " + in_quotes(rename.to);
        if (rename.to.ends_with(' ') || rename.to.ends_with('\t')) {
          return "delete the spaces and tabs at the end of " + in_quotes(rename.to);
        }
        return fat_name_fix();
      case sim::kCardNameTooLong:
        return "shorten the name after the last '/' to at most " +
               std::to_string(sim::kFatNameMax) + " characters";
      case sim::kCardBadDevice:
        if (rename.from.empty() || rename.to.empty()) {
          return "write the line as the active path, ';', and the parked path";
        }
        return "start both paths with \"ms0:/\"";
      case sim::kCardReadOnly:
        return "pathrotator-sim run on this copy fails there too: on the PC, make the copy "
               "writable (for example chmod -R u+w on it, and chattr -R -i -a, which clears "
               "the immutable and append-only flags) before you run it; on the Memory Stick "
               "itself nothing needs to change";
      default:
        return "check the Memory Stick on a PC: it may be locked, full or damaged";
    }
  }

  const std::vector<CheckedEntry>& entries_;
  std::vector<std::vector<const CheckedEntry*>> groups_;
  std::map<std::string, std::string> keys_;  // the key of each path the list writes
  std::map<std::pair<std::string, std::string>, int> entry_by_paths_;  // the first of each
  std::map<std::string, size_t> active_keys_;  // each active path's key, with its group
  std::vector<std::vector<Finding>> findings_;
  std::map<std::string, int> at_;        // the set at each key now
  std::map<std::string, int> first_at_;  // ... and before the first press
  // For each active path, the set at it (-1 for none) from each state on that changed it.
  std::vector<std::vector<std::pair<size_t, int>>> active_changes_;
  std::vector<std::string> names_;        // each set's parked path, as the list writes it
  std::vector<std::string> last_parked_;  // each set's key when last parked; "" not yet
  std::vector<Move> moves_;               // renames done to a name that is no active path
  // The presses that renamed an item away from each key, and those in which a rename failed.
  std::map<std::string, std::vector<size_t>> renamed_from_;
  // The last successful rename from a path in a press: its place among the press's renames.
  std::map<std::pair<std::string, size_t>, size_t> last_rename_from_;
  std::vector<size_t> failed_presses_;
};

Holdings read_holdings(sim::Card& card, const std::vector<CheckedEntry>& entries) {
  Holdings out;
  for (const CheckedEntry& entry : entries) {
    for (const auto& [path, at] : {std::pair{&entry.active, &entry.active_card},
                                   std::pair{&entry.parked, &entry.parked_card}}) {
      if (path->empty() || unplaced(at->key) || out.contains(at->key)) continue;
      out[at->key] = held_at(card, *path);
    }
  }
  return out;
}

namespace {

// One path's share of a state's hash: the state's is the sum of its paths', so that a
// press changes it by what it changes.
uint64_t share(const std::string& key, PathKind kind) {
  uint64_t x =
      std::hash<std::string>{}(key) + 0x9e3779b97f4a7c15ull * (static_cast<uint64_t>(kind) + 1);
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

}  // namespace

HoldingsHistory::HoldingsHistory(sim::Card& card, const std::vector<CheckedEntry>& entries)
    : first_(read_holdings(card, entries)), now_(first_) {
  for (const CheckedEntry& entry : entries) {
    for (const auto& [path, at] : {std::pair{&entry.active, &entry.active_card},
                                   std::pair{&entry.parked, &entry.parked_card}}) {
      if (first_.contains(at->key)) paths_.emplace(at->key, *path);
    }
  }
  for (const auto& [key, kind] : now_) hash_ += share(key, kind);
  states_.emplace(hash_, 0);
  changes_end_.push_back(0);
  figures_.paths_read = first_.size();
}

PathKind HoldingsHistory::before(const std::string& key) const {
  for (const HoldingChange& change : last_) {
    if (change.key == key) return change.before;
  }
  auto it = now_.find(key);
  return it == now_.end() ? PathKind::kAbsent : it->second;
}

std::optional<size_t> HoldingsHistory::record(sim::Card& card,
                                              const std::set<std::string>& touched) {
  last_.clear();
  std::set<std::string> read;
  for (const std::string& item : touched) {
    if (paths_.contains(item)) read.insert(item);
    // What lies inside the item: the keys that start with it and a '/', or all for the root.
    const std::string inside = item.empty() ? item : item + '/';
    for (auto it = paths_.lower_bound(inside); it != paths_.end() && it->first.starts_with(inside);
         ++it) {
      read.insert(it->first);
    }
  }
  for (const std::string& key : read) {
    figures_.paths_read++;
    const PathKind kind = held_at(card, paths_.at(key));
    PathKind& now = now_.at(key);
    if (now == kind) continue;
    last_.push_back({key, now, kind});
    hash_ += share(key, kind) - share(key, now);
    now = kind;
  }
  changes_.insert(changes_.end(), last_.begin(), last_.end());
  changes_end_.push_back(changes_.size());
  const size_t state = changes_end_.size() - 1;
  figures_.presses++;
  figures_.state_lookups++;
  std::vector<size_t> same;
  for (auto [it, end] = states_.equal_range(hash_); it != end; ++it) same.push_back(it->second);
  std::sort(same.begin(), same.end());
  states_.emplace(hash_, state);
  for (size_t earlier : same) {
    if (equals_now(earlier)) return earlier;
  }
  return std::nullopt;
}

// Whether the holdings of `state` are those now: every path that a press since changed
// holds again what it held then.
bool HoldingsHistory::equals_now(size_t state) {
  figures_.state_comparisons++;
  std::set<std::string_view> seen;
  for (size_t c = changes_end_[state]; c < changes_.size(); c++) {
    const HoldingChange& change = changes_[c];
    if (!seen.insert(change.key).second) continue;
    figures_.compared_paths++;
    if (now_.at(change.key) != change.before) return false;
  }
  return true;
}

PredictionFigures HoldingsHistory::figures() const {
  PredictionFigures out = figures_;
  out.stored_paths = first_.size() + now_.size() + paths_.size() + changes_.size();
  return out;
}

PressJudge::PressJudge(const std::vector<CheckedEntry>& entries, const Holdings& first)
    : impl_(std::make_unique<Impl>(entries, first)) {}

PressJudge::~PressJudge() = default;

void PressJudge::press(const SeenPress& press, const HoldingsHistory& holdings) {
  impl_->press(press, holdings);
}

Verdict PressJudge::verdict(std::optional<size_t> repeated) { return impl_->verdict(repeated); }

uint64_t PressJudge::stored_paths() const { return impl_->stored_paths(); }

}  // namespace pathrotator::check
