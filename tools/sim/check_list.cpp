/*
 * Splits the switch list's bytes into the pieces that the module reads, and finds what in the list
 * is likely to surprise its user. list_pieces and card_parts do the cutting; Finder takes the same
 * bytes plus the checked entries and collects warnings in three passes: the start of the file,
 * each entry by itself, then entries that share a path. The entries must be in file order, with
 * each index equal to its position, because Finder steps from a line's first piece to the others
 * by index. The warnings come out sorted by entry.
 */
#include "check_list.h"

#include <algorithm>
#include <map>

#include "switching/switch_list.h"

namespace pathrotator::tools {

namespace {

// The most bytes that one read of the list yields.
constexpr size_t kPieceMax = SWITCH_LINE_SIZE - 1;

constexpr std::string_view kDevice = "ms0:/";
constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

// Folds ASCII letters alone and ignores the locale, so bytes of multi-byte characters stay as they
// are.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), fold);
  return out;
}

// Builds a path from the first `count` parts, so a caller can leave out the last one: {"PSP",
// "GAME"} with 1 gives "ms0:/PSP", and with 0 gives "ms0:/".
std::string join(const std::vector<std::string>& parts, size_t count) {
  std::string out(kDevice);
  for (size_t i = 0; i < count; i++) out += (i ? "/" : "") + parts[i];
  return out;
}

// Equal for two paths that name the same item on the card; nothing for an empty path.
std::optional<std::string> path_key(std::string_view path) {
  // Card paths are normalized and folded, so "MS0:/PSP//Game" and "ms0:/psp/game" get one key.
  // Another path keeps its exact spelling behind "raw:", a prefix that no card key starts with.
  if (path.empty()) return std::nullopt;
  if (auto parts = card_parts(path)) return folded(join(*parts, parts->size()));
  return "raw:" + std::string(path);
}

// The bytes of a piece that the module keeps: those before its first NUL.
std::string_view kept(std::string_view bytes, const ListPiece& piece) {
  std::string_view raw = bytes.substr(piece.offset, piece.size);
  return raw.substr(0, raw.find('\0'));
}

bool blank(std::string_view raw) {
  // Spaces and tabs don't count as blank: a line holding just those is a path to the module.
  return std::ranges::all_of(raw, [](char c) { return c == '\r' || c == '\n'; });
}

bool space(char c) { return c == ' ' || c == '\t'; }

const char* kind_text(PathKind kind) {
  switch (kind) {
    case PathKind::kEmpty:
      return "empty";
    case PathKind::kFolder:
      return "a folder";
    case PathKind::kFile:
      return "a file, not a folder";
    case PathKind::kAbsent:
      break;
  }
  return "absent";
}

std::string entry_name(const CheckedEntry& entry) {
  return "entry " + std::to_string(entry.index) + " (line " + std::to_string(entry.piece.line) +
         ")";
}

// Holds views and references to the caller's bytes and entries, so both must outlive it. find
// moves the warnings out and is meant to run once per object.
class Finder {
 public:
  Finder(std::string_view bytes, const std::vector<CheckedEntry>& entries)
      : bytes_(bytes), entries_(entries) {}

  std::vector<Warning> find() {
    // Must come before the loop: it sets leading_warned_, which paths reads for the first entry.
    leading_bytes();
    for (const CheckedEntry& entry : entries_) {
      raw_bytes(entry);
      if (whole_line(entry)) paths(entry);
    }
    shared_paths();
    // shared_paths adds warnings for early entries after those of later ones. The sort puts them
    // back in entry order, and being stable keeps the order in which one entry's warnings were
    // found.
    std::ranges::stable_sort(warnings_, {}, &Warning::entry);
    return std::move(warnings_);
  }

 private:
  void warn(const CheckedEntry& entry, std::string kind, std::string text) {
    warnings_.push_back(Warning{entry.index, entry.piece.line, std::move(kind), std::move(text)});
  }

  // An entry that stands for a line of its own and names a path: the one kind whose
  // paths the user wrote as paths.
  static bool whole_line(const CheckedEntry& entry) {
    // Callers lean on the second condition: paths takes active.back(), and shared_paths
    // dereferences the key of the active path, neither of which an empty path allows.
    return entry.piece.pieces_in_line == 1 && !entry.active.empty();
  }

