#include "report_render.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <tuple>

#include "json_text.h"
#include "words.h"

namespace pathrotator::check {

namespace {

// The bytes between double quotes, printable.
std::string shown_quoted(std::string_view bytes) {
  std::string out = "\"";
  out += printable(bytes);
  out += '"';
  return out;
}

std::string plural(size_t count, const char* one, const char* many) {
  return with_commas(count) + " " + (count == 1 ? one : many);
}

std::string reason(const CheckedEntry& entry) {
  if (entry.active == entry.parked) {
    return std::string("the two paths are the same, ") + path_kind_words(entry.active_card.kind);
  }
  return std::string("the active path is ") + path_kind_words(entry.active_card.kind) +
         ", the parked path is " + path_kind_words(entry.parked_card.kind);
}

const CheckedEntry& entry_of(const Report& report, int index) {
  return report.entries[static_cast<size_t>(index)];
}

std::string entry_words(const Report& report, std::optional<int> index) {
  return index ? entry_name(entry_of(report, *index)) : std::string("no entry of the list");
}

std::string summary_line(const Report& report, const ActivePath& path) {
  const std::string at = shown_quoted(path.path);
  const size_t sets = static_cast<size_t>(path.parked_sets);
  switch (path.now) {
    case ActivePath::Now::kOneSet:
      return at + " holds the set that " + entry_words(report, path.holder) + " parks as " +
             shown_quoted(entry_of(report, *path.holder).parked) + "; " +
             (sets == 0 ? std::string("no other set is parked for it")
              : static_cast<size_t>(path.sets_in_turn) > sets
                  ? with_commas(sets + 1) + " sets take turns there"
                  : with_commas(sets) + " more " + (sets == 1 ? "set is" : "sets are") +
                        " parked for it, but " +
                        (path.sets_in_turn <= 1
                             ? std::string("the presses do not bring them in by turns")
                             : "only " + with_commas(static_cast<size_t>(path.sets_in_turn)) +
                                   " of the sets come in by turns"));
    case ActivePath::Now::kClaimed:
      return at + " holds a folder that several entries take as theirs; the module parks it for " +
             entry_words(report, path.holder);
    case ActivePath::Now::kUnlisted:
      return at + " holds a folder that is not in the list as any entry's set; " +
             plural(sets, "set is", "sets are") + " parked beside it";
    case ActivePath::Now::kEmptyParked:
      return at + " is empty now, and " + plural(sets, "set is", "sets are") +
             " parked: a switch leaves it so when the power goes off between parking one set "
             "and bringing in the next; a press brings the first one in";
    case ActivePath::Now::kNothing:
      break;
  }
  if (!path.entries.empty() &&
      entry_of(report, path.entries.front()).active_card.kind == PathKind::kFile) {
    return at + " is a file, not a folder, and no set of it is parked on the card";
  }
  return at + " is empty, and no set of it is parked on the card";
}

std::string screen_text(const Press& press) {
  if (const char* kind = message_kind_name(press.message)) {
    return std::string("the ") + kind + " message " + shown_quoted(press.text);
  }
  return "no message";
}

// "3 presses bring each set of ms0:/PSP/GAME in turn: GAME_ALPHA → GAME_BRAVO → GAME_CHARLIE
// → GAME_ALPHA", with the names printable for a terminal or as they stand.
std::string rotation_words(const Report::Turns& turns, bool for_terminal) {
  const auto name = [&](std::string_view bytes) {
    return for_terminal ? printable(bytes) : std::string(bytes);
  };
  const size_t presses = turns.sets.size() - 1;
  std::string line = with_commas(presses) + (presses == 1 ? " press brings" : " presses bring") +
                     " each set of " + name(turns.path) + " in turn: ";
  // A long round shows its first sets and the one it comes back to.
  constexpr size_t kShown = 8;
  const size_t count = turns.sets.size();
  for (size_t t = 0; t < count; t++) {
    if (count > kShown + 2 && t >= kShown && t + 1 < count) {
      if (t == kShown) line += " \u2192 ... " + with_commas(count - 1 - kShown) + " more";
      continue;
    }
    line += (t ? " \u2192 " : "") + name(turns.sets[t]);
  }
  return line;
}

// "lines 3-7, 9 and 12", for warnings of these lines in order.
std::string line_ranges(const std::vector<int>& lines) {
  constexpr size_t kShown = 6;
  std::vector<std::pair<int, int>> ranges;
  for (int line : lines) {
    if (!ranges.empty() && (line == ranges.back().second || line == ranges.back().second + 1)) {
      ranges.back().second = line;
    } else {
      ranges.emplace_back(line, line);
    }
  }
  std::string out = ranges.size() == 1 && ranges[0].first == ranges[0].second ? "line " : "lines ";
  for (size_t i = 0; i < ranges.size() && i < kShown; i++) {
    if (i > 0) out += i + 1 == ranges.size() ? " and " : ", ";
    out += with_commas(static_cast<size_t>(ranges[i].first));
    if (ranges[i].second != ranges[i].first) {
      out += '-';
      out += with_commas(static_cast<size_t>(ranges[i].second));
    }
  }
  if (ranges.size() > kShown) out += " and " + with_commas(ranges.size() - kShown) + " more";
  return out;
}

// One list of warnings, equal ones grouped, in the order of the first of each.
void write_group(const Report& report, const std::vector<const Warning*>& warnings, const char* one,
                 const char* many, std::ostream& out) {
  std::vector<std::vector<const Warning*>> groups;
  std::map<std::tuple<std::string, std::string, std::string, std::string>, size_t> by_text;
  for (const Warning* warning : warnings) {
    std::string then;
    for (const Warning& c : warning->consequences) then += c.text + '\n';
    auto [it, fresh] = by_text.emplace(std::tuple{warning->kind, warning->text, warning->fix, then},
                                       groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(warning);
  }
  out << plural(warnings.size(), one, many) << ":\n";
  for (const auto& group : groups) {
    const Warning& first = *group.front();
    out << "  ";
    if (group.size() > 1) {
      std::vector<int> lines;
      for (const Warning* w : group) lines.push_back(w->line);
      out << with_commas(group.size()) << " times, on " << line_ranges(lines) << ": ";
    } else if (first.entry >= 0) {
      out << entry_name(entry_of(report, first.entry)) << ": ";
    }
    out << printable(first.text) << "\n    fix: " << printable(first.fix) << "\n";
    if (!first.consequences.empty()) out << "    because of this:\n";
    for (const Warning& c : first.consequences) {
      out << "      ";
      if (c.entry >= 0 && group.size() == 1) out << entry_name(entry_of(report, c.entry)) << ": ";
      out << printable(c.text) << "\n";
    }
  }
}

// Each warning's kind, and those of the warnings that follow from it.
void count_kinds(const Warning& warning, std::map<std::string, size_t>& by_kind) {
  by_kind[warning.kind]++;
  for (const Warning& c : warning.consequences) count_kinds(c, by_kind);
}

void write_warnings(const Report& report, std::ostream& out) {
  for (const Report::Turns& turns : report.rotation) out << rotation_words(turns, true) << "\n";
  std::vector<const Warning*> fails;
  std::vector<const Warning*> notes;
  std::map<std::string, size_t> by_kind;
  for (const Warning& warning : report.warnings) {
    (warning.severity == Warning::Severity::kFails ? fails : notes).push_back(&warning);
    count_kinds(warning, by_kind);
  }
  if (report.warnings.empty()) {
    if (report.rotation.empty()) out << "No warnings.\n";
    return;
  }
  if (!fails.empty()) write_group(report, fails, "warning", "warnings", out);
  if (!notes.empty()) write_group(report, notes, "note", "notes", out);
  std::string counts;
  for (const auto& [kind, count] : by_kind) {
    counts += (counts.empty() ? " " : ", ") + kind + " " + with_commas(count);
  }
  out << "Warnings by kind:" << counts << "\n";
}

// Nanoseconds as seconds, to two places below a second and to one above.
std::string seconds(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, ns < 1'000'000'000 ? "%.2f" : "%.1f",
                static_cast<double>(ns) / 1e9);
  return text;
}

// How long a press keeps the module busy with this list, from the longest predicted: from
// the emulator's figures of the Memory Stick to the simulator's model.
std::string press_time(const Report& report) {
  uint64_t low = 0;
  uint64_t high = 0;
  for (const Press& press : report.presses) {
    low = std::max(low, press.took_emulator_ns);
    high = std::max(high, press.took_ns);
  }
  const std::string from = seconds(low);
  const std::string to = seconds(high);
  return "A press takes an estimated " + (from == to ? to : from + " to " + to) +
         " s with this list of " + plural(report.entries.size(), "entry", "entries") +
         ", during which the screen does not change (" +
         (from == to ? "from the emulator PPSSPP's timing of the Memory Stick and the "
                       "simulator's; no timing on a PSP backs them)."
                     : "from the emulator PPSSPP's timing of the Memory Stick to the "
                       "simulator's, which adds time for each path the module looks up; no "
                       "timing on a PSP backs either).");
}

void write_press(const Report& report, const Press& press, std::ostream& out) {
  out << "Press " << press.number << " of R + Right, frame " << press.frame << ":"
      << (press.switched ? "" : " no switch ran") << "\n";
  if (press.switched && press.renames.empty()) out << "  nothing moves\n";
  for (const PredictedRename& rename : press.renames) {
    out << "  " << (rename.parks ? "parks " : "brings in ")
        << (rename.entry ? entry_name(entry_of(report, *rename.entry)) : std::string("a folder"))
        << ": " << shown_quoted(rename.from) << " -> " << shown_quoted(rename.to);
    if (rename.result < 0) out << " FAILS: " << rename_failure(rename.result);
    out << "\n";
  }
  for (const std::string& line : press.log) out << "  event log: " << shown_quoted(line) << "\n";
  out << "  screen: " << screen_text(press) << "\n";
}

void write_json_entries(const Report& report, std::ostream& out) {
  out << "  \"entries\": [";
  for (size_t i = 0; i < report.entries.size(); i++) {
    const CheckedEntry& e = report.entries[i];
    out << (i ? "," : "") << "\n    {\"index\":" << e.index << ",\"line\":" << e.piece.line
        << ",\"active\":" << json_string(e.active) << ",\"parked\":" << json_string(e.parked)
        << ",\"state\":\"" << state_name(entry_state(e)) << "\",\"active_is\":\""
        << kind_name(e.active_card.kind) << "\",\"parked_is\":\"" << kind_name(e.parked_card.kind)
        << "\",\"reason\":" << json_string(reason(e)) << "}";
  }
  out << (report.entries.empty() ? "" : "\n  ") << "],\n";
}

void write_json_now(const Report& report, std::ostream& out) {
  out << "  \"now\": [";
  for (size_t i = 0; i < report.active_paths.size(); i++) {
    const ActivePath& p = report.active_paths[i];
    out << (i ? "," : "") << "\n    {\"active\":" << json_string(p.path) << ",\"state\":\""
        << now_name(p.now) << "\",\"holder\":";
    if (p.holder) {
      out << *p.holder;
    } else {
      out << "null";
    }
    out << ",\"parked_sets\":" << p.parked_sets << ",\"entries\":[";
    for (size_t j = 0; j < p.entries.size(); j++) out << (j ? "," : "") << p.entries[j];
    out << "],\"text\":" << json_string(summary_line(report, p)) << "}";
  }
  out << (report.active_paths.empty() ? "" : "\n  ") << "],\n";
}

void write_json_warnings(const Report& report, std::ostream& out) {
  out << "  \"warnings\": [";
  std::map<std::string, size_t> by_kind;
  for (size_t i = 0; i < report.warnings.size(); i++) {
    count_kinds(report.warnings[i], by_kind);
    out << (i ? "," : "") << "\n    ";
    write_warning_json(report.warnings[i], out);
  }
  out << (report.warnings.empty() ? "" : "\n  ") << "],\n  \"warning_counts\": {";
  bool first = true;
  for (const auto& [kind, count] : by_kind) {
    out << (first ? "" : ",") << "\"" << kind << "\":" << count;
    first = false;
  }
  out << "},\n";
}

void optional_index(std::ostream& out, std::optional<int> index) {
  if (index) {
    out << *index;
  } else {
    out << "null";
  }
}

// Nanoseconds as milliseconds with one decimal.
std::string millis(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ns) / 1e6);
  return text;
}

