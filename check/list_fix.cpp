/*
 * Rewrites a switch list into a cleaner one and records each change with its line number and
 * reasons. fix_list first settles the encoding of the whole text, then cuts it into lines and
 * picks the line ending to keep. Each line is then either dropped, through deleted_because, or
 * mended by mend_paths, which hands each path to mend_path. The helpers append their reasons to
 * one vector per line, and a line with no reason is written out without a change entry. Lines are
 * views into the text, so that text has to outlive them.
 */
#include "list_fix.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>

#include "check/text_encoding.h"

namespace pathrotator::check {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kDevice = "ms0:/";

// The values index the four counters in usual_ending, so a new kind needs a larger array there.
enum Ending { kNone, kLf, kCrLf, kCr };

struct Line {
  std::string_view text;
  Ending ending = kNone;
};

// Cuts at LF, CR LF or a lone CR: "a\r\nb\rc" gives a with kCrLf, b with kCr and c with kNone. A
// line ending at the very end of the text starts no further empty line, and empty text gives no
// lines.
std::vector<Line> split_lines(std::string_view bytes) {
  std::vector<Line> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); i++) {
    if (bytes[i] != '\n' && bytes[i] != '\r') continue;
    Ending ending = kLf;
    size_t next = i + 1;
    if (bytes[i] == '\r') {
      ending = next < bytes.size() && bytes[next] == '\n' ? kCrLf : kCr;
      if (ending == kCrLf) next++;
    }
    lines.push_back({bytes.substr(start, i - start), ending});
    start = next;
    // The loop's own i++ then lands on next, which skips the LF of a CR LF pair.
    i = next - 1;
  }
  if (start < bytes.size()) lines.push_back({bytes.substr(start), kNone});
  return lines;
}

std::string_view ending_bytes(Ending ending) {
  switch (ending) {
    case kLf:
      return "\n";
    case kCrLf:
      return "\r\n";
    case kCr:
      return "\r";
    case kNone:
      break;
  }
  return "";
}

const char* ending_name(Ending ending) {
  switch (ending) {
    case kLf:
      return "LF";
    case kCrLf:
      return "CR LF";
    case kCr:
      return "CR";
    case kNone:
      break;
  }
  return "none";
}