  void leading_bytes() {
    if (entries_.empty()) return;
    const CheckedEntry& first = entries_.front();
    const std::string_view head = first.active;
    if (head.starts_with(kByteOrderMark)) {
      warn(first, "leading-bytes",
           "a byte-order mark (bytes EF BB BF) starts the file: the module takes it as part of "
           "the first active path");
      leading_warned_ = true;
      // Without this return, a mark followed by "ms0:/" would be reported a second time, as three
      // stray bytes.
      return;
    }
    const size_t device = head.find(kDevice);
    // Position 0 is the normal form. For "xms0:/PSP" the position is 1, so one byte, "x", is
    // reported.
    if (device != std::string_view::npos && device > 0) {
      warn(first, "leading-bytes",
           std::to_string(device) + " byte" + (device == 1 ? "" : "s") + " (\"" +
               std::string(head.substr(0, device)) +
               "\") come before \"ms0:/\" on the first line: the module takes them as part of "
               "the active path");
      leading_warned_ = true;
    }
  }

  void raw_bytes(const CheckedEntry& entry) {
    const ListPiece& piece = entry.piece;
    const std::string_view raw = bytes_.substr(piece.offset, piece.size);
    // Column 0 means the piece starts its line. A line of exactly kPieceMax bytes before its LF
    // leaves a second piece holding just that LF, which is the tail of a long line and not a blank
    // one.
    if (piece.column == 0 && blank(raw)) {
      warn(entry, "blank-line",
           "a blank line: it still counts as an entry, so every entry after it has an index "
           "one higher, and it is never parked or activated");
    }
    if (piece.column == 0) {
      // The search covers the whole line from its first piece, so a line gets at most one such
      // warning. The CR may lie in a later piece, hence the lookup of the entry that holds it.
      const size_t cr = stray_cr(piece);
      if (cr != std::string_view::npos) {
        const CheckedEntry& holder = entry_at(piece.offset + cr);
        warn(holder, "stray-cr",
             "a CR at byte " + std::to_string(cr + 1) +
                 " of the line, not at its end: the module drops it, wherever it stands");
      }
    }
    if (const size_t nul = raw.find('\0'); nul != std::string_view::npos) {
      // For "ab\0cd\n" the size is 6 and the NUL is at 2, so 3 bytes follow; leaving out the LF
      // gives 2 ignored bytes, and the message places the NUL at byte 3.
      size_t ignored = raw.size() - nul - 1;
      if (raw.ends_with('\n')) ignored--;
      warn(entry, "nul-byte",
           "a NUL byte at byte " + std::to_string(piece.column + nul + 1) +
               " of the line: the module ignores the rest of this entry (" +
               std::to_string(ignored) + " byte" + (ignored == 1 ? "" : "s") + ")");
    }
    if (piece.column == 0 && piece.pieces_in_line > 1) {
      // Adds up the pieces of the line to get its full length, then takes off the LF if there is
      // one. A last line without LF keeps its full count.
      size_t length = 0;
      for (int i = 0; i < piece.pieces_in_line; i++) {
        length += entries_[static_cast<size_t>(entry.index + i)].piece.size;
      }
      const bool lf = bytes_[piece.offset + length - 1] == '\n';
      if (lf) length--;
      warn(entry, "long-line",
           "the line has " + std::to_string(length) + " bytes" + (lf ? " before its LF" : "") +
               ": the module reads at most " + std::to_string(kPieceMax) +
               " bytes at a time, so it becomes " + std::to_string(piece.pieces_in_line) +
               " entries, " + std::to_string(entry.index) + " to " +
               std::to_string(entry.index + piece.pieces_in_line - 1));
    }
  }

  // The first CR of the line that starts the piece that is neither followed by its LF
  // nor the file's last byte; npos when there is none.
  size_t stray_cr(const ListPiece& piece) const {
    // When no LF follows, find gives npos and the minimum becomes the end of the file.
    const size_t end = std::min(bytes_.find('\n', piece.offset), bytes_.size());
    for (size_t at = piece.offset; at < end; at++) {
      // A CR right before `end` is a normal line ending or the file's last byte. In "a\r\r\n" the
      // LF is at 3, so the CR at 1 is returned and the one at 2 would pass.
      if (bytes_[at] == '\r' && at + 1 != end) return at - piece.offset;
    }
    return std::string_view::npos;
  }