void write_json_presses(const Report& report, std::ostream& out) {
  out << "  \"next\": [";
  const size_t shown = std::min(report.presses.size(), static_cast<size_t>(report.shown));
  for (size_t i = 0; i < shown; i++) {
    const Press& p = report.presses[i];
    out << (i ? "," : "") << "\n    {\"press\":" << p.number << ",\"frame\":" << p.frame
        << ",\"took_ms\":" << millis(p.took_ns) << ",\"took_ms_range\":["
        << millis(p.took_emulator_ns) << "," << millis(p.took_ns) << "]"
        << ",\"switched\":" << (p.switched ? "true" : "false") << ",\"parked_entry\":";
    optional_index(out, p.parked_entry);
    out << ",\"brought_in\":";
    optional_index(out, p.brought_in);
    out << ",\"renames\":[";
    for (size_t j = 0; j < p.renames.size(); j++) {
      const PredictedRename& r = p.renames[j];
      out << (j ? "," : "") << "{\"from\":" << json_string(r.from)
          << ",\"to\":" << json_string(r.to) << ",\"ok\":" << (r.result >= 0 ? "true" : "false");
      if (r.result < 0) out << ",\"why\":" << json_string(rename_failure(r.result));
      out << "}";
    }
    out << "],\"log\":[";
    for (size_t j = 0; j < p.log.size(); j++) out << (j ? "," : "") << json_string(p.log[j]);
    out << "],\"message\":";
    if (const char* kind = message_kind_name(p.message)) {
      out << "{\"kind\":\"" << kind << "\",\"text\":" << json_string(p.text) << "}";
    } else {
      out << "null";
    }
    out << "}";
  }
  out << (shown == 0 ? "" : "\n  ") << "]\n";
}

}  // namespace

