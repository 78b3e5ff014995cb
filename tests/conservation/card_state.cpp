/*
 * Turns a folder on disk into a map keyed by inode and compares two such maps, so an item is
 * recognised by its inode and not by its path. A caller scans the same root before and after a run
 * and hands both trees to conservation_faults. log_faults and list_entries work on bytes alone and
 * touch no disk. Fault texts that quote contents pass them through escaped, so control bytes
 * cannot garble a message. Nothing here keeps state between calls.
 */
#include "conservation/card_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace pathrotator::conservation {

namespace fs = std::filesystem;

namespace {

// Uses lstat so that a symbolic link yields its own inode; stat would yield the target's and mix
// up two items.
ino_t inode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path.string());
  return st.st_ino;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void scan_folder(const fs::path& folder, ino_t folder_inode, Tree& out) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    Item item;
    // symlink_status reports a link as a link. With status, a link to a folder would count as a
    // folder, and the recursion below would leave the root or run in a loop.
    item.type = entry.symlink_status().type();
    item.parent = folder_inode;
    item.name = entry.path().filename().string();
    item.path = entry.path();
    const ino_t inode = inode_of(entry.path());
    if (item.type == fs::file_type::regular) {
      item.bytes = read_file(entry.path());
    } else if (item.type == fs::file_type::symlink) {
      item.bytes = fs::read_symlink(entry.path()).string();
    }
    // Worked out before the item is moved into the map, as it still decides whether to descend.
    const bool folder_item = item.type == fs::file_type::directory;
    out.emplace(inode, std::move(item));
    if (folder_item) scan_folder(entry.path(), inode, out);
  }
}

const char* type_name(fs::file_type type) {
  switch (type) {
    case fs::file_type::regular:
      return "file";
    case fs::file_type::directory:
      return "folder";
    case fs::file_type::symlink:
      return "link";
    default:
      return "other item";
  }
}

}  // namespace

Tree scan(const fs::path& root) {
  Tree tree;
  // The root has no entry of its own, but its inode is the parent of the top items, so a move out
  // of or into the top level shows too.
  scan_folder(root, inode_of(root), tree);
  return tree;
}

std::vector<std::string> conservation_faults(const Tree& before, const Tree& after,
                                             const fs::path& root,
                                             const std::vector<std::string>& may_appear) {
  std::vector<std::string> faults;
  for (const auto& [inode, was] : before) {
    const std::string what = std::string(type_name(was.type)) + " " + was.path.string();
    auto now = after.find(inode);
    if (now == after.end()) {
      faults.push_back(what + " is gone");
      // Without a matching item there is nothing to compare, and `now` must not be dereferenced.
      continue;
    }
    const Item& is = now->second;
    if (is.type != was.type) faults.push_back(what + " is now a " + type_name(is.type));
    // Parents are compared by inode, so renaming a folder raises no fault for its contents: when A
    // becomes A_1, a file inside has a new path but the same parent.
    if (is.parent != was.parent) faults.push_back(what + " was moved to " + is.path.string());
    if (is.bytes != was.bytes) {
      faults.push_back(what + " changed: " + escaped(was.bytes) + " became " + escaped(is.bytes));
    }
    if (was.type != fs::file_type::directory && is.name != was.name) {
      faults.push_back(what + " was renamed to " + is.path.string());
    }
  }
  for (const auto& [inode, is] : after) {
    if (before.contains(inode)) continue;
    // The generic form uses forward slashes, so entries of `may_appear` must be written that way
    // and without a leading slash.
    const std::string relative = fs::relative(is.path, root).generic_string();
    if (std::ranges::find(may_appear, relative) == may_appear.end()) {
      faults.push_back(std::string(type_name(is.type)) + " " + is.path.string() + " appeared");
    }
  }
  return faults;
}

std::vector<std::string> log_faults(std::string_view before, std::string_view after,
                                    bool whole_lines) {
  std::vector<std::string> faults;
  // The checks exclude each other: the tail is only looked at when the old bytes are an intact
  // prefix. From "a\n" to "a\nb" the fault quotes "b"; an unchanged log passes even if it does not
  // end in LF.
  if (!after.starts_with(before)) {
    faults.push_back("the event log lost or changed bytes: " + escaped(before) + " became " +
                     escaped(after));
  } else if (whole_lines && after.size() > before.size() && !after.ends_with('\n')) {
    faults.push_back("the event log grew by a partial line: " +
                     escaped(after.substr(before.size())));
  }
  return faults;
}

std::vector<ListEntry> list_entries(std::string_view list) {
  constexpr size_t kPiece = 499;
  std::vector<ListEntry> entries;
  while (!list.empty()) {
    const size_t lf = list.find('\n');
    // The LF counts towards the limit. With an LF at index 498 the piece is 499 bytes and includes
    // it; at index 499 the piece stops just before it, and the LF alone forms the next piece, an
    // entry with two empty names.
    const size_t end = std::min(lf == std::string_view::npos ? list.size() : lf + 1, kPiece);
    std::string_view piece = list.substr(0, end);
    // The whole piece is consumed before the cut at the NUL, so bytes after a NUL are dropped and
    // do not start another entry.
    list.remove_prefix(end);
    piece = piece.substr(0, piece.find('\0'));
    std::string kept;
    std::ranges::copy_if(piece, std::back_inserter(kept),
                         [](char c) { return c != '\r' && c != '\n'; });
    // CR is already gone here, so "a\r;b" gives "a" and "b". Later semicolons stay in the second
    // name: "a;b;c" gives "a" and "b;c".
    const size_t split = kept.find(';');
    if (split == std::string::npos) {
      entries.push_back({kept, ""});
    } else {
      entries.push_back({kept.substr(0, split), kept.substr(split + 1)});
    }
  }
  return entries;
}

std::string escaped(std::string_view bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) run++;
    // Where char is signed, bytes from 0x80 up would be negative, and the hex form would come out
    // sign-extended instead of as two digits.
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    std::string one;
    if (c == '\n') {
      one = "\\n";
    } else if (c == '\r') {
      one = "\\r";
    } else if (c == '"' || c == '\\') {
      one = std::string("\\") + static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      one = hex;
    } else {
      one = std::string(1, static_cast<char>(c));
    }
    // Eight or more equal bytes close the quote and open it again: an "a" followed by nine "y"
    // gives "a"+y*9+"". A shorter run is written one byte per round.
    if (run >= 8) {
      out += "\"+" + one + "*" + std::to_string(run) + "+\"";
      i += run;
    } else {
      out += one;
      i++;
    }
  }
  return out + "\"";
}

}  // namespace pathrotator::conservation
