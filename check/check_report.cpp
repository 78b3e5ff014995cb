#include "check_report.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "rotation.h"
#include "switching/switch_list.h"
#include "words.h"

namespace pathrotator::check {

namespace {

using sim::folded;

// The stored paths of the files called like the switch list, anywhere on the card, a few
// thousand items deep at most.
std::vector<std::string> files_named(const sim::Storage& storage, std::string_view name) {
  std::vector<std::string> found;
  std::vector<std::string> folders = {""};
  size_t seen = 0;
  while (!folders.empty() && seen < 20000) {
    const std::string folder = folders.back();
    folders.pop_back();
    storage.list(folder, [&](std::string_view item, sim::StoredType type) {
      const std::string path =
          folder.empty() ? std::string(item) : folder + "/" + std::string(item);
      if (type == sim::StoredType::kFolder) folders.push_back(path);
      if (type == sim::StoredType::kFile && folded(item) == name) found.push_back(path);
      return ++seen < 20000;
    });
  }
  std::sort(found.begin(), found.end());
  return found;
}

// What the card holds instead of the switch list at `path`, in words: "" when nothing
// that looks like it.
std::string instead_of_list(const sim::Card& card, std::string_view path) {
  const std::string list(path);
  const std::string_view file = std::string_view(path).substr(path.rfind('/') + 1);
  if (card.type(list) == sim::StoredType::kFolder) {
    return ": " + list + " is a folder, not a file. Delete that folder and put the list there";
  }
  if (card.type(list + ".txt") == sim::StoredType::kFile) {
    return ": there is a file " + list + ".txt, which Windows shows as " + std::string(file) +
           " when it hides the last \".txt\". Rename it to " + std::string(file);
  }
  const std::vector<std::string> elsewhere = files_named(card.storage(), folded(file));
  if (!elsewhere.empty()) {
    return ": there is a " + std::string(file) + " at ms0:/" + elsewhere.front() + ". Move it to " +
           list;
  }
  const std::string folder = list.substr(0, list.rfind('/'));
  if (card.type(folder) != sim::StoredType::kFolder) {
    return ", and no folder " + folder + ". Make a folder \"" +
           folder.substr(folder.rfind('/') + 1) +
           "\" beside PSP, and put the switch list in it as " + std::string(file);
  }
  return ". Put the switch list there";
}

std::string read_list(sim::Card& card, const std::string& path, const std::string& name) {
  const int fd = card.open(path, sim::kOpenRead, 0);
  if (fd < 0) {
    throw std::runtime_error(name + ": there is no switch list there" +
                             (name == path ? instead_of_list(card, path) : std::string()));
  }
  std::string bytes;
  char buffer[4096];
  int got;
  while ((got = card.read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, got);
  card.close(fd);
  if (got < 0) throw std::runtime_error(name + ": the switch list cannot be read");
  return bytes;
}

std::vector<CheckedEntry> place_entries(sim::Card& card, const std::string& bytes,
                                        const std::vector<ModuleEntry>& read) {
  const std::vector<ListPiece> pieces = list_pieces(bytes);
  if (pieces.size() != read.size()) {
    throw std::runtime_error("the module read " + std::to_string(read.size()) +
                             " entries where the file has " + std::to_string(pieces.size()) +
                             " line pieces");
  }
  std::vector<CheckedEntry> entries;
  entries.reserve(pieces.size());
  for (size_t i = 0; i < pieces.size(); i++) {
    const std::string_view raw = std::string_view(bytes).substr(pieces[i].offset, pieces[i].size);
    if (raw.substr(0, raw.find('\0')) != read[i].line) {
      throw std::runtime_error("the module read entry " + std::to_string(i) +
                               " differently from the file's bytes");
    }
    CheckedEntry entry;
    entry.index = static_cast<int>(i);
    entry.piece = pieces[i];
    entry.active = read[i].active;
    entry.parked = read[i].parked;
    entry.active_card = card_path(card, entry.active);
    entry.parked_card = card_path(card, entry.parked);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<ActivePath> active_paths(const std::vector<CheckedEntry>& entries) {
  std::vector<ActivePath> out;
  for (const auto& group : active_groups(entries)) {
    ActivePath path;
    path.path = group.front()->active;
    int parkable = 0;
    for (const CheckedEntry* entry : group) {
      path.entries.push_back(entry->index);
      if (entry->parked_card.kind == PathKind::kFolder) path.parked_sets++;
      if (entry_state(*entry) == EntryState::kParkable) {
        if (!path.holder) path.holder = entry->index;
        parkable++;
      }
    }
    using Now = ActivePath::Now;
    if (group.front()->active_card.kind == PathKind::kFolder) {
      path.now = parkable == 0 ? Now::kUnlisted : parkable == 1 ? Now::kOneSet : Now::kClaimed;
    } else {
      path.now = path.parked_sets > 0 ? Now::kEmptyParked : Now::kNothing;
    }
    out.push_back(std::move(path));
  }
  return out;
}

// The entries by their two paths, active and parked: the indices of each pair, in order.
using EntriesByPaths = std::map<std::pair<std::string, std::string>, std::vector<int>>;

EntriesByPaths entries_by_paths(const std::vector<CheckedEntry>& entries) {
  EntriesByPaths out;
  for (const CheckedEntry& e : entries) out[{e.active, e.parked}].push_back(e.index);
  return out;
}

// The entry whose two paths a rename swaps, as a reader of the list tells it from the
// list's order: a press parks the first entry from the top with these paths, and brings in
// the first with them from `after` on (the entry after the one it parked, or 0), else the
// first from the top.
std::optional<int> rename_entry(const EntriesByPaths& entries, const PredictedRename& rename,
                                int after) {
  auto it = rename.parks ? entries.find({rename.from, rename.to})
                         : entries.find({rename.to, rename.from});
  if (it == entries.end()) return std::nullopt;
  const std::vector<int>& indices = it->second;
  if (rename.parks) return indices.front();
  auto from = std::lower_bound(indices.begin(), indices.end(), std::max(after, 0));
  return from != indices.end() ? *from : indices.front();
}

// Whether a rename parks: it takes some entry's active path to its parked path.
bool is_park(const EntriesByPaths& entries, const sim::Event& rename, bool first) {
  return first && entries.contains({rename.from, rename.to});
}

class Predictor {
 public:
  Predictor(const std::vector<CheckedEntry>& entries, ModuleOracle& module)
      : entries_(entries_by_paths(entries)), module_(module) {}

  Press press(int number, int frame) {
    const PressRun run = module_.press(frame);
    frame = run.frame;
    Press press;
    press.number = number;
    press.frame = frame;
    press.next_frame = run.next_frame;
    press.took_ns = run.took_ns;
    press.took_emulator_ns = run.took_emulator_ns;
    size_t rename_at = 0;
    for (const sim::Event& event : run.events) {
      const bool ours = event.frame >= frame;
      switch (event.kind) {
        case sim::Event::Kind::kSwitch:
          press.switched = true;
          break;
        case sim::Event::Kind::kRename: {
          const int result =
              rename_at < run.rename_results.size() ? run.rename_results[rename_at] : 0;
          rename_at++;
          if (!ours) break;
          PredictedRename rename{event.from, event.to, result, std::nullopt,
                                 is_park(entries_, event, press.renames.empty())};
          rename.entry =
              rename_entry(entries_, rename, press.parked_entry ? *press.parked_entry + 1 : 0);
          if (rename.result >= 0 && rename.entry) {
            (rename.parks ? press.parked_entry : press.brought_in) = rename.entry;
          }
          press.renames.push_back(std::move(rename));
          break;
        }
        case sim::Event::Kind::kLog:
          if (ours) press.log.push_back(event.text);
          break;
        case sim::Event::Kind::kMessage:
          if (event.frame <= frame) {
            message_ = event.message;
            text_ = event.text;
          }
          break;
      }
    }
    press.message = message_;
    press.text = text_;
    return press;
  }

 private:
  const EntriesByPaths entries_;
  ModuleOracle& module_;
  sim::Event::Message message_ = sim::Event::Message::kNone;
  std::string text_;
};

std::string screen_words(const Press& press) {
  if (const char* kind = message_kind_name(press.message)) {
    return std::string("the screen shows the ") + kind + " message " + in_quotes(press.text);
  }
  return "the screen shows no message";
}

// Static warnings that a finding of a press kind can be the effect of, the likeliest first:
// the finding joins the likeliest of them on its entry, so that one problem makes one
// warning.
const std::map<std::string, std::vector<std::string>>& explained_by() {
  static const std::map<std::string, std::vector<std::string>> causes = {
      {"press-rename-fails",
       {"no-semicolon", "parked-is-file", "trailing-slash", "spaces", "bad-name", "long-name",
        "not-device-form", "dot-part", "same-parked-path", "log-name", "other-folder"}},
      {"press-strands", {"other-folder", "trailing-slash"}},
      {"press-renames-set", {"several-parkable"}},
  };
  return causes;
}

SeenPress seen(const Press& press) {
  SeenPress out;
  for (const PredictedRename& r : press.renames) out.renames.push_back({r.from, r.to, r.result});
  out.log = press.log;
  out.message = press.message;
  out.text = press.text;
  out.screen_words = screen_words(press);
  return out;
}

// The findings of the presses as warnings: equal findings of several presses as one, and
// each joined to the warning about its cause where the list's text shows one.
void press_warnings(const Verdict& verdict, Report& report) {
  struct Group {
    Finding finding;
    std::vector<int> presses;
  };
  std::vector<Group> groups;
  std::map<std::tuple<std::string, int, std::string, std::string>, size_t> group_of;
  for (size_t p = 0; p < verdict.findings.size(); p++) {
    for (const Finding& f : verdict.findings[p]) {
      auto [it, fresh] =
          group_of.emplace(std::tuple{f.kind, f.entry, f.text, f.fix}, groups.size());
      if (fresh) groups.push_back({f, {}});
      groups[it->second].presses.push_back(static_cast<int>(p + 1));
    }
  }
  auto line_of = [&](int entry) {
    return entry >= 0 ? report.entries[static_cast<size_t>(entry)].piece.line : 0;
  };
  std::vector<Warning> added;
  Warning* utf16 = nullptr;
  std::map<std::pair<int, std::string>, Warning*> first_of;  // by entry and kind
  for (Warning& w : report.warnings) {
    if (w.kind == "utf-16") utf16 = &w;
    first_of.emplace(std::pair{w.entry, w.kind}, &w);
  }
  for (const Group& g : groups) {
    const std::string said = presses_words(g.presses) + ": " + g.finding.text;
    Warning* cause = utf16;
    // The likeliest cause first: the explaining kinds are listed in that order.
    const auto causes = explained_by().find(g.finding.kind);
    if (cause == nullptr && causes != explained_by().end() && g.finding.entry >= 0) {
      for (const std::string& kind : causes->second) {
        auto it = first_of.find({g.finding.entry, kind});
        if (cause == nullptr && it != first_of.end()) cause = it->second;
      }
    }
    if (cause != nullptr) {
      cause->severity = Warning::Severity::kFails;
      cause->text += ". In " + said;
      cause->presses.insert(cause->presses.end(), g.presses.begin(), g.presses.end());
      std::sort(cause->presses.begin(), cause->presses.end());
      continue;
    }
    added.push_back({g.finding.entry,
                     line_of(g.finding.entry),
                     g.finding.kind,
                     said,
                     g.finding.fix,
                     Warning::Severity::kFails,
                     g.presses,
                     {}});
  }
  for (const Finding& note : verdict.notes) {
    added.push_back({note.entry,
                     line_of(note.entry),
                     note.kind,
                     note.text,
                     note.fix,
                     Warning::Severity::kNote,
                     {},
                     {}});
  }
  report.warnings.insert(report.warnings.end(), added.begin(), added.end());
}

// Warnings about the text of a line that makes its paths other than the owner wrote them.
// A byte-order mark before a comment line changes no path.
bool mangles_paths(const Report& report, const Warning& w) {
  if (w.entry < 0) return false;
  if (w.kind == "byte-order-mark" || w.kind == "leading-bytes") {
    return !comment_line(report.entries[static_cast<size_t>(w.entry)]);
  }
  return w.kind == "cr-line-ends" || w.kind == "spaces";
}

// A path as the owner meant it: without the bytes before its device, and without the
// spaces and tabs at its ends; folded as the card compares names.
std::string meant(std::string_view path) {
  const size_t device = folded(path).find("ms0:/");
  if (device != std::string_view::npos) path.remove_prefix(device);
  while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.remove_suffix(1);
  return folded(path);
}

// Whether `w` follows from the warning `cause`, which mangles the paths of its line: a
// warning of the same line about its paths, a failing press of its active path, the
// active path's nothing to rotate, and the set at the path it meant, which then is nobody's.
bool follows_from(const Report& report, const Warning& cause, const Warning& w) {
  static const std::set<std::string> kSameLine = {"not-device-form",   "other-folder",
                                                  "nothing-to-rotate", "bad-name",
                                                  "several-parkable",  "parked-is-file"};
  if (cause.kind == "cr-line-ends") return true;
  const CheckedEntry& line = report.entries[static_cast<size_t>(cause.entry)];
  const std::string path = meant(line.active);
  const auto in_play = [&](int entry) {
    if (entry < 0) return true;
    const CheckedEntry& e = report.entries[static_cast<size_t>(entry)];
    return e.active_card.key == line.active_card.key || meant(e.active) == path;
  };
  if (w.kind.starts_with("press-") || w.kind == "never-comes-in") return in_play(w.entry);
  if (w.entry == cause.entry) return kSameLine.contains(w.kind);
  return w.kind == "unlisted-set" && in_play(w.entry);
}

// Each warning that follows from another goes under it, the cause first: one problem
// makes one warning, and the fix named is the cause's.
void nest_consequences(Report& report) {
  std::vector<Warning>& all = report.warnings;
  std::vector<bool> taken(all.size(), false);
  const auto take = [&](size_t c, size_t w) {
    Warning& cause = all[c];
    if (all[w].severity == Warning::Severity::kFails) cause.severity = Warning::Severity::kFails;
    cause.presses.insert(cause.presses.end(), all[w].presses.begin(), all[w].presses.end());
    std::sort(cause.presses.begin(), cause.presses.end());
    cause.presses.erase(std::unique(cause.presses.begin(), cause.presses.end()),
                        cause.presses.end());
    cause.consequences.push_back(all[w]);
    taken[w] = true;
  };
  for (size_t c = 0; c < all.size(); c++) {
    if (taken[c] || !mangles_paths(report, all[c])) continue;
    for (size_t w = 0; w < all.size(); w++) {
      if (w != c && !taken[w] && !mangles_paths(report, all[w]) &&
          follows_from(report, all[c], all[w])) {
        take(c, w);
      }
    }
  }
  // Files where the sets should be: the press that does nothing, and the files at the
  // parked names of the same entries.
  for (size_t c = 0; c < all.size(); c++) {
    if (taken[c] || all[c].kind != "files-not-folders") continue;
    const CheckedEntry& first = report.entries[static_cast<size_t>(all[c].entry)];
    for (size_t w = 0; w < all.size(); w++) {
      if (taken[w] || w == c) continue;
      const bool same_path =
          all[w].entry >= 0 && report.entries[static_cast<size_t>(all[w].entry)].active_card.key ==
                                   first.active_card.key;
      if (all[w].kind == "press-does-nothing" || (all[w].kind == "parked-is-file" && same_path)) {
        take(c, w);
      }
    }
  }
  std::vector<Warning> kept;
  for (size_t i = 0; i < all.size(); i++) {
    if (!taken[i]) kept.push_back(std::move(all[i]));
  }
  all = std::move(kept);
}

// The sets each active path holds over the cycle; the rotation when it is healthy.
void rotation(const Verdict& verdict, Report& report) {
  for (size_t i = 0; i < report.active_paths.size() && i < verdict.sets_in_turn.size(); i++) {
    report.active_paths[i].sets_in_turn = verdict.sets_in_turn[i];
    // A path that never holds a set, such as one that names nothing on the card, has no
    // turns to show.
    if (verdict.healthy && i < verdict.turns.size() && verdict.turns[i].size() >= 2 &&
        verdict.sets_in_turn[i] > 0) {
      report.rotation.push_back({report.active_paths[i].path, verdict.turns[i]});
    }
  }
}

// The items on a card that its operations created, renamed or gave a name to, by key,
// from the card's own record of each call: what a press can have changed.
class ItemsTouched {
 public:
  explicit ItemsTouched(sim::Card& card) : card_(card), earlier_(card.on_operation) {
    card_.on_operation = [this](const sim::CardOperation& op) {
      if (earlier_) earlier_(op);
      if (op.result < 0) return;
      if (op.kind == sim::CardOperation::Kind::kOpen) {
        items_.insert(card_path(card_, op.path).key);
      } else if (op.kind == sim::CardOperation::Kind::kRename) {
        // The item keeps its folder and takes the new name's last part.
        const std::string from = card_path(card_, op.path).key;
        const size_t slash = from.rfind('/');
        const std::string_view to = op.path2;
        items_.insert(from);
        items_.insert((slash == std::string::npos ? "" : from.substr(0, slash + 1)) +
                      folded(to.substr(to.rfind('/') + 1)));
      }
    };
  }
  ~ItemsTouched() { card_.on_operation = earlier_; }
  ItemsTouched(const ItemsTouched&) = delete;
  ItemsTouched& operator=(const ItemsTouched&) = delete;

  const std::set<std::string>& items() const { return items_; }
  void clear() { items_.clear(); }

 private:
  sim::Card& card_;
  std::function<void(const sim::CardOperation&)> earlier_;
  std::set<std::string> items_;
};

}  // namespace

PressRun press_chord(sim::ObservedHandheld& handheld, int frame,
                     const std::function<void()>& pressed) {
  PressRun run;
  const auto step = [&](uint32_t buttons) {
    for (sim::Event& event : handheld.step_refresh(buttons)) {
      if (event.kind == sim::Event::Kind::kRename) run.rename_results.push_back(event.result);
      run.events.push_back(std::move(event));
    }
  };
  while (handheld.refreshes() < frame) step(0);
  const int passes = handheld.frames();
  while (handheld.frames() == passes) {
    run.frame = handheld.refreshes();
    step(CHORD_MASK);
  }
  run.took_ns = handheld.last_pass_ns();
  run.took_emulator_ns = handheld.last_pass_emulator_ns();
  run.next_frame = handheld.next_pass_refresh();
  if (pressed) pressed();
  const int after = handheld.frames();
  while (handheld.frames() == after) step(0);
  return run;
}

bool Press::failed_rename() const {
  return std::any_of(renames.begin(), renames.end(),
                     [](const PredictedRename& r) { return r.result < 0; });
}

Report make_report(sim::Card& card, const std::string& list_path, const std::string& list_name,
                   ModuleOracle& module, const CheckOptions& options) {
  Report report;
  report.list_name = list_name;
  const std::string bytes = read_list(card, list_path, list_name);
  report.entries = place_entries(card, bytes, module.read_list());
  report.lines = report.entries.empty() ? 0 : report.entries.back().piece.line;
  report.active_paths = active_paths(report.entries);
  report.warnings = find_warnings(bytes, report.entries);
  report.shown = options.next;

  const int most = static_cast<int>(2 * report.entries.size() + 2);
  const int limit = std::max(options.next, most);
  HoldingsHistory holdings(card, report.entries);
  PressJudge judge(report.entries, holdings.first());
  Predictor predictor(report.entries, module);
  std::optional<size_t> repeated;
  uint64_t press_paths = 0;
  {
    ItemsTouched touched(module.pressed_card());
    int frame = kFirstPressFrame;
    for (int i = 0; i < limit; i++) {
      touched.clear();
      report.presses.push_back(predictor.press(i + 1, frame));
      const Press& press = report.presses.back();
      press_paths += 2 * press.renames.size();
      repeated = holdings.record(module.pressed_card(), touched.items());
      judge.press(seen(press), holdings);
      if (options.progress) options.progress(i + 1, limit);
      if (i + 1 >= options.next && (repeated || i + 1 >= most)) break;
      // The next press comes when this one's message is gone: it lasts kPressEvery passes
      // of the module's loop, this one's included, and this pass ends with its switch.
      frame = press.next_frame + kPressEvery - 1;
    }
  }
  const int done = static_cast<int>(report.presses.size());
  if (options.progress && done < limit) options.progress(done, done);
  const Verdict verdict = judge.verdict(repeated);
  report.figures = holdings.figures();
  report.figures.stored_paths += judge.stored_paths() + press_paths;
  press_warnings(verdict, report);
  nest_consequences(report);
  report.healthy = verdict.healthy;
  rotation(verdict, report);
  return report;
}

std::vector<Warning> list_warnings(sim::Card& card, const std::string& list_path,
                                   const std::string& list_name, ModuleOracle& module) {
  const std::string bytes = read_list(card, list_path, list_name);
  return find_warnings(bytes, place_entries(card, bytes, module.read_list()));
}

int exit_status(const Report& report) {
  const auto fails = [](const Warning& w) { return w.severity == Warning::Severity::kFails; };
  return std::any_of(report.warnings.begin(), report.warnings.end(), fails) ? 1 : 0;
}

}  // namespace pathrotator::check