const char* state_name(EntryState state) {
  switch (state) {
    case EntryState::kParkable:
      return "parkable";
    case EntryState::kActivatable:
      return "activatable";
    case EntryState::kNeither:
      break;
  }
  return "neither";
}

const char* kind_name(PathKind kind) {
  switch (kind) {
    case PathKind::kEmpty:
      return "empty";
    case PathKind::kFolder:
      return "folder";
    case PathKind::kFile:
      return "file";
    case PathKind::kAbsent:
      break;
  }
  return "absent";
}

const char* now_name(ActivePath::Now now) {
  switch (now) {
    case ActivePath::Now::kOneSet:
      return "one-set";
    case ActivePath::Now::kClaimed:
      return "claimed";
    case ActivePath::Now::kUnlisted:
      return "unlisted";
    case ActivePath::Now::kEmptyParked:
      return "empty-parked";
    case ActivePath::Now::kNothing:
      break;
  }
  return "nothing";
}

void write_report_text(const Report& report, bool verbose, std::ostream& out) {
  out << report.list_name << ": " << plural(report.entries.size(), "entry", "entries") << " from "
      << plural(static_cast<size_t>(report.lines), "line", "lines") << "\n";
  if (report.active_paths.empty()) {
    out << "  No entry names an active path.\n";
  }
  for (const ActivePath& path : report.active_paths) {
    out << "  " << summary_line(report, path) << "\n";
  }
  if (report.shown > 0 && !report.presses.empty()) {
    const Press& next = report.presses.front();
    out << "  The next press ";
    if (next.renames.empty()) {
      out << "moves nothing";
    } else {
      for (size_t i = 0; i < next.renames.size(); i++) {
        const PredictedRename& r = next.renames[i];
        out << (i ? " and " : "") << (r.result < 0 ? "fails to move " : "moves ")
            << shown_quoted(r.from) << " to " << shown_quoted(r.to);
      }
    }
    out << ", and shows " << screen_text(next) << ".\n";
    out << "  " << press_time(report) << "\n";
  }
  if (verbose) {
    out << "\nThe entries, as the module reads them:\n";
    for (const CheckedEntry& entry : report.entries) {
      out << "  " << entry_name(entry) << ": active " << shown_quoted(entry.active) << ", parked "
          << shown_quoted(entry.parked) << "\n"
          << "    " << state_name(entry_state(entry)) << ": " << reason(entry) << "\n";
    }
  }
  out << "\n";
  write_warnings(report, out);
  for (int i = 0; i < report.shown && i < static_cast<int>(report.presses.size()); i++) {
    out << "\n";
    write_press(report, report.presses[static_cast<size_t>(i)], out);
  }
}