  const CheckedEntry& entry_at(size_t offset) const {
    // Pieces lie in file order without gaps, so the first one that ends beyond the offset contains
    // it.
    for (const CheckedEntry& entry : entries_) {
      if (offset < entry.piece.offset + entry.piece.size) return entry;
    }
    return entries_.back();
  }

  void paths(const CheckedEntry& entry) {
    // Looks at the bytes before the first NUL, so a ';' after a NUL does not count as a separator.
    const std::string_view line = kept(bytes_, entry.piece);
    if (line.find(';') == std::string_view::npos) {
      warn(entry, "no-semicolon",
           "no ';': the whole line is the active path, and the parked path is empty");
    } else {
      std::vector<std::string> where;
      if (space(entry.active.back())) where.emplace_back("before the ';'");
      if (!entry.parked.empty() && space(entry.parked.front())) where.emplace_back("after the ';'");
      if (!entry.parked.empty() && space(entry.parked.back())) {
        where.emplace_back("at the end of the line");
      }
      if (!where.empty()) {
        const bool one = where.size() == 1;
        std::string text = one ? "a space or tab " : "spaces or tabs ";
        for (size_t i = 0; i < where.size(); i++) {
          // Joins the places as a phrase: two give "a and b", three give "a, b and c".
          text += (i == 0 ? "" : i + 1 == where.size() ? " and " : ", ") + where[i];
        }
        warn(entry, "spaces",
             text + (one ? ": the module keeps it as part of the path"
                         : ": the module keeps them as part of the paths"));
      }
    }

    // The leading-bytes warning already explains why the first active path lacks the "ms0:/"
    // start, so it is not reported twice. The parked path of that entry is still checked.
    const bool skip_active_form = leading_warned_ && entry.index == 0;
    for (const auto& [name, path, on_card] :
         {std::tuple{"active", &entry.active, &entry.active_on_card},
          std::tuple{"parked", &entry.parked, &entry.parked_on_card}}) {
      if (path->empty()) continue;
      if (!path->starts_with(kDevice) && !(skip_active_form && path == &entry.active)) {
        warn(entry, "not-device-form",
             std::string("the ") + name + " path \"" + *path +
                 "\" does not start with \"ms0:/\": the handheld may take it relative to a "
                 "folder that the module never sets, or refuse it");
      }
      if (*on_card) {
        warn(entry, "case-differs",
             std::string("the ") + name + " path \"" + *path + "\" differs in case from \"" +
                 **on_card +
                 "\" on the card: the handheld finds it, but a rename gives the folder the "
                 "list's spelling");
      }
    }

    const auto active = card_parts(entry.active);
    const auto parked = card_parts(entry.parked);
    // The card's root has no parts and so no parent folder; without the two empty checks, size() -
    // 1 would wrap around.
    if (active && parked && !active->empty() && !parked->empty()) {
      const std::string active_folder = folded(join(*active, active->size() - 1));
      const std::string parked_folder = folded(join(*parked, parked->size() - 1));
      if (active_folder != parked_folder) {
        // The folder stays beside the active path and takes the parked path's last name: active
        // "ms0:/PSP/GAME" with parked "ms0:/OLD/GAME2" gives "ms0:/PSP/GAME2".
        std::vector<std::string> stranded(active->begin(), active->end() - 1);
        stranded.push_back(parked->back());
        warn(entry, "other-folder",
             "the parked path lies in another folder than the active path: the handheld's "
             "rename keeps a folder where it is, so the folder would be stranded as \"" +
                 join(stranded, stranded.size()) + "\", where this entry never finds it");
      }
    }
  }

