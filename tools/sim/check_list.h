// What `pathrotator-sim check` finds in a switch list: where the module's entries lie in
// the file's lines, and where the handheld would surprise the user.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pathrotator::tools {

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

// The parts of an "ms0:/" path as the card takes them: the device in any case, "" and "."
// parts dropped and ".." applied (at the root it stays there), case kept. Nothing for any
// other path.
std::optional<std::vector<std::string>> card_parts(std::string_view path);

// What the card holds at a path.
enum class PathKind { kEmpty, kFolder, kFile, kAbsent };

// One entry as the module reads it, with what the card holds at its paths.
struct CheckedEntry {
  int index = 0;
  ListPiece piece;
  std::string active;
  std::string parked;
  PathKind active_kind = PathKind::kAbsent;
  PathKind parked_kind = PathKind::kAbsent;
  // The path as the card spells the items it names, when that differs from the list's
  // spelling in case only.
  std::optional<std::string> active_on_card;
  std::optional<std::string> parked_on_card;
};

enum class EntryState { kParkable, kActivatable, kNeither };

// The state as the module's existence tests decide it: only a folder exists for them.
EntryState entry_state(const CheckedEntry& entry);

struct Warning {
  int entry = 0;
  int line = 0;
  std::string kind;  // a short fixed name, such as "blank-line", for scripts
  std::string text;  // may hold the list's bytes as they stand
};

// The warnings about the entries read from `bytes`, ordered by entry.
std::vector<Warning> find_warnings(std::string_view bytes,
                                   const std::vector<CheckedEntry>& entries);

}  // namespace pathrotator::tools