// The kind most line endings have; LF on a tie. A lone CR is never the kind kept.
Ending usual_ending(const std::vector<Line>& lines) {
  std::array<int, 4> counts{};
  for (const Line& line : lines) counts[line.ending]++;
  // Lone CRs are counted but not compared, so a list with nothing but CRs gets LF.
  return counts[kCrLf] > counts[kLf] ? kCrLf : kLf;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// A path without the '/' at its end, unless that '/' follows the device ("ms0:/").
std::string_view without_trailing_slash(std::string_view path) {
  // Repeated slashes go too: "ms0:/PSP/GAME//" becomes "ms0:/PSP/GAME". The size check leaves a
  // lone "/" as it is.
  while (path.size() > 1 && path.back() == '/' && path[path.size() - 2] != ':') {
    path.remove_suffix(1);
  }
  return path;
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_start(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  return text;
}

// A path that starts with the device in another case ("MS0:/"), written "ms0:/".
std::string with_device_in_lower_case(std::string_view path) {
  std::string out(path);
  if (out.size() < kDevice.size()) return out;
  for (size_t i = 0; i < kDevice.size(); i++) {
    // std::tolower needs a value in the range of unsigned char, which a plain char above 0x7f may
    // not be. The digit and the punctuation of the device compare as they are.
    if (std::tolower(static_cast<unsigned char>(out[i])) != kDevice[i]) return out;
  }
  out.replace(0, kDevice.size(), kDevice);
  return out;
}

// One path mended: the device in lower case and no '/' at the end. Adds what changed,
// naming the path as `name` ("the active path"), to `what`.
std::string mend_path(std::string_view path, const std::string& name,
                      std::vector<std::string>& what) {
  const std::string_view unslashed = without_trailing_slash(path);
  if (unslashed.size() != path.size()) what.push_back("removed the '/' at the end of " + name);
  std::string out = with_device_in_lower_case(unslashed);
  if (out != unslashed) what.push_back("wrote \"ms0:/\" in lower case in " + name);
  return out;
}

// A line that only blanks fill, or a comment: the person who wrote it means no entry.
const char* deleted_because(std::string_view text) {
  // Blanks before a '#' do not stop the line from counting as a comment. A null result means that
  // the line stays.
  const std::string_view trimmed = trim_start(text);
  if (trimmed.empty())
    return text.empty() ? "deleted the blank line" : "deleted the line of spaces";
  if (trimmed.front() == '#') return "deleted the comment line";
  return nullptr;
}

// The line with its paths mended; adds what changed to `what`.
std::string mend_paths(std::string_view text, std::vector<std::string>& what) {
  // The first ';' divides the line, so any later one stays in the parked path.
  const size_t semicolon = text.find(';');
  if (semicolon == std::string_view::npos) {
    const std::string_view trimmed = trim_end(trim_start(text));
    if (trimmed.size() != text.size()) {
      what.push_back("removed the spaces at the start and the end of the line");
    }
    return mend_path(trimmed, "the path", what);
  }
  const std::string_view active = trim_start(text.substr(0, semicolon));
  const std::string_view parked = trim_end(text.substr(semicolon + 1));
  // So far only the outer blanks are cut, and the 1 stands for the ';'. With "  A ; B " the parts
  // are "A " and " B": 2 + 2 + 1 is 5, not 8, so blanks were removed. The blanks beside the ';'
  // are compared separately below, to give them their own reason.
  if (active.size() + parked.size() + 1 != text.size()) {
    what.push_back("removed the spaces at the start and the end of the line");
  }
  const std::string_view active_trimmed = trim_end(active);
  const std::string_view parked_trimmed = trim_start(parked);
  if (active_trimmed.size() != active.size() || parked_trimmed.size() != parked.size()) {
    what.push_back("removed the spaces around ';'");
  }
  std::string out = mend_path(active_trimmed, "the active path", what);
  out += ';';
  out += mend_path(parked_trimmed, "the parked path", what);
  return out;
}

}  // namespace

FixedList fix_list(std::string_view original) {
  FixedList fixed;
  std::string_view bytes = original;
  // Declared out here because bytes, and later every line's text, may point into it until the
  // function returns.
  std::optional<std::string> converted;
  if (const std::optional<check::Utf16> encoding = check::utf16_text(original)) {
    converted = check::utf16_to_utf8(original, *encoding);
    if (converted) {
      bytes = *converted;
      fixed.whole.push_back(encoding->odd_byte ? "converted the file from UTF-16 to UTF-8, "
                                                 "without its last byte, which has no partner"
                                               : "converted the file from UTF-16 to UTF-8");
    }
  }
  // Looked for after any conversion, so it is the UTF-8 form of the mark that counts.
  const bool has_mark = bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  const std::string_view body = has_mark ? bytes.substr(kByteOrderMark.size()) : bytes;
  const std::vector<Line> lines = split_lines(body);
  const Ending usual = usual_ending(lines);

  for (size_t i = 0; i < lines.size(); i++) {
    const Line& line = lines[i];
    ListChange change;
    // Numbers count the lines of the text before mending, deleted ones included, so they match
    // what the list's owner sees.
    change.line = static_cast<int>(i) + 1;
    change.before = std::string(line.text);
    if (i == 0 && has_mark) {
      // The mark was cut off before the split, so it is put back here to show the first line as it
      // was.
      change.before.insert(0, kByteOrderMark);
      change.what.push_back("removed the byte-order mark at the start of the file");
    }
    if (const char* why = deleted_because(line.text)) {
      change.deleted = true;
      change.what.push_back(why);
      fixed.changes.push_back(std::move(change));
      continue;
    }
    change.after = mend_paths(line.text, change.what);
    Ending ending = line.ending;
    // A last line without an ending stays without one.
    if (ending != kNone && ending != usual) {
      change.what.push_back(std::string("made the line ending ") + ending_name(usual) +
                            " like the others, not " + ending_name(ending));
      ending = usual;
    }
    // The mended text is copied out before the change is moved into the list below, which may
    // leave change.after empty.
    fixed.bytes += change.after;
    fixed.bytes += ending_bytes(ending);
    if (!change.what.empty()) fixed.changes.push_back(std::move(change));
  }
  return fixed;
}

}  // namespace pathrotator::check