  // Pieces of long lines and entries without an active path are left out. The rest are matched by
  // path_key, so spellings that differ in case or in extra slashes still meet.
  void shared_paths() {
    std::map<std::string, const CheckedEntry*> parked_by;
    std::map<std::string, std::vector<const CheckedEntry*>> groups;
    std::vector<std::string> order;
    for (const CheckedEntry& entry : entries_) {
      if (!whole_line(entry)) continue;
      if (auto key = path_key(entry.parked)) {
        // emplace keeps the first entry for a key, so a third entry with the same parked path is
        // also compared with the first, not the second.
        auto [it, fresh] = parked_by.emplace(*key, &entry);
        if (!fresh) {
          warn(entry, "same-parked-path",
               "the same parked path as " + entry_name(*it->second) +
                   ": only one folder can be parked there at a time");
        }
      }
      const std::string key = *path_key(entry.active);
      // The map sorts by key, so `order` remembers in which order the active paths first appear in
      // the list.
      if (!groups.contains(key)) order.push_back(key);
      groups[key].push_back(&entry);
    }

    for (const std::string& key : order) {
      const std::vector<const CheckedEntry*>& group = groups[key];
      const CheckedEntry& first = *group.front();
      const bool parked_present = std::ranges::any_of(
          group, [](const CheckedEntry* e) { return e->parked_kind == PathKind::kFolder; });
      // The entries of a group share one active path, so the first one's kind speaks for all; a
      // single parked folder in the group is enough to rotate.
      if (first.active_kind != PathKind::kFolder && !parked_present) {
        warn(first, "nothing-to-rotate",
             "nothing to rotate: \"" + first.active + "\" is " + kind_text(first.active_kind) +
                 ", and no parked folder of its entries is present");
      }
      const CheckedEntry* parkable = nullptr;
      for (const CheckedEntry* entry : group) {
        // The first parkable entry stays the reference, and each later one gets a warning that
        // names it. With entries 0, 2 and 5 parkable, 2 and 5 both point to 0.
        if (entry_state(*entry) != EntryState::kParkable) continue;
        if (parkable == nullptr) {
          parkable = entry;
          continue;
        }
        warn(*entry, "several-parkable",
             "parkable, and so is " + entry_name(*parkable) +
                 " of the same active path: the module parks entry " +
                 std::to_string(parkable->index) + ", and which folder really sits at \"" +
                 entry->active + "\" is unclear");
      }
    }
  }

  std::string_view bytes_;
  const std::vector<CheckedEntry>& entries_;
  std::vector<Warning> warnings_;
  bool leading_warned_ = false;
};

}  // namespace

std::vector<ListPiece> list_pieces(std::string_view bytes) {
  std::vector<ListPiece> pieces;
  size_t line_start = 0;
  size_t line_first = 0;
  int line = 1;
  for (size_t at = 0; at < bytes.size();) {
    const std::string_view window = bytes.substr(at, kPieceMax);
    const size_t lf = window.find('\n');
    const size_t size = lf == std::string_view::npos ? window.size() : lf + 1;
    // The count of 1 is provisional; the loop below sets it for the whole line once the line's end
    // is known.
    pieces.push_back(ListPiece{at, size, line, at - line_start, 1});
    at += size;
    // The end of the file closes a last line that has no LF; otherwise its pieces would keep the
    // provisional count.
    if (lf != std::string_view::npos || at == bytes.size()) {
      const int count = static_cast<int>(pieces.size() - line_first);
      for (size_t i = line_first; i < pieces.size(); i++) pieces[i].pieces_in_line = count;
      line_first = pieces.size();
      line_start = at;
      line++;
    }
  }
  return pieces;
}

// Splits a path on the card into its folder names, dropping empty and "." parts and resolving
// "..": "MS0:/PSP/./GAME/../" gives {"PSP"}. The device matches in either case, but the slash
// after the colon is required, so "ms0:PSP" gives nothing. An empty vector is the card's root.
std::optional<std::vector<std::string>> card_parts(std::string_view path) {
  const size_t colon = path.find(':');
  if (colon == std::string_view::npos || folded(path.substr(0, colon)) != "ms0" ||
      path.substr(colon + 1, 1) != "/") {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  std::string_view rest = path.substr(colon + 1);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") {
      // A ".." at the root has nothing to remove and is ignored.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return parts;
}

// Exactly one of the two folders must be present for an entry to be usable. Both present, or
// neither, gives kNeither, and a plain file counts as not present.
EntryState entry_state(const CheckedEntry& entry) {
  const bool active = entry.active_kind == PathKind::kFolder;
  const bool parked = entry.parked_kind == PathKind::kFolder;
  if (active && !parked) return EntryState::kParkable;
  if (!active && parked) return EntryState::kActivatable;
  return EntryState::kNeither;
}

// `entries` must come from the pieces of these same `bytes`, since their offsets are used to index
// into them.
std::vector<Warning> find_warnings(std::string_view bytes,
                                   const std::vector<CheckedEntry>& entries) {
  return Finder(bytes, entries).find();
}

}  // namespace pathrotator::tools
