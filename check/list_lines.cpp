/*
 * Finds what in a switch list the module or the memory card would take otherwise than its writer
 * meant, and words each finding as a warning. list_pieces cuts the raw bytes the way the module
 * reads them, and card_path describes where one path leads on the simulated card. find_warnings
 * needs entries that already hold both results, in list order, together with the same bytes they
 * were cut from. It runs a Finder, which first looks at the file as a whole, then at each entry
 * alone, and last at entries against each other. Keys, which are case-folded card paths without
 * the device, are what the comparisons between paths rest on.
 */
#include "list_lines.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "observer/events.h"
#include "runtime/frame_loop.h"
#include "switching/event_log.h"
#include "switching/switch_list.h"
#include "text_encoding.h"
#include "words.h"

namespace pathrotator::check {

namespace {

// The most bytes that one read of the list yields.
constexpr size_t kPieceMax = SWITCH_LINE_SIZE - 1;

// Matched in exact case, so "MS0:/" does not pass for it. Its length also serves as the length of
// the shortest full path, the card's root.
constexpr std::string_view kDevice = "ms0:/";
constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
constexpr std::string_view kSwitched = SWITCH_STATUS_PREFIX;

// The status message starts at x = MESSAGE_X and the screen is 480 pixels wide, 8 per
// character.
constexpr size_t kScreenCharacters = (480 - MESSAGE_X) / 8;

// Folders that the system menu, the games or the plug-ins need where they are: their keys
// and how they are written. ms0:/PSP/SAVEDATA is not among them: sets of saves may take
// turns there, and a press that leaves it empty goes wrong like any other.
constexpr std::pair<std::string_view, std::string_view> kNeeded[] = {
    {"psp", "ms0:/PSP"},
    {"psp/system", "ms0:/PSP/SYSTEM"},
    {"seplugins", "ms0:/seplugins"},
};
// Compared with a CardPath key, which is folded and has no device. EVENT_LOG_PATH must therefore
// start with "ms0:/", and the rest of it must already be in folded form, or no parked path would
// ever match.
constexpr std::string_view kLogKey = std::string_view(EVENT_LOG_PATH).substr(kDevice.size());

// The characters that the card's names cannot hold, as the words list them: the card's
// own list without the '/' that ends each part, and the backslash in words, since the
// report shows a backslash of the list's text doubled.
const std::string kNotInNames = [] {
  // Built once, before main runs, as the characters with single spaces between them. The first one
  // gets no space because `out` is still empty then.
  std::string out;
  for (char c : sim::kFatNotInNames) {
    if (c != '/' && c != '\\') out += (out.empty() ? "" : " ") + std::string(1, c);
  }
  return out;
}();

// The bytes of a piece that the module keeps: those before its first NUL.
std::string_view kept(std::string_view bytes, const ListPiece& piece) {
  // A piece without a NUL is kept whole, since find gives npos and substr takes that as "to the
  // end". The line ending stays in the result.
  std::string_view raw = bytes.substr(piece.offset, piece.size);
  return raw.substr(0, raw.find('\0'));
}

// The text as the handheld's screen draws it: its font takes each byte's low seven bits,
// and the control characters that gives are boxes, written here as '?'.
std::string on_screen(std::string_view text) {
  std::string out;
  for (char ch : text) {
    // An e with an acute accent is the two bytes C3 A9 in UTF-8. Without their top bits they are
    // 43 and 29, so the screen shows "C)". A byte 80 becomes 00 and is written as '?'.
    const auto c = static_cast<unsigned char>(static_cast<unsigned char>(ch) & 0x7f);
    out += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
  }
  return out;
}

// Only line-end characters count: a line of spaces is not blank here, because the module would
// read the spaces as a path.
bool blank(std::string_view raw) {
  return std::all_of(raw.begin(), raw.end(), [](char c) { return c == '\r' || c == '\n'; });
}

bool space(char c) { return c == ' ' || c == '\t'; }

// The parts of a path after its device, as written, empty ones dropped.
std::vector<std::string_view> written_parts(std::string_view path) {
  // "ms0:/PSP//GAME/" gives "PSP" and "GAME": the slash after the colon, the doubled one and the
  // last one yield no part. A path without a colon is split from its start. The parts are views
  // into `path`, which must outlive them.
  std::vector<std::string_view> parts;
  const size_t colon = path.find(':');
  std::string_view rest = colon == std::string_view::npos ? path : path.substr(colon + 1);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    if (slash != 0) parts.push_back(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return parts;
}

// Only a whole part counts, so a name such as "..x" or "a.b" does not.
bool has_dot_part(const std::vector<std::string_view>& parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [](std::string_view p) { return p == "." || p == ".."; });
}

using sim::last_part;

// The text up to and including a path's last '/'.
std::string_view folder_text(std::string_view path) {
  // "ms0:/PSP/GAME" gives "ms0:/PSP/", and a path without '/' gives an empty text. A path that
  // ends in '/' comes back whole, which is why other_folder leaves such paths out.
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// Serves for one call of find, which moves the collected warnings out. It keeps only a view of the
// bytes and a reference to the entries, so both must outlive it. The entries must stand in list
// order with `index` equal to their place in the vector, because the piece offsets and indexes are
// used to look things up directly.
class Finder {
 public:
  Finder(std::string_view bytes, const std::vector<CheckedEntry>& entries)
      : bytes_(bytes), entries_(entries) {}

  // The order of the steps matters. leading_bytes and cr_line_ends set flags that silence later
  // warnings about the same cause, and shared_paths fills duplicates_ before it reads it. A UTF-16
  // list stops everything after its one warning.
  std::vector<Warning> find() {
    if (utf16()) return std::move(warnings_);
    leading_bytes();
    cr_line_ends();
    for (const CheckedEntry& entry : entries_) {
      raw_bytes(entry);
      // The byte checks run for each entry, but the path checks run only for entries that
      // whole_line accepts. A comment or a fragment of a long line would otherwise raise warnings
      // about paths that nobody wrote.
      if (whole_line(entry)) {
        separator(entry);
        for (const auto& [name, path, card] :
             {std::tuple{"active", &entry.active, &entry.active_card},
              std::tuple{"parked", &entry.parked, &entry.parked_card}}) {
          if (!path->empty()) path_text(entry, name, *path, *card);
        }
        parked_path(entry);
        other_folder(entry);
      }
    }
    shared_paths();
    nested_paths();
    // Warnings were added check by check, so they are put in list order here. The stable sort
    // keeps those of one entry in the order in which the checks found them.
    std::stable_sort(warnings_.begin(), warnings_.end(),
                     [](const Warning& a, const Warning& b) { return a.entry < b.entry; });
    return std::move(warnings_);
  }

 private:
  // Ties a warning to its entry's index and line number. Each warning of this class goes through
  // here and leaves as a note, with its last two fields empty.
  void warn(const CheckedEntry& entry, std::string kind, std::string text, std::string fix) {
    warnings_.push_back(Warning{entry.index,
                                entry.piece.line,
                                std::move(kind),
                                std::move(text),
                                std::move(fix),
                                Warning::Severity::kNote,
                                {},
                                {}});
  }

  // A list saved as "Unicode": every other byte is a NUL, so that no line names a path,
  // and each of the byte warnings would only say so again.
  bool utf16() {
    const std::optional<Utf16> encoding = utf16_text(bytes_);
    // The warning is attached to the first entry, so an empty list has to leave before front() is
    // called.
    if (entries_.empty() || !encoding) return false;
    std::string how = encoding->mark
                          ? std::string("it starts with the bytes ") +
                                (encoding->little_endian ? "FF FE" : "FE FF")
                          : std::string("without a byte-order mark, every ") +
                                (encoding->little_endian ? "second" : "first") + " byte is a NUL";
    if (encoding->odd_byte) how += ", and its last byte has no partner";
    warn(entries_.front(), "utf-16",
         "the list is saved as \"Unicode\" (UTF-16: " + how +
             "): the module reads it byte by byte, finds a NUL byte " +
             (encoding->little_endian ? "after" : "before") +
             " every character, and no line names a folder",
         "save it as UTF-8 (in Notepad: Save As, Encoding 'UTF-8')");
    return true;
  }

  // Looks at the first entry's active path only. A byte-order mark is told first and ends the
  // check, since the search for "ms0:/" below would otherwise report the same three bytes again.
  void leading_bytes() {
    if (entries_.empty()) return;
    const CheckedEntry& first = entries_.front();
    const std::string_view head = first.active;
    if (head.starts_with(kByteOrderMark)) {
      warn(first, "byte-order-mark",
           "the file starts with a byte-order mark (bytes EF BB BF): the module takes it as "
           "part of the first active path, which then names nothing on the Memory Stick",
           "save the list as UTF-8 without BOM (in Notepad: 'UTF-8', not 'UTF-8 with BOM')");
      leading_warned_ = true;
      return;
    }
    const size_t device = head.find(kDevice);
    // Position 0 is a path that starts as it should. For "xyms0:/PSP" the position is 2, and the
    // text quotes "xy". When "ms0:/" is not found at all, path_text reports the path instead.
    if (device != std::string_view::npos && device > 0) {
      warn(first, "leading-bytes",
           std::to_string(device) + " byte" + (device == 1 ? "" : "s") + " (\"" +
               std::string(head.substr(0, device)) +
               "\") come before \"ms0:/\" on the first line: the module takes them as part of "
               "the active path, which then names nothing on the Memory Stick",
           "delete everything before \"ms0:/\" on the first line");
      // Keeps path_text from also saying that the first active path does not start with "ms0:/",
      // which is the same trouble.
      leading_warned_ = true;
    }
  }

  // A list saved with the old Mac line ends, CR alone: the module ends a line only at an
  // LF, so the whole file is one line (cut where it is longer than a read).
  void cr_line_ends() {
    // One LF anywhere means that the module does end lines, and the check leaves the CRs to
    // stray_cr.
    if (entries_.empty() || bytes_.find('\n') != std::string_view::npos) return;
    const size_t cr = bytes_.find('\r');
    // If the first CR is the file's last byte, the list is a single line and nothing runs
    // together.
    if (cr == std::string_view::npos || cr + 1 == bytes_.size()) return;
    warn(entries_.front(), "cr-line-ends",
         "the lines end in CR alone (old Mac line ends), and the module ends a line only at an "
         "LF: it reads the whole file as one line",
         "save the list with Windows (CR LF) or Unix (LF) line ends");
    // From here on raw_bytes reports no stray CR, since each line end of such a file would be one.
    cr_lines_ = true;
  }

  void raw_bytes(const CheckedEntry& entry) {
    const ListPiece& piece = entry.piece;
    // The raw piece, with its line ending and any NUL, and not the part that kept() gives.
    const std::string_view raw = bytes_.substr(piece.offset, piece.size);
    // Only a piece at column 0 can be a blank line. When a line has exactly kPieceMax bytes before
    // its LF, the LF alone becomes a second piece, which looks blank but belongs to that long
    // line.
    if (piece.column == 0 && blank(raw)) {
      warn(entry, "blank-line",
           "a blank line: it still counts as an entry, though it is never parked or activated",
           "delete the blank line");
    }
    // stray_cr scans the whole line, so it is asked once, at the line's first piece. The line may
    // span several entries, and entry_at then picks the one that holds the CR.
    if (piece.column == 0 && !cr_lines_) {
      const size_t cr = stray_cr(piece);
      if (cr != std::string_view::npos) {
        warn(entry_at(piece.offset + cr), "stray-cr",
             "a CR at byte " + std::to_string(cr + 1) +
                 " of the line, not at its end: the module drops it, wherever it stands",
             "save the list with one kind of line end (CR LF or LF) and no CR inside a line");
      }
    }
    if (const size_t nul = raw.find('\0'); nul != std::string_view::npos) {
      // Counts what the module drops after the NUL, without the LF. For "ab", NUL, "cd", LF the
      // piece has 6 bytes and the NUL is at 2, so 6 - 2 - 1 = 3, less the LF makes 2. The count
      // cannot fall below zero: a piece that ends in LF has at least that LF after its NUL.
      size_t ignored = raw.size() - nul - 1;
      if (raw.ends_with('\n')) ignored--;
      warn(entry, "nul-byte",
           "a NUL byte at byte " + std::to_string(piece.column + nul + 1) +
               " of the line: the module ignores the rest of this entry (" +
               std::to_string(ignored) + " byte" + (ignored == 1 ? "" : "s") + ")",
           "save the list as plain text; the file holds a byte that text never has");
    }
    // Told once, at the first piece. The other pieces of the line follow directly in entries_, so
    // their sizes add up to the length of the whole line.
    if (piece.column == 0 && piece.pieces_in_line > 1) {
      size_t length = 0;
      for (int i = 0; i < piece.pieces_in_line; i++) {
        length += entries_[static_cast<size_t>(entry.index + i)].piece.size;
      }
      // Only the last line of a file can lack an LF. The LF is left out of the length told, but it
      // takes a place in the read, so the advice is one byte less than kPieceMax.
      const bool lf = bytes_[piece.offset + length - 1] == '\n';
      if (lf) length--;
      warn(entry, "long-line",
           "the line has " + std::to_string(length) + " bytes" + (lf ? " before its LF" : "") +
               ": the module reads at most " + std::to_string(kPieceMax) +
               " bytes at a time, so it becomes " + std::to_string(piece.pieces_in_line) +
               " entries, as if it were " + std::to_string(piece.pieces_in_line) + " lines",
           "shorten the line to at most " + std::to_string(kPieceMax - 1) + " bytes");
    }
    if (comment_line(entry)) {
      warn(entry, "comment", "comments are not supported: the module reads this line as an entry",
           "delete the line; keep notes in another file");
    }
  }

  // The first CR of the line that starts the piece that is neither followed by its LF
  // nor the file's last byte; npos when there is none.
  size_t stray_cr(const ListPiece& piece) const {
    // `end` is the line's LF, or the end of the file when no LF follows. A CR just before either
    // one is a line end and not stray. In "a", CR, "b", CR, LF the end is 4: the CR at 1 is
    // returned and the one at 3 is passed over.
    const size_t end = std::min(bytes_.find('\n', piece.offset), bytes_.size());
    for (size_t at = piece.offset; at < end; at++) {
      if (bytes_[at] == '\r' && at + 1 != end) return at - piece.offset;
    }
    return std::string_view::npos;
  }

  // The entry whose piece holds the byte at `offset`: the last one that starts at or before it.
  // The binary search needs entries_ sorted by offset, and entries_ must not be empty. With pieces
  // at 0, 10 and 20, offset 10 gives the second.
  const CheckedEntry& entry_at(size_t offset) const {
    auto it =
        std::upper_bound(entries_.begin(), entries_.end(), offset,
                         [](size_t at, const CheckedEntry& e) { return at < e.piece.offset; });
    return it == entries_.begin() ? entries_.front() : *std::prev(it);
  }

  void separator(const CheckedEntry& entry) {
    // Searched up to the first NUL only, since a ';' after it never reaches the module.
    const std::string_view line = kept(bytes_, entry.piece);
    if (line.find(';') == std::string_view::npos) {
      warn(entry, "no-semicolon",
           "no ';': the whole line is the active path, and the parked path is empty",
           "write the line as the active path, ';', and the parked path");
      return;
    }
    std::vector<std::string> where;
    // back() needs a path that is not empty. whole_line has made sure of that for the active path,
    // while the parked path may be empty and is tested first.
    if (space(entry.active.back())) where.emplace_back("before the ';'");
    if (!entry.parked.empty() && space(entry.parked.front())) where.emplace_back("after the ';'");
    if (!entry.parked.empty() && space(entry.parked.back())) {
      where.emplace_back("at the end of the line");
    }
    if (where.empty()) return;
    const bool one = where.size() == 1;
    std::string text = one ? "a space or tab " : "spaces or tabs ";
    for (size_t i = 0; i < where.size(); i++) {
      // Joins the places as a sentence does: two become "a and b", three become "a, b and c".
      text += (i == 0 ? "" : i + 1 == where.size() ? " and " : ", ") + where[i];
    }
    warn(entry, "spaces",
         text + (one ? ": the module keeps it as part of the path"
                     : ": the module keeps them as part of the paths"),
         "delete the spaces and tabs around the ';' and at the end of the line");
  }

  // What the text of one path holds that the handheld takes otherwise than the user means.
  void path_text(const CheckedEntry& entry, const std::string& name, const std::string& path,
                 const CardPath& card) {
    const std::string the = "the " + name + " path " + in_quotes(path);
    const bool device_form = path.starts_with(kDevice);
    // The first active path is passed over when leading_bytes has already told what stands before
    // its device.
    if (!device_form && !(leading_warned_ && entry.index == 0 && name == "active")) {
      // The first five characters, folded, equal "ms0:/" for a device such as "MS0:/" or "Ms0:/".
      // That is a matter of spelling only, so it gets a milder text than a path without the
      // device.
      if (sim::folded(path.substr(0, kDevice.size())) == kDevice) {
        const std::string device = path.substr(0, kDevice.size());
        warn(entry, "not-device-form",
             the + " writes the device as " + in_quotes(device) +
                 ": the module passes the path to the handheld as written, and whether the "
                 "handheld takes " +
                 in_quotes(device) + " for \"ms0:/\" is not known (the simulated card does)",
             "write the device as \"ms0:/\", in lower case");
      } else {
        warn(entry, "not-device-form",
             the +
                 " does not start with \"ms0:/\": the module passes it to the handheld as "
                 "written, and the handheld may take it relative to a folder that the module "
                 "never sets, or refuse it",
             "start the path with \"ms0:/\", in lower case");
      }
    }
    if (path.ends_with('/') && path.size() > kDevice.size()) {
      std::string trimmed = path;
      while (trimmed.ends_with('/') && trimmed.size() > kDevice.size()) trimmed.pop_back();
      warn(entry, "trailing-slash",
           the +
               " ends in '/': the simulated card cannot rename a folder to a name that ends "
               "in '/', so a switch can leave no folder at " +
               in_quotes(trimmed) +
               " at all; whether the handheld drops the '/' or fails too is not known",
           "delete the '/' at the end: " + in_quotes(trimmed));
    }
    const std::vector<std::string_view> parts = written_parts(path);
    const bool dots = has_dot_part(parts);
    if (dots) {
      warn(entry, "dot-part",
           the +
               " has '.' or '..' as a part: the simulated card walks them, but the "
               "handheld's answer is not known",
           "write the whole path from \"ms0:/\" without '.' and '..' parts");
    }
    // Stops at the first name that the card cannot hold, so one path gets at most one warning
    // about its names.
    for (size_t i = 0; i < parts.size(); i++) {
      std::string_view part = parts[i];
      // The spaces and tabs at the end of a path are the spaces warning's to name.
      if (i + 1 == parts.size()) {
        while (!part.empty() && space(part.back())) part.remove_suffix(1);
      }
      // Tested on the trimmed view, so a last name that only ends in a space is not reported a
      // second time as a bad name.
      const sim::NameFault fault = sim::name_fault(part);
      if (fault == sim::NameFault::kTooLong) {
        warn(entry, "long-name",
             the + " holds a name of " + std::to_string(part.size()) +
                 " characters: a name on the Memory Stick has at most " +
                 std::to_string(sim::kFatNameMax) + ", so the card refuses the rename",
             "shorten the name " + in_quotes(part.substr(0, 20)) + "... to at most " +
                 std::to_string(sim::kFatNameMax) + " characters");
        break;
      }
      if (fault == sim::NameFault::kCharacter || fault == sim::NameFault::kEnd) {
        warn(entry, "bad-name",
             the + " holds the name " + in_quotes(part) +
                 ", which the Memory Stick cannot hold: a name has no control characters, no "
                 "backslash, none of " +
                 kNotInNames + ", and does not end in a dot or a space, so the rename fails",
             fat_name_fix());
        break;
      }
    }
    // A path that the card cannot place has a key made of its raw text, which says nothing about
    // the needed folders.
    if (!unplaced(card.key)) {
      for (const auto& [needed, written] : kNeeded) {
        // Matches the needed folder itself, the card's root (an empty key) and any folder above a
        // needed one. A folder inside one, such as "psp/game", does not match. The '/' test keeps
        // a key "p" from matching "psp". Equality has to be tested first, or the index would lie
        // past the end of `needed`.
        if (needed == card.key || card.key.empty() ||
            (needed.starts_with(card.key) && needed[card.key.size()] == '/')) {
          warn(entry, "needed-folder",
               the + " is, or holds, " + in_quotes(written) +
                   ", which the system or the plug-ins need where it is: moving it breaks the "
                   "handheld's setup" +
                   (needed == "seplugins" ? " (it holds this list and every plug-in)" : ""),
               "use folders of your own, such as \"ms0:/PSP/GAME\" and \"ms0:/PSP/GAME_SET1\"");
          break;
        }
      }
    }
    // card_path fills `spelled` only when the path and the card differ in nothing but case.
    if (card.spelled) {
      warn(entry, "case-differs",
           the + " differs in case from " + in_quotes(*card.spelled) +
               " on the card: the handheld finds it, but a rename gives the folder the list's "
               "spelling",
           "write it as the card does: " + in_quotes(*card.spelled));
    }
  }

  // Checks that concern the parked path alone, mostly because its text becomes the status message.
  // An empty one has no name to check.
  void parked_path(const CheckedEntry& entry) {
    if (entry.parked.empty()) return;
    if (entry.parked_card.key == kLogKey) {
      warn(entry, "log-name",
           "the parked path " + in_quotes(entry.parked) +
               " is the name of the module's event log: a parked folder there keeps the "
               "module from writing its log",
           "choose another parked name");
    }
    if (entry.parked_card.kind == PathKind::kFile) {
      warn(entry, "parked-is-file",
           "a file already takes the parked name " + in_quotes(entry.parked) +
               ": the module sees no folder there and tries to park onto it, and the rename "
               "fails",
           "choose a parked name that nothing on the card takes, or remove the file");
    }
    // The char is made unsigned first: where char is signed, a byte such as C3 is negative and
    // would never reach 80 hex.
    if (std::any_of(entry.parked.begin(), entry.parked.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      warn(entry, "non-ascii",
           "the parked path " + in_quotes(entry.parked) +
               " has letters outside plain ASCII: the handheld's font has no such letters, so "
               "its screen shows the status message as " +
               in_quotes(on_screen(sim::status_text(entry.parked))),
           "if the message should be readable, use only the letters A-Z, a-z, digits and "
           "plain punctuation in the parked path, and give its folder that name too");
    }
    // Counted in bytes, because the screen draws one character for each byte. The full width holds
    // 480 / 8 = 60 characters, and MESSAGE_X takes its share off that. The division rounds down,
    // so a character that fits only in part is not counted.
    const size_t shown = kSwitched.size() + entry.parked.size();
    if (shown > kScreenCharacters) {
      warn(entry, "message-cut",
           "the status message \"" + std::string(kSwitched) + entry.parked + "\" has " +
               std::to_string(shown) + " characters: only " + std::to_string(kScreenCharacters) +
               " fit on the screen, so its end is cut off",
           "use a parked path of at most " + std::to_string(kScreenCharacters - kSwitched.size()) +
               " characters" +
               (entry.parked_card.kind == PathKind::kFolder
                    ? ", and give the folder " + in_quotes(entry.parked) + " that name on the card"
                    : std::string()));
    }
  }

  // A rename keeps an item in the folder where it lies: the parked folder would end up
  // beside the active path, and the active folder beside the parked path.
  void other_folder(const CheckedEntry& entry) {
    // Nothing can be said about where folders end up when the active path's own folder has no
    // place on the card.
    if (entry.parked.empty() || unplaced(entry.active_card.folder_key)) return;
    if (entry.active.ends_with('/') || entry.parked.ends_with('/')) return;
    // Keys are folded, so two spellings of one folder that differ only in case count as the same
    // folder.
    if (entry.active_card.folder_key == entry.parked_card.folder_key) return;
    // Each item keeps its folder and takes the other path's last name. For
    // "ms0:/PSP/GAME;ms0:/SETS/ONE", parking leaves the folder at "ms0:/PSP/ONE", and bringing the
    // set in leaves it at "ms0:/SETS/GAME".
    const std::string parked_at =
        std::string(folder_text(entry.active)) + std::string(last_part(entry.parked));
    const std::string active_at =
        std::string(folder_text(entry.parked)) + std::string(last_part(entry.active));
    warn(entry, "other-folder",
         "the parked path lies in another folder than the active path, and the handheld's "
         "rename keeps a folder where it is: parking leaves the folder at " +
             in_quotes(parked_at) + ", and bringing it in leaves it at " + in_quotes(active_at) +
             ", where this entry never finds it",
         "put the parked path in the active path's folder: " + in_quotes(parked_at) +
             (entry.parked_card.kind == PathKind::kFolder
                  ? ", and move the folder " + in_quotes(entry.parked) + " there, to " +
                        in_quotes(parked_at)
                  : std::string()));
  }

  // Compares entries in two passes: first by parked path over the whole list, then by group of one
  // active path. The second pass needs the duplicates that the first one finds.
  void shared_paths() {
    std::map<std::string, const CheckedEntry*> parked_by;
    for (const CheckedEntry& entry : entries_) {
      if (!whole_line(entry) || entry.parked.empty()) continue;
      // emplace leaves an existing key alone, so each later line is compared with the first line
      // that uses the parked path, and its warning names that line.
      auto [it, fresh] = parked_by.emplace(entry.parked_card.key, &entry);
      if (!fresh && repeats(entry, *it->second)) {
        warn(entry, "duplicate-line",
             "this line repeats " + entry_name(*it->second) +
                 ": the module reads it as one more entry for the same set",
             "delete this line; " + entry_name(*it->second) + " already lists this set");
        duplicates_.insert(entry.index);
      } else if (!fresh) {
        warn(entry, "same-parked-path",
             "the same parked path as " + entry_name(*it->second) +
                 ": only one folder can be parked there at a time",
             "give each entry a parked path of its own");
      }
    }

    // Each group holds the entries that share an active path. What is true of the active path is
    // told once, at the group's first entry.
    for (const auto& group : active_groups(entries_)) {
      const CheckedEntry& first = *group.front();
      const bool parked_present = std::any_of(
          group.begin(), group.end(),
          [](const CheckedEntry* e) { return e->parked_card.kind == PathKind::kFolder; });
      const bool active_present = first.active_card.kind == PathKind::kFolder;
      if (!active_present && !parked_present && first.active_card.kind == PathKind::kFile) {
        const std::string folder(folder_text(first.active));
        // Makes the example from the file's own folder. "ms0:/PSP/GAME/A.BIN" gives
        // "ms0:/PSP/GAME;ms0:/PSP/GAME_SET1". A file in the card's root has no such folder to
        // offer, so a fixed one stands in.
        const std::string example =
            folder.size() > kDevice.size() ? folder.substr(0, folder.size() - 1) : "ms0:/PSP/GAME";
        warn(first, "files-not-folders",
             "nothing to rotate: " + in_quotes(first.active) +
                 " is a file, and the module moves folders only: it takes a file for nothing "
                 "there, and no parked folder of these entries is present",
             "keep each set of files in a folder of its own, and list the folders, such as " +
                 in_quotes(example + ";" + example + "_SET1"));
      } else if (!active_present && !parked_present) {
        warn(first, "nothing-to-rotate",
             "nothing to rotate: " + in_quotes(first.active) + " is " +
                 path_kind_words(first.active_card.kind) +
                 ", and no parked folder of its entries is present",
             "check the paths against the card's folders: the names must match them");
      }
      // The first parkable entry is the one whose parked name a press uses. Each later parkable
      // one is reported against it, unless another warning already covers its cause.
      const CheckedEntry* parkable = nullptr;
      for (const CheckedEntry* entry : group) {
        if (entry_state(*entry) != EntryState::kParkable) continue;
        if (parkable == nullptr) {
          parkable = entry;
          continue;
        }
        // Their own warnings say what to change: no ';', a file at the parked name, a
        // repeated line.
        if (entry->parked.empty() || entry->parked_card.kind == PathKind::kFile ||
            duplicates_.contains(entry->index)) {
          continue;
        }
        warn(*entry, "several-parkable",
             "this line and " + entry_name(*parkable) +
                 " are both parkable for the same active path: the parked folder " +
                 in_quotes(entry->parked) +
                 " of this line is missing, so a press parks the folder at " +
                 in_quotes(entry->active) + " as " + in_quotes(parkable->parked) +
                 ", and a later press parks whichever set then sits there as " +
                 in_quotes(entry->parked) + ", whatever its own name",
             "the folder " + in_quotes(entry->parked) +
                 " is missing: put that set's folder there, or delete this line");
      }
      // With a folder at the active path, an entry fails to be parkable only when its parked
      // folder is present too. No parkable entry therefore means that every parked folder is
      // there, and the folder in the active place has no free name to go to.
      if (active_present && parkable == nullptr) {
        warn(first, "unlisted-set",
             "the folder at " + in_quotes(first.active) +
                 " now is not in the list as any entry's set: every entry's parked folder is "
                 "present, so a press will do nothing",
             "add a line " +
                 in_quotes(first.active + ";" + std::string(folder_text(first.active)) + "NAME") +
                 " with a free parked name NAME for the folder that sits there now");
      }
    }
  }

  // A path that lies inside another entry's folder moves whenever that folder does.
  void nested_paths() {
    // Maps each key to the first entry that names it, as active or as parked path. All entries are
    // gathered before the search below, so a path is also found inside a folder that a later line
    // names.
    std::unordered_map<std::string, const CheckedEntry*> owner;
    for (const CheckedEntry& entry : entries_) {
      if (!whole_line(entry)) continue;
      for (const CardPath* card : {&entry.active_card, &entry.parked_card}) {
        // The root's empty key is left out, since every path on the card lies inside it.
        if (!unplaced(card->key) && !card->key.empty()) owner.emplace(card->key, &entry);
      }
    }
    for (const CheckedEntry& entry : entries_) {
      if (!whole_line(entry)) continue;
      for (const auto& [path, card] : {std::pair{&entry.active, &entry.active_card},
                                       std::pair{&entry.parked, &entry.parked_card}}) {
        if (unplaced(card->key)) continue;
        // Walks up through the folders above the path: "psp/game/set1" looks for "psp/game" and
        // then "psp". The path itself is not looked up. `slash > 0` keeps slash - 1 from wrapping
        // around.
        for (size_t slash = card->key.rfind('/'); slash != std::string::npos && slash > 0;
             slash = card->key.rfind('/', slash - 1)) {
          auto it = owner.find(card->key.substr(0, slash));
          // Entries with the same active path are sets of one rotation, so a nesting among them is
          // not reported.
          if (it == owner.end() || it->second->active_card.key == entry.active_card.key) continue;
          warn(entry, "nested",
               "the path " + in_quotes(*path) + " lies inside a folder of " +
                   entry_name(*it->second) +
                   ": each time that folder moves, this one moves with it",
               "keep each entry's folders out of the other entries' folders");
          // Leaves both inner loops at once, so an entry gets at most one warning of this kind,
          // even when both of its paths are nested.
          goto next_entry;
        }
      }
    next_entry:;
    }
  }

  // Whether `entry` names the same two places on the card as the earlier `first`.
  static bool repeats(const CheckedEntry& entry, const CheckedEntry& first) {
    // Unplaced active paths never count as repeats, because nothing is known of the place they
    // name.
    return !unplaced(entry.active_card.key) && entry.active_card.key == first.active_card.key &&
           entry.parked_card.key == first.parked_card.key;
  }

  // The whole list, unchanged. Piece offsets count from its start.
  std::string_view bytes_;
  const std::vector<CheckedEntry>& entries_;
  std::set<int> duplicates_;  // entries that repeat an earlier line
  // In the order found until find sorts them, and moved out by find.
  std::vector<Warning> warnings_;
  // Set by leading_bytes, read by path_text.
  bool leading_warned_ = false;
  // Set by cr_line_ends, read by raw_bytes.
  bool cr_lines_ = false;
};

using sim::folded;

// The stored path that the card walks `path` to, or nothing where it places nothing.
std::optional<std::string> stored_path(const sim::Card& card, std::string_view path) {
  return card.resolve(path);
}

// The folded card path, or '?' and the text as written when the card cannot place the path. FAT
// names never hold a '?', so the two sorts of key cannot meet. The unplaced text is not folded, so
// "?ABC" and "?abc" stay different keys.
std::string key_of(const sim::Card& card, std::string_view path) {
  const auto stored = stored_path(card, path);
  return stored ? folded(*stored) : "?" + std::string(path);
}

// An empty path is answered here without asking the card, so that "nothing written" stays apart
// from "nothing there".
PathKind kind_at(const sim::Card& card, std::string_view path) {
  return path.empty() ? PathKind::kEmpty : held_at(card, path);
}

}  // namespace

PathKind held_at(const sim::Card& card, std::string_view path) {
  // No item at all and an item that is neither folder nor file both end up as kAbsent, because a
  // missing type is turned into kOther.
  switch (card.type(path).value_or(sim::StoredType::kOther)) {
    case sim::StoredType::kFolder:
      return PathKind::kFolder;
    case sim::StoredType::kFile:
      return PathKind::kFile;
    default:
      return PathKind::kAbsent;
  }
}

// The keys are set for any path, placed or not. `spelled` is set only where the written path and
// the stored one can be compared part by part.
CardPath card_path(sim::Card& card, std::string_view path) {
  CardPath out;
  out.kind = kind_at(card, path);
  out.key = key_of(card, path);
  out.folder_key = key_of(card, folder_text(path));
  const std::vector<std::string_view> parts = written_parts(path);
  const auto stored = stored_path(card, path);
  // With another device form or with '.' and '..' parts, the written text would differ from the
  // stored path for reasons other than case.
  if (!stored || !path.starts_with(kDevice) || has_dot_part(parts)) {
    return out;
  }
  std::string written;
  // Joins the parts again with single slashes, so that doubled or trailing ones do not count as a
  // difference. "ms0:/psp//Game" becomes "psp/Game", and if the card stores "PSP/GAME", `spelled`
  // is "ms0:/PSP/GAME".
  for (std::string_view part : parts) written += (written.empty() ? "" : "/") + std::string(part);
  if (written != *stored && folded(written) == folded(*stored)) {
    out.spelled = std::string(kDevice) + *stored;
  }
  return out;
}

// Each piece ends after an LF, after kPieceMax bytes or at the end of the input, whichever comes
// first. If kPieceMax were 10, a line of 24 bytes and its LF would give pieces of 10, 10 and 5
// bytes at columns 0, 10 and 20. The pieces cover the input without gaps. Empty input gives none,
// and an LF at the very end starts no further line.
std::vector<ListPiece> list_pieces(std::string_view bytes) {
  std::vector<ListPiece> pieces;
  size_t line_start = 0;
  size_t line_first = 0;
  int line = 1;
  for (size_t at = 0; at < bytes.size();) {
    const std::string_view window = bytes.substr(at, kPieceMax);
    const size_t lf = window.find('\n');
    const size_t size = lf == std::string_view::npos ? window.size() : lf + 1;
    // The count of 1 is only a start: how many pieces the line has is known when it ends.
    pieces.push_back(ListPiece{at, size, line, at - line_start, 1});
    at += size;
    if (lf != std::string_view::npos || at == bytes.size()) {
      // Runs at the line's last piece, also when the file ends without an LF, and writes the count
      // into all of the line's pieces.
      const int count = static_cast<int>(pieces.size() - line_first);
      for (size_t i = line_first; i < pieces.size(); i++) pieces[i].pieces_in_line = count;
      line_first = pieces.size();
      line_start = at;
      line++;
    }
  }
  return pieces;
}

// Exactly one of the two folders must be present. Both or neither gives kNeither, and a file or an
// empty path counts as no folder. With a folder at the active path, an entry without a parked path
// is therefore parkable.
EntryState entry_state(const CheckedEntry& entry) {
  const bool active = entry.active_card.kind == PathKind::kFolder;
  const bool parked = entry.parked_card.kind == PathKind::kFolder;
  if (active && !parked) return EntryState::kParkable;
  if (!active && parked) return EntryState::kActivatable;
  return EntryState::kNeither;
}

// Tells the keys that key_of makes for paths the card cannot place. Such a key is raw text and
// must not be used to find folders above it.
bool unplaced(std::string_view key) { return key.starts_with('?'); }

const char* path_kind_words(PathKind kind) {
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
  // Reached for kAbsent, and it also gives a value outside the enum an answer.
  return "absent";
}

bool comment_text(std::string_view active, bool file_start) {
  // A byte-order mark sticks to the first line's text, so without this step a '#' right after it
  // would be missed. Elsewhere in the file the same bytes are ordinary text and stay.
  if (file_start && active.starts_with(kByteOrderMark)) active.remove_prefix(kByteOrderMark.size());
  return active.starts_with('#');
}

bool comment_line(const CheckedEntry& entry) {
  // A later piece of a long line may happen to begin with '#', so only a piece at column 0 can be
  // a comment.
  return entry.piece.column == 0 && comment_text(entry.active, entry.piece.offset == 0);
}

// The gate for all path checks. An entry that passes is one complete line with an active path that
// is not empty, which callers rely on when they take its last character.
bool whole_line(const CheckedEntry& entry) {
  return entry.piece.pieces_in_line == 1 && !entry.active.empty() && !comment_line(entry);
}

std::string entry_name(const CheckedEntry& entry) {
  std::string name = "line " + with_commas(static_cast<size_t>(entry.piece.line));
  if (entry.piece.pieces_in_line > 1) {
    // Every piece of a line but the last is kPieceMax bytes long, so the column is a multiple of
    // it: column 0 is part 1, column kPieceMax is part 2.
    name += ", part " + std::to_string(entry.piece.column / kPieceMax + 1);
  }
  return name;
}

// Groups stand in the order of their first line, and entries within a group keep list order, so
// front() is the earliest. The pointers lead into `entries`, which must outlive the result and
// must not be resized.
std::vector<std::vector<const CheckedEntry*>> active_groups(
    const std::vector<CheckedEntry>& entries) {
  std::vector<std::vector<const CheckedEntry*>> groups;
  std::map<std::string, size_t> by_key;
  for (const CheckedEntry& entry : entries) {
    if (!whole_line(entry)) continue;
    // groups.size() is the place that a new group is about to take. The map holds places and not
    // pointers, because `groups` may move its elements as it grows.
    auto [it, fresh] = by_key.emplace(entry.active_card.key, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(&entry);
  }
  return groups;
}

// `bytes` must be the text that the entries' pieces were cut from.
std::vector<Warning> find_warnings(std::string_view bytes,
                                   const std::vector<CheckedEntry>& entries) {
  return Finder(bytes, entries).find();
}

// The names must match the kinds given to warn letter for letter. A kind that is not listed, such
// as "long-line", counts as not mendable.
bool mendable(std::string_view kind) {
  static constexpr std::string_view kMended[] = {"blank-line",      "byte-order-mark", "comment",
                                                 "not-device-form", "nul-byte",        "spaces",
                                                 "stray-cr",        "trailing-slash",  "utf-16"};
  return std::find(std::begin(kMended), std::end(kMended), kind) != std::end(kMended);
}

// Used for the bad-name warning and open to other callers, so that the advice keeps one wording
// and one list of characters.
std::string fat_name_fix() {
  return "choose a name without a backslash or any of " + kNotInNames +
         ", and with no dot or space at its end";
}

}  // namespace pathrotator::check
