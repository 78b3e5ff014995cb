// The mechanical mends of a switch list, which change only bytes that the module trips
// over and never what a line means to the person who wrote it: a byte-order mark removed,
// spaces and tabs around the first ';' and at both ends of its line trimmed (FAT names
// never start or end with a space), a trailing '/' removed from each path
// (never the one after the device, "ms0:/"), and one kind of line ending throughout (the
// kind most lines have, LF on a tie; a lone CR counts as a line ending).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pathrotator::web {

// One line that a mend changed, without its line ending. `line` counts from 1 at the top
// of the file, at each LF, CR LF or lone CR.
struct ListChange {
  int line = 0;
  std::string before;
  std::string after;
  std::vector<std::string> what;  // plain words, one a mend
};

struct FixedList {
  std::string bytes;  // the whole list, mended
  std::vector<ListChange> changes;
};

FixedList fix_list(std::string_view bytes);

}  // namespace pathrotator::web
