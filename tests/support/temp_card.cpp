/*
 * Reads the card's host folder back directly, without going through the simulated handheld. Paths
 * are relative to the card's root, and links are not followed when asking what an entry is.
 */
#include "support/temp_card.h"

#include <fstream>
#include <iterator>

namespace pathrotator::testing {

namespace fs = std::filesystem;

bool TempCard::is_folder(std::string_view relative) const {
  return fs::is_directory(fs::symlink_status(host(relative)));
}

bool TempCard::exists(std::string_view relative) const {
  // A link whose target is gone still counts as existing.
  return fs::exists(fs::symlink_status(host(relative)));
}

std::string TempCard::read(std::string_view relative) const {
  // Binary mode keeps CR LF intact. A file that cannot be opened reads as empty, just like an
  // empty one.
  std::ifstream in(host(relative), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string TempCard::log() const { return read("pathrotator.log"); }

std::map<std::string, std::string> TempCard::tree() const {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root())) {
    const std::string relative = fs::relative(entry.path(), root()).generic_string();
    // is_directory() follows links, so the second test keeps a link to a folder from being listed
    // as "/".
    out[relative] = entry.is_directory() && !entry.is_symlink() ? "/" : read(relative);
  }
  return out;
}

void lay_out_iso_rotation(const TempCard& card) {
  card.switch_list(
      "ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\nms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n"
      "ms0:/PSP/GAME;ms0:/PSP/GAME_CHARLIE\n");
  card.file("PSP/GAME/alpha.sav", "alpha");
  card.file("PSP/GAME_BRAVO/bravo.sav", "bravo");
  card.file("PSP/GAME_CHARLIE/charlie.sav", "charlie");
  card.file("ISO/game.iso", "disc");
  card.file("ISO_ALPHA/other.iso", "disc");
}

}  // namespace pathrotator::testing
