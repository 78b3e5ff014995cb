// What check finds in a switch list's text and its entries: where the module's entries
// lie in the file's lines, and which of them would surprise the user on the handheld.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/card.h"

namespace pathrotator::check {

// Where one line piece lies in the list's bytes.
struct ListPiece {
  size_t offset = 0;       // from the start of the file
  size_t size = 0;         // the LF that ends it included
  int line = 1;            // 1-based
  size_t column = 0;       // from the start of its line
  int pieces_in_line = 1;  // more than one for a line the reads cut
};

// The list's bytes cut as the module's reads cut them: up to and including the next LF,
// at most 499 bytes. Used to place the module's entries in the file; the entries
// themselves come from the module.
std::vector<ListPiece> list_pieces(std::string_view bytes);

// What the card holds at a path.
enum class PathKind { kEmpty, kFolder, kFile, kAbsent };

// What the card holds at `path`, the path as the module passes it: a folder, a file, or
// nothing to the module (kAbsent), an empty path included.
PathKind held_at(const sim::Card& card, std::string_view path);

// What the card holds at a path in words, as the report says it: "a folder", "a file, which
// counts as absent" (the module's existence tests see only folders), "absent" or "empty".
const char* path_kind_words(PathKind kind);

// What the card says about one path of an entry.
struct CardPath {
  PathKind kind = PathKind::kAbsent;
  // Equal for two paths that name the same item on the card: the stored path, folded to
  // lower case ("" is the root), or "?" and the text itself where the card places
  // nothing (another device, a folder on the way that is missing).
  std::string key;
  // The same for the folder that a rename of the path works in: the text up to its last
  // '/'.
  std::string folder_key;
  // The path as the card spells the items it names, when that differs from the list's
  // spelling in case only.
  std::optional<std::string> spelled;
};

// What `card` holds at `path`, as the card walks it.
CardPath card_path(sim::Card& card, std::string_view path);

// One entry as the module reads it, with what the card holds at its paths.
struct CheckedEntry {
  int index = 0;
  ListPiece piece;
  std::string active;
  std::string parked;
  CardPath active_card;
  CardPath parked_card;
};

enum class EntryState { kParkable, kActivatable, kNeither };

// The state as the module's existence tests decide it: only a folder exists for them.
EntryState entry_state(const CheckedEntry& entry);

// Where a key says that the card places nothing.
bool unplaced(std::string_view key);

struct Warning {
  // kFails: a press goes wrong because of it; kNote: the rotation works, but this may
  // still surprise.
  enum class Severity { kNote, kFails };

  int entry = -1;    // -1: the list as a whole
  int line = 0;      // 0: no line of its own
  std::string kind;  // a short fixed name, such as "blank-line", for scripts
  std::string text;  // what is wrong; may hold the list's bytes as they stand
  std::string fix;   // what to change in the list
  Severity severity = Severity::kNote;
  std::vector<int> presses;  // the presses that go wrong because of it, from 1
  // What follows from this one and goes with it once its fix is made, in report order;
  // their own fixes would only mend a symptom.
  std::vector<Warning> consequences;
};

// Whether the corrected list that the checker page offers (list_fix.h) is about
// warnings of this kind: they concern the list's bytes, never what a line means, and one
// that the corrected list still gets is named as left for the user to change.
bool mendable(std::string_view kind);

// The warnings about the entries read from `bytes`, ordered by entry.
std::vector<Warning> find_warnings(std::string_view bytes,
                                   const std::vector<CheckedEntry>& entries);

// The entries that share one active path, in list order, by the first one's order.
std::vector<std::vector<const CheckedEntry*>> active_groups(
    const std::vector<CheckedEntry>& entries);

// What to change in a name that the card cannot hold (sim::name_fault), in words.
std::string fat_name_fix();

// An entry that stands for a line of its own and names a path, not a comment: the one
// kind whose paths the user wrote as paths.
bool whole_line(const CheckedEntry& entry);

// A line that starts with '#', after the byte-order mark that may start the file: the
// comment that the module does not know, for a line whose active path the module reads
// as `active` (`file_start`: the line starts the file).
bool comment_text(std::string_view active, bool file_start);
// An entry whose piece starts a comment line.
bool comment_line(const CheckedEntry& entry);

// How the words for a user name an entry: "line 4", or "line 4, part 2" for a piece of a
// line that the module's reads cut. Entry indices from 0 are for JSON alone.
std::string entry_name(const CheckedEntry& entry);

}  // namespace pathrotator::check
