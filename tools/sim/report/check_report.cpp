/*
 * Builds the report on a switch list: what its entries name on the card, what is wrong with the
 * list, and what the next presses would do. make_report reads the file's bytes through the
 * simulated card and pairs them with the module's own reading, so that entry i of one is entry i
 * of the other. The presses then run on the module oracle one after another, and their events
 * become Press records and, where a press fails, warnings. The entries must be in place first,
 * since the later steps refer to them by index.
 */
#include "check_report.h"

#include <algorithm>
#include <stdexcept>

#include "switching/switch_list.h"
#include "words.h"

namespace pathrotator::tools {

namespace {

// The text goes in as it stands, with no escaping of quotes inside it: this is for sentences, not
// for JSON.
std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

// Reads in chunks of up to 4096 bytes until the card gives 0 at the end of the file or a negative
// result on failure. `path` is what the card opens; `name` just heads the error messages.
std::string read_list(sim::Card& card, const std::string& path, const std::string& name) {
  const int fd = card.open(path, sim::kOpenRead, 0);
  if (fd < 0) throw std::runtime_error(name + ": there is no switch list there");
  std::string bytes;
  char buffer[4096];
  int got;
  while ((got = card.read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, got);
  // The descriptor is closed before the result is looked at, so a failed read does not leave it
  // open. What was read up to the failure is dropped with the throw.
  card.close(fd);
  if (got < 0) throw std::runtime_error(name + ": the switch list cannot be read");
  return bytes;
}

// Joins the two readings by position: the piece gives the place in the file, the module's entry
// gives the two paths, and the card tells what sits at them. A difference in count or text throws,
// because warnings would otherwise point at the wrong lines.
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
    // The piece is compared up to its first NUL byte: a piece of "ab", NUL, "cd" has to match a
    // module line "ab". Without a NUL, find gives npos and the whole piece is compared.
    if (raw.substr(0, raw.find('\0')) != read[i].line) {
      throw std::runtime_error("the module read entry " + std::to_string(i) +
                               " differently from the file's bytes");
    }
    CheckedEntry entry;
    // The index equals the position in the returned vector. press_warnings relies on that when it
    // goes from an index back to an entry.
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
    // The entries of a group share one active path, so the first stands for the group here and for
    // the folder test below. A group must therefore hold at least one entry.
    path.path = group.front()->active;
    int parkable = 0;
    for (const CheckedEntry* entry : group) {
      path.entries.push_back(entry->index);
      // This counts entries, not folders: two entries with the same parked path, where a folder
      // sits, add 2.
      if (entry->parked_card.kind == PathKind::kFolder) path.parked_sets++;
      if (entry_state(*entry) == EntryState::kParkable) {
        // The first parkable entry in the group's order becomes the holder; later ones just raise
        // the count.
        if (!path.holder) path.holder = entry->index;
        parkable++;
      }
    }
    using Now = ActivePath::Now;
    // With a folder at the active path, 0 parkable entries give kUnlisted, 1 gives kOneSet and 2
    // or more give kClaimed. With none there, what counts is whether a parked folder could still
    // come in.
    if (group.front()->active_card.kind == PathKind::kFolder) {
      path.now = parkable == 0 ? Now::kUnlisted : parkable == 1 ? Now::kOneSet : Now::kClaimed;
    } else {
      path.now = path.parked_sets > 0 ? Now::kEmptyParked : Now::kNothing;
    }
    out.push_back(std::move(path));
  }
  return out;
}

// The entry whose two paths a rename swaps: for a park, the entry `park` gave; for an
// activation, the first from `after` on, else from the top, as the module searches.
std::optional<int> rename_entry(const std::vector<CheckedEntry>& entries,
                                const PredictedRename& rename, int park, int after) {
  // Paths are compared byte for byte, so a rename matches an entry only in the spelling that the
  // list uses.
  auto matches = [&](const CheckedEntry& e) {
    return rename.parks ? e.active == rename.from && e.parked == rename.to
                        : e.parked == rename.from && e.active == rename.to;
  };
  if (rename.parks && park >= 0 && static_cast<size_t>(park) < entries.size() &&
      matches(entries[static_cast<size_t>(park)])) {
    return park;
  }
  // With 5 entries and `after` 3, the first pass looks at 3 and 4 and the second starts again at
  // 0. The max keeps a negative `after` from turning into a huge size_t.
  for (int pass = 0; pass < 2; pass++) {
    for (size_t i = pass == 0 ? static_cast<size_t>(std::max(after, 0)) : 0; i < entries.size();
         i++) {
      if (matches(entries[i])) return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

// Whether a rename parks: it takes some entry's active path to its parked path.
bool is_park(const std::vector<CheckedEntry>& entries, const sim::Event& rename, bool first) {
  // Two entries can hold the same pair of paths the opposite way round, and then one rename fits
  // both a park and an activation. The order decides: a press parks first, so a later rename is
  // never taken for a park.
  if (!first) return false;
  return std::any_of(entries.begin(), entries.end(), [&](const CheckedEntry& e) {
    return e.active == rename.from && e.parked == rename.to;
  });
}

// Turns the module's events into Press records. The message on the screen is carried from one
// press to the next, so presses must be asked for in rising frame order. The entries and the
// module are held by reference and must outlive this object.
class Predictor {
 public:
  Predictor(const std::vector<CheckedEntry>& entries, ModuleOracle& module)
      : entries_(entries), module_(module) {}

  Press press(int number, int frame) {
    const PressRun run = module_.press(frame);
    Press press;
    press.number = number;
    press.frame = frame;
    size_t rename_at = 0;
    for (const sim::Event& event : run.events) {
      // The run can hold events from frames before this press. Their renames and log lines are
      // left out, but their messages still count, because they may be what the screen shows.
      const bool ours = event.frame >= frame;
      switch (event.kind) {
        case sim::Event::Kind::kSwitch:
          press.switched = true;
          press.park = event.park;
          press.activate = event.activate;
          break;
        case sim::Event::Kind::kRename: {
          const int result =
              rename_at < run.rename_results.size() ? run.rename_results[rename_at] : 0;
          // The index moves on for earlier renames too, since the results are in step with the
          // run's rename events: after one earlier rename, this press's first takes result 1. A
          // missing result counts as 0, which is success.
          rename_at++;
          if (!ours) break;
          PredictedRename rename{event.from, event.to, result, std::nullopt,
                                 is_park(entries_, event, press.renames.empty())};
          // The switch event has to come before its renames, because press.park is read here. The
          // search for an activation starts just after the parked entry; a park of -1 makes that
          // entry 0.
          rename.entry = rename_entry(entries_, rename, press.park, press.park + 1);
          // A failed rename moves nothing, so it sets neither entry, but it is still recorded
          // below for the warnings.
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
          // Messages from frames after the press are passed over, so the record holds the screen
          // as of the press's own frame.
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
  const std::vector<CheckedEntry>& entries_;
  ModuleOracle& module_;
  sim::Event::Message message_ = sim::Event::Message::kNone;
  std::string text_;
};

std::string screen_words(const Press& press) {
  // A null name means that no message is up. A status message with empty text is told apart from
  // that, as a cleared screen.
  if (const char* kind = message_kind_name(press.message)) {
    if (press.message == sim::Event::Message::kStatus && press.text.empty()) {
      return "the screen is cleared and shows nothing";
    }
    return std::string("the screen shows the ") + kind + " message " + in_quotes(press.text);
  }
  return "the screen shows no message";
}

std::string rename_fix(const PredictedRename& rename) {
  switch (rename.result) {
    case sim::kCardExists:
      return "make sure that nothing on the card takes the name " + in_quotes(rename.to) +
             ", or choose another name in the list";
    case sim::kCardNoEntry:
      return "check that " + in_quotes(rename.from) + " is written as the card's folder is named";
    case sim::kCardInvalid:
      return "use a name that the card can hold, without a '/' at its end";
    case sim::kCardNameTooLong:
      return "shorten the name after the last '/' to at most 255 characters";
    case sim::kCardBadDevice:
      return "start both paths with \"ms0:/\"";
    default:
      return "check the Memory Stick on a PC: it may be locked, full or damaged";
  }
}

// A warning for each predicted press that fails: a rename that fails, a press that does
// nothing or brings the same folder back, one that parks and brings nothing in, one that
// shows the error message.
void press_warnings(const Report& report, std::vector<Warning>& warnings) {
  for (const Press& press : report.presses) {
    const std::string name = "press " + std::to_string(press.number);
    auto line_of = [&](std::optional<int> entry) {
      return entry ? report.entries[static_cast<size_t>(*entry)].piece.line : 0;
    };
    if (!press.switched) {
      warnings.push_back({-1, 0, "press-no-switch",
                          name + ": no switch ran; " + screen_words(press),
                          "check that the module file is the one built here"});
      continue;
    }
    bool failed = false;
    for (const PredictedRename& rename : press.renames) {
      if (rename.result >= 0) continue;
      failed = true;
      warnings.push_back(
          {rename.entry.value_or(-1), line_of(rename.entry), "press-rename-fails",
           name + ": renaming " + in_quotes(rename.from) + " to " + in_quotes(rename.to) +
               " fails, because " + rename_failure(rename.result) + "; " +
               (rename.parks ? "the folder stays where it is" : "nothing is brought in") +
               ", and " + screen_words(press),
           rename_fix(rename)});
    }
    // A failed rename already explains why nothing came in, so the checks below would tell of the
    // same trouble twice.
    if (failed) continue;
    // The error message is tested before the empty rename list, because a press that ends in an
    // error may have renamed nothing and would then be described as merely idle.
    if (press.message == sim::Event::Message::kError) {
      std::string why =
          press.log.empty() ? "" : " (the event log says " + in_quotes(press.log[0]) + ")";
      warnings.push_back({-1, 0, "press-error", name + ": " + screen_words(press) + why,
                          "put the switch list at " SWITCH_LIST_PATH " on the card"});
    } else if (press.renames.empty()) {
      warnings.push_back({-1, 0, "press-does-nothing",
                          name +
                              " does nothing on the card: no entry's folder sits at its active "
                              "path with its parked path free, and no parked folder can be "
                              "brought in; " +
                              screen_words(press),
                          "check that the list's paths name the card's folders, and that one "
                          "parked path of each active path is free"});
    } else if (press.brought_in && press.brought_in == press.parked_entry) {
      // Parked and brought-in entry are the same, for example both 0: the search went round the
      // list and came back to the folder just parked.
      const CheckedEntry& entry = report.entries[static_cast<size_t>(*press.brought_in)];
      warnings.push_back(
          {entry.index, entry.piece.line, "press-same-set",
           name + " parks the folder at " + in_quotes(entry.active) +
               " and brings the same folder back: no other entry of that active path has its "
               "parked folder on the card, so nothing changes, and " +
               screen_words(press),
           "add an entry for each folder that should take turns there, with its parked folder "
           "on the card"});
    } else if (!press.brought_in) {
      const std::optional<int> parked = press.parked_entry;
      const std::string active =
          parked ? report.entries[static_cast<size_t>(*parked)].active : std::string("its path");
      warnings.push_back(
          {parked.value_or(-1), line_of(parked), "press-brings-none",
           name + " parks the folder at " + in_quotes(active) +
               " but brings no folder in: no other entry of that active path has its parked "
               "folder on the card, so " +
               in_quotes(active) + " is left empty, and " + screen_words(press),
           "add an entry for each folder that should take turns there, with its parked folder "
           "on the card"});
    }
  }
}

}  // namespace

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
  // This is the line of the last entry, not a count of the file's line breaks; an empty list gives
  // 0.
  report.lines = report.entries.empty() ? 0 : report.entries.back().piece.line;
  report.active_paths = active_paths(report.entries);
  report.warnings = find_warnings(bytes, report.entries);

  // The predictor keeps a reference to report.entries, so the vector must not be replaced or
  // changed while presses run.
  Predictor predictor(report.entries, module);
  for (int i = 0; i < options.next; i++) {
    // Presses are numbered from 1 but spaced from 0: press 3 comes at kFirstPressFrame + 2 *
    // kPressEvery.
    report.presses.push_back(predictor.press(i + 1, kFirstPressFrame + i * kPressEvery));
    if (options.progress) options.progress(i + 1, options.next);
  }
  press_warnings(report, report.warnings);
  return report;
}

int exit_status(const Report& report) { return report.warnings.empty() ? 0 : 1; }

}  // namespace pathrotator::tools
