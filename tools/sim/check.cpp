#include "check.h"

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "card/host_folder_storage.h"
#include "card_snapshot.h"
#include "check_list.h"
#include "handheld/handheld.h"
#include "json_text.h"
#include "native/native_runner.h"
#include "run.h"
#include "switching/switch_list.h"

// The stream type of the C library inside the module's shared object; only ever handled
// through pointers that the module gives out.
struct libc_stream;

namespace pathrotator::tools {

namespace fs = std::filesystem;

namespace {

using ListOpen = libc_stream*(const char* path);
using ListClose = void(libc_stream* list);
using ReadPiece = int(libc_stream* list, char* line);
using Reduce = void(const char* line, char* active, char* parked);
using DirExists = int(const char* path);

// Chord presses: each holds the chord for one frame and releases it in the next. Frame 0
// passes without buttons, since the frame loop takes the chord as held before it began.
// Presses come as far apart as a message lasts, so that each press's own message shows,
// as when a user presses again some seconds later.
constexpr uint32_t kChord = 0x0220;
constexpr int kFirstPress = 1;
constexpr int kPressEvery = 200;

// What one predicted press did.
struct Press {
  int frame = 0;
  bool switched = false;
  int park = 0;
  std::vector<int> activate;
  std::vector<sim::Event> renames;
  std::vector<std::string> log;
  sim::Event::Message message = sim::Event::Message::kNone;
  std::string text;  // the message on screen after the press
};

struct Report {
  std::string list_name;
  std::vector<CheckedEntry> entries;
  std::vector<Warning> warnings;
  int lines = 0;
  std::vector<Press> presses;
};

std::string read_file(const fs::path& file, const std::string& name) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) throw UsageError(name + ": no such switch list file");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw UsageError(name + ": cannot read the switch list");
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) throw UsageError(name + ": cannot read the switch list");
  return bytes;
}

// A powered-on handheld with `module` loaded, on a copy of the card in memory, with the
// file of --list as its switch list when given.
std::unique_ptr<sim::Handheld> make_handheld(const CheckConfig& config, const fs::path& module) {
  sim::HandheldOptions options;
  options.storage = snapshot_card(config.ms0, config.list);
  options.module = module;
  auto handheld = std::make_unique<sim::Handheld>(std::move(options));
  try {
    handheld->boot();
  } catch (const std::exception& e) {
    throw UsageError(e.what());
  }
  return handheld;
}

template <typename T>
T* module_function(const sim::NativeRunner& runner, const char* name) {
  T* function = runner.function<T>(name);
  if (function == nullptr) {
    throw UsageError(std::string("the module has no ") + name +
                     ": it is not a shared object built with this tool");
  }
  return function;
}

PathKind path_kind(sim::Card& card, DirExists* dir_exists, const std::string& path) {
  if (path.empty()) return PathKind::kEmpty;
  if (dir_exists(path.c_str())) return PathKind::kFolder;
  if (card.type(path) == sim::StoredType::kFile) return PathKind::kFile;
  return PathKind::kAbsent;
}

// The path as the card spells the items it names, when that differs from `path` in case.
std::optional<std::string> spelling_on_card(const sim::Card& card, const std::string& path) {
  const auto parts = card_parts(path);
  const auto stored = card.resolve(path);
  if (!parts || parts->empty() || !stored) return std::nullopt;
  std::string written = "ms0:/";
  std::string spelled = "ms0:/";
  size_t i = 0;
  for (const fs::path& name : fs::path(*stored)) {
    if (i == parts->size()) return std::nullopt;
    if (i > 0) {
      written += '/';
      spelled += '/';
    }
    written += (*parts)[i];
    spelled += name.string();
    i++;
  }
  if (i != parts->size() || written == spelled) return std::nullopt;
  return spelled;
}

