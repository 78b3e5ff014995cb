// The mechanical mends of a switch list, which change only bytes that the module trips
// over and never what a line means to the person who wrote it: a list saved as UTF-16
// (as check/text_encoding.h tells it) converted to UTF-8, a
// UTF-8 byte-order mark removed, blank and space-only lines and comment lines ('#' first,
// after any spaces) deleted, spaces and tabs around the first ';' and at both ends of its
// line trimmed (FAT names never start or end with a space), a device written in another
// case ("MS0:/") written "ms0:/", a trailing '/' removed from each path (never the one
// after the device, "ms0:/"), and one kind of line ending throughout (the kind most lines
// have, LF on a tie; a lone CR counts as a line ending).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pathrotator::check {

// One line that a mend changed, without its line ending. `line` counts from 1 at the top
// of the file, at each LF, CR LF or lone CR (of the UTF-8 text, for a UTF-16 list).
struct ListChange {
  int line = 0;
  std::string before;
  std::string after;
  bool deleted = false;           // the line is gone from the mended list
  std::vector<std::string> what;  // plain words, one a mend
};

struct FixedList {
  std::string bytes;               // the whole list, mended
  std::vector<std::string> whole;  // mends of the file as a whole, in plain words
  std::vector<ListChange> changes;
};

FixedList fix_list(std::string_view bytes);

}  // namespace pathrotator::check
