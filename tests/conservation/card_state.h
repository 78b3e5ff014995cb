// What a host folder holds, item by item, and the checks that nothing in it was lost,
// replaced, merged or moved: the promise the module makes about a user's folders.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pathrotator::conservation {

// One file, folder or symbolic link, as the host keeps it.
struct Item {
  std::filesystem::file_type type = std::filesystem::file_type::none;
  ino_t parent = 0;            // the inode of the folder that holds it
  std::string name;            // its name in that folder
  std::string bytes;           // a file's bytes, a link's target; empty for a folder
  std::filesystem::path path;  // where it lies now, for messages
};

// Every item below a root (the root itself excluded), by inode. A rename keeps an item's
// inode, so an item can be followed through any number of renames.
using Tree = std::map<ino_t, Item>;

// Reads the tree below `root` without following symbolic links.
Tree scan(const std::filesystem::path& root);

// What `after` does wrong against `before`, one text per fault, empty when nothing:
// every item is still there exactly once, in the same folder, of the same type, with the
// same bytes; files and links keep their names; only folders may have a new name; nothing
// new appears except items whose path relative to the root is in `may_appear`.
std::vector<std::string> conservation_faults(const Tree& before, const Tree& after,
                                             const std::filesystem::path& root,
                                             const std::vector<std::string>& may_appear = {});

// What an event log does wrong when it went from `before` to `after`: it may only grow,
// and, when `whole_lines`, only by lines that end in LF.
std::vector<std::string> log_faults(std::string_view before, std::string_view after,
                                    bool whole_lines);

// An entry of a switch list, reduced as the module reduces its line pieces: the bytes of
// a piece of at most 499 up to and including an LF, cut at a NUL, without CR and LF,
// split at the first ';'.
struct ListEntry {
  std::string active;
  std::string parked;
};
std::vector<ListEntry> list_entries(std::string_view list);

// Shows bytes readably: printable ASCII as it is, the rest escaped, long runs of one byte
// shortened to "<byte>*<count>".
std::string escaped(std::string_view bytes);

}  // namespace pathrotator::conservation