// Reads the entries with the module's own code and places them in the file's lines.
std::vector<CheckedEntry> read_entries(sim::Handheld& handheld, const std::string& bytes) {
  auto* runner = dynamic_cast<sim::NativeRunner*>(&handheld.runner());
  auto* open = module_function<ListOpen>(*runner, "native_list_open");
  auto* close = module_function<ListClose>(*runner, "native_list_close");
  auto* read_piece = module_function<ReadPiece>(*runner, "switch_list_read_piece");
  auto* reduce = module_function<Reduce>(*runner, "switch_list_reduce");
  auto* dir_exists = module_function<DirExists>(*runner, "dir_exists");

  libc_stream* list = open(SWITCH_LIST_PATH);
  if (list == nullptr) throw UsageError("the module cannot open the switch list");
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::string>> paths;
  char line[SWITCH_LINE_SIZE];
  char active[SWITCH_LINE_SIZE];
  char parked[SWITCH_LINE_SIZE];
  while (read_piece(list, line)) {
    reduce(line, active, parked);
    lines.emplace_back(line);
    paths.emplace_back(active, parked);
  }
  close(list);

  const std::vector<ListPiece> pieces = list_pieces(bytes);
  if (pieces.size() != lines.size()) {
    throw std::runtime_error("the module read " + std::to_string(lines.size()) +
                             " entries where the file has " + std::to_string(pieces.size()) +
                             " line pieces");
  }
  sim::Card& card = handheld.card();
  std::vector<CheckedEntry> entries;
  for (size_t i = 0; i < pieces.size(); i++) {
    const std::string_view raw = std::string_view(bytes).substr(pieces[i].offset, pieces[i].size);
    if (raw.substr(0, raw.find('\0')) != lines[i]) {
      throw std::runtime_error("the module read entry " + std::to_string(i) +
                               " differently from the file's bytes");
    }
    CheckedEntry entry;
    entry.index = static_cast<int>(i);
    entry.piece = pieces[i];
    entry.active = paths[i].first;
    entry.parked = paths[i].second;
    entry.active_kind = path_kind(card, dir_exists, entry.active);
    entry.parked_kind = path_kind(card, dir_exists, entry.parked);
    entry.active_on_card = spelling_on_card(card, entry.active);
    entry.parked_on_card = spelling_on_card(card, entry.parked);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Press> predict(sim::Handheld& handheld, int presses) {
  std::vector<Press> out;
  sim::Event::Message message = sim::Event::Message::kNone;
  std::string text;
  auto take = [&](const std::vector<sim::Event>& events, Press& press) {
    for (const sim::Event& event : events) {
      switch (event.kind) {
        case sim::Event::Kind::kSwitch:
          press.switched = true;
          press.park = event.park;
          press.activate = event.activate;
          break;
        case sim::Event::Kind::kRename:
          press.renames.push_back(event);
          break;
        case sim::Event::Kind::kLog:
          press.log.push_back(event.text);
          break;
        case sim::Event::Kind::kMessage:
          message = event.message;
          text = event.text;
          break;
      }
    }
  };
  Press between;
  for (int i = 0; i < presses; i++) {
    while (handheld.frames() < kFirstPress + i * kPressEvery) take(handheld.step(), between);
    Press press;
    press.frame = handheld.frames();
    handheld.set_buttons(kChord);
    take(handheld.step(), press);
    press.message = message;
    press.text = text;
    handheld.set_buttons(0);
    take(handheld.step(), press);
    out.push_back(std::move(press));
  }
  return out;
}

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

const char* kind_words(PathKind kind) {
  switch (kind) {
    case PathKind::kEmpty:
      return "empty";
    case PathKind::kFolder:
      return "a folder";
    case PathKind::kFile:
      return "a file, which counts as absent";
    case PathKind::kAbsent:
      break;
  }
  return "absent";
}

std::string reason(const CheckedEntry& entry) {
  if (entry.active == entry.parked) {
    return std::string("the two paths are the same, ") + kind_words(entry.active_kind);
  }
  return std::string("the active path is ") + kind_words(entry.active_kind) +
         ", the parked path is " + kind_words(entry.parked_kind);
}

std::string in_quotes(std::string_view bytes) {
  std::string out = "\"";
  out += printable(bytes);
  out += '"';
  return out;
}

void write_text(const Report& report, std::ostream& out) {
  out << report.list_name << ": " << report.entries.size()
      << (report.entries.size() == 1 ? " entry" : " entries") << " from " << report.lines
      << (report.lines == 1 ? " line" : " lines") << ", as the module reads them\n";
  for (const CheckedEntry& entry : report.entries) {
    out << "  entry " << entry.index << " (line " << entry.piece.line << "): active "
        << in_quotes(entry.active) << ", parked " << in_quotes(entry.parked) << "\n"
        << "    " << state_name(entry_state(entry)) << ": " << reason(entry) << "\n";
  }
  out << "\n";
  if (report.warnings.empty()) {
    out << "No warnings.\n";
  } else {
    out << report.warnings.size() << (report.warnings.size() == 1 ? " warning" : " warnings")
        << ":\n";
    for (const Warning& warning : report.warnings) {
      out << "  entry " << warning.entry << " (line " << warning.line
          << "): " << printable(warning.text) << "\n";
    }
  }
  for (size_t i = 0; i < report.presses.size(); i++) {
    const Press& press = report.presses[i];
    out << (i == 0 ? "\n" : "") << "Press " << i + 1 << " of R + Right, frame " << press.frame
        << ": ";
    if (!press.switched) {
      out << "no switch ran\n";
    } else {
      out << "park_entry gives " << describe_result(press.park);
      for (size_t j = 0; j < press.activate.size(); j++) {
        out << (j == 0 ? ", activate_entry gives " : ", then from the top ")
            << describe_result(press.activate[j]);
      }
      out << "\n";
    }
    for (const sim::Event& rename : press.renames) {
      out << "  rename " << in_quotes(rename.from) << " -> " << in_quotes(rename.to)
          << (rename.ok ? "" : " (FAILED)") << "\n";
    }
    for (const std::string& line : press.log) out << "  event log: " << in_quotes(line) << "\n";
    if (const char* kind = message_kind_name(press.message)) {
      out << "  screen: the " << kind << " message " << in_quotes(press.text) << "\n";
    } else {
      out << "  screen: no message\n";
    }
  }
}

void write_json(const Report& report, std::ostream& out) {
  out << "{\n  \"list\": " << json_string(report.list_name) << ",\n  \"entries\": [";
  for (size_t i = 0; i < report.entries.size(); i++) {
    const CheckedEntry& e = report.entries[i];
    out << (i ? "," : "") << "\n    {\"index\":" << e.index << ",\"line\":" << e.piece.line
        << ",\"active\":" << json_string(e.active) << ",\"parked\":" << json_string(e.parked)
        << ",\"state\":\"" << state_name(entry_state(e)) << "\",\"active_is\":\""
        << kind_name(e.active_kind) << "\",\"parked_is\":\"" << kind_name(e.parked_kind)
        << "\",\"reason\":" << json_string(reason(e)) << "}";
  }
  out << (report.entries.empty() ? "" : "\n  ") << "],\n  \"warnings\": [";
  for (size_t i = 0; i < report.warnings.size(); i++) {
    const Warning& w = report.warnings[i];
    out << (i ? "," : "") << "\n    {\"entry\":" << w.entry << ",\"line\":" << w.line
        << ",\"kind\":\"" << w.kind << "\",\"text\":" << json_string(w.text) << "}";
  }
  out << (report.warnings.empty() ? "" : "\n  ") << "],\n  \"next\": [";
  for (size_t i = 0; i < report.presses.size(); i++) {
    const Press& p = report.presses[i];
    out << (i ? "," : "") << "\n    {\"press\":" << i + 1 << ",\"frame\":" << p.frame;
    if (p.switched) {
      out << ",\"park\":" << p.park << ",\"activate\":[";
      for (size_t j = 0; j < p.activate.size(); j++) out << (j ? "," : "") << p.activate[j];
      out << "]";
    } else {
      out << ",\"park\":null,\"activate\":[]";
    }
    out << ",\"renames\":[";
    for (size_t j = 0; j < p.renames.size(); j++) {
      out << (j ? "," : "") << "{\"from\":" << json_string(p.renames[j].from)
          << ",\"to\":" << json_string(p.renames[j].to)
          << ",\"ok\":" << (p.renames[j].ok ? "true" : "false") << "}";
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
  out << (report.presses.empty() ? "" : "\n  ") << "]\n}\n";
}

int check(const CheckConfig& config, std::ostream& out) {
  if (config.ms0.empty()) throw UsageError("--ms0 DIR is required");
  if (!fs::is_directory(config.ms0)) {
    throw UsageError(config.ms0.string() + ": no such folder for the Memory Stick");
  }
  if (config.next < 0) throw UsageError("--next must be 0 or more");
  if (!fs::is_regular_file(config.module)) {
    throw UsageError(config.module.string() + ": no such module file");
  }

  std::unique_ptr<sim::Handheld> reader = make_handheld(config, config.module);
  if (dynamic_cast<sim::NativeRunner*>(&reader->runner()) == nullptr) {
    reader = make_handheld(config, default_module());
  }

  Report report;
  std::string bytes;
  if (config.list) {
    report.list_name = config.list->string();
    bytes = read_file(*config.list, report.list_name);
  } else {
    report.list_name = SWITCH_LIST_PATH;
    const auto stored = sim::Card(sim::host_folder(config.ms0)).resolve(SWITCH_LIST_PATH);
    if (!stored) throw UsageError(report.list_name + ": the card has no switch list");
    bytes = read_file(config.ms0 / *stored, report.list_name);
  }
  report.entries = read_entries(*reader, bytes);
  report.warnings = find_warnings(bytes, report.entries);
  report.lines = report.entries.empty() ? 0 : report.entries.back().piece.line;
  reader.reset();

  if (config.next > 0) {
    std::unique_ptr<sim::Handheld> presses = make_handheld(config, config.module);
    report.presses = predict(*presses, config.next);
  }

  if (config.json) {
    write_json(report, out);
  } else {
    write_text(report, out);
  }
  out.flush();
  return report.warnings.empty() ? 0 : 1;
}

}  // namespace

int run_check(const CheckConfig& config, std::ostream& out) {
  try {
    return check(config, out);
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    throw UsageError(e.what());
  }
}

}  // namespace pathrotator::tools