void write_report_json(const Report& report, std::ostream& out) {
  out << "{\n  \"list\": " << json_string(report.list_name) << ",\n  \"lines\": " << report.lines
      << ",\n  \"presses_go_right\": " << (exit_status(report) == 0 ? "true" : "false")
      << ",\n  \"healthy\": " << (report.healthy ? "true" : "false") << ",\n  \"rotation\": [";
  for (size_t i = 0; i < report.rotation.size(); i++) {
    out << (i ? "," : "") << json_string(rotation_words(report.rotation[i], false));
  }
  out << "],\n";
  write_json_now(report, out);
  write_json_entries(report, out);
  write_json_warnings(report, out);
  write_json_presses(report, out);
  out << "}\n";
}

void write_warning_json(const Warning& w, std::ostream& out) {
  out << "{\"entry\":";
  if (w.entry >= 0) {
    out << w.entry << ",\"line\":" << w.line;
  } else {
    out << "null,\"line\":null";
  }
  out << ",\"kind\":\"" << w.kind << "\",\"severity\":\""
      << (w.severity == Warning::Severity::kFails ? "fails" : "note")
      << "\",\"mendable\":" << (mendable(w.kind) ? "true" : "false")
      << ",\"text\":" << json_string(w.text) << ",\"fix\":" << json_string(w.fix)
      << ",\"presses\":[";
  for (size_t j = 0; j < w.presses.size(); j++) out << (j ? "," : "") << w.presses[j];
  out << "],\"consequences\":[";
  for (size_t j = 0; j < w.consequences.size(); j++) {
    out << (j ? "," : "");
    write_warning_json(w.consequences[j], out);
  }
  out << "]}";
}

}  // namespace pathrotator::check
