// A fresh host folder that stands for a Memory Stick, with helpers to lay out and read
// back its tree as the tests see it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "card/scratch_folder.h"

namespace pathrotator::testing {

class TempCard : public sim::ScratchFolder {
 public:
  // The switch list "seplugins/pathrotator.txt".
  void switch_list(std::string_view bytes) const { file("seplugins/pathrotator.txt", bytes); }

  bool is_folder(std::string_view relative) const;
  bool exists(std::string_view relative) const;
  std::string read(std::string_view relative) const;
  // The event log, empty when there is none.
  std::string log() const;

  // Every file and folder below the root, relative path to its bytes ("/" for a folder).
  std::map<std::string, std::string> tree() const;
};

// Three sets that take turns at ms0:/PSP/GAME (alpha.sav at the active path, bravo.sav and
// charlie.sav parked), on a card that holds the ISO folders that nearly every card has
// where ARK or PRO runs: ms0:/ISO beside the game folder, and ms0:/ISO_ALPHA beside the
// first set's parked name.
void lay_out_iso_rotation(const TempCard& card);

}  // namespace pathrotator::testing
