/*
 * Marks folders with an "id" file, reads the marks back after renames, and builds list lines
 * padded to a set length.
 */
#include "switching/folders.h"

#include <gtest/gtest.h>

namespace pathrotator::testing {

void make_folders(const TempCard& card, std::initializer_list<std::string_view> folders) {
  for (std::string_view folder : folders) {
    card.file(std::string(folder) + "/id", folder);
  }
}

std::string folder_state(const TempCard& card) {
  std::string out;
  for (const auto& [path, bytes] : card.tree()) {
    if (path.size() > 3 && path.ends_with("/id")) {
      if (!out.empty()) out += ' ';
      // Drops the "/id" ending: "B/id" holding "A" gives "B=A".
      out.append(path, 0, path.size() - 3);
      out += '=';
      out += bytes;
    }
  }
  return out;
}

std::string padded_entry(std::string_view active, std::string_view name, size_t length) {
  std::string line = std::string(active) + ";ms0:/";
  const size_t fixed = line.size() + name.size();
  if (length < fixed) {
    ADD_FAILURE() << "no entry of " << length << " bytes for " << name;
    return line;
  }
  // A repeated '/' is ignored as well, and makes up an odd length.
  if ((length - fixed) % 2 != 0) line += "/";
  while (line.size() + name.size() < length) line += "./";
  return line + std::string(name);
}

}  // namespace pathrotator::testing
