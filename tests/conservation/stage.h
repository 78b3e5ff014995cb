// A card laid out for a conservation run, in a fresh host folder with things beside it
// that the module must never reach, and the checks made after every frame.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "card/card.h"
#include "conservation/card_state.h"

namespace pathrotator::conservation {

// One thing on the card before the module starts.
struct TreeItem {
  enum class Kind { kFolder, kFile, kLink };
  Kind kind = Kind::kFolder;
  std::string path;   // relative to the card's root
  std::string bytes;  // kFolder: the bytes of the file "DATA.BIN" inside; kFile: its bytes;
                      // kLink: "sentinel" or "outer", the folder beside the card it leads to
};

// A fresh host folder: "ms0" in it is the card, "sentinel" beside it holds files, and
// the card's "escape" and "up" are symbolic links that lead there and to the folder
// above the card. Removed with everything in it at the end.
class Stage {
 public:
  // Lays out the items (those whose folders cannot be made are left out) and, when
  // `list` is given, the switch list.
  Stage(const std::vector<TreeItem>& tree, const std::string* list);
  // Empties the card and lays it out again so.
  void lay_out(const std::vector<TreeItem>& tree, const std::string* list);
  ~Stage();
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  const std::filesystem::path& outer() const { return outer_; }
  std::filesystem::path card() const { return outer_ / "ms0"; }
  std::string log() const;

  // Everything in the host folder except the card.
  Tree outside() const;

 private:
  std::filesystem::path outer_;
};

// The card's state when the watch began, and the checks against it.
class Watch {
 public:
  // `list` is the switch list's bytes (empty for none).
  Watch(const Stage& stage, std::string list);

  // What is wrong now: conservation on the card, nothing changed outside it, the event
  // log only grown (by whole lines unless `whole_lines` is false), no handle left open
  // on `card` (unless `handles` is false) and every folder with a new name at a path
  // that the switch list names. The one exception: an entry whose two paths lie in
  // different folders leaves a folder under the last part of the new name, in the folder
  // where it was (the card renames, it does not move); such a folder is not lost, but no
  // path of the list reaches it. A folder inside a renamed folder is judged by that one.
  std::vector<std::string> check(const sim::Card& card, bool whole_lines = true,
                                 bool handles = true);

  // Whether the list has an entry whose paths lie in different folders.
  bool crosses_folders() const { return crosses_; }

 private:
  const Stage& stage_;
  std::string list_;
  Tree start_;
  Tree outside_;
  std::string log_;
  bool crosses_ = false;
  std::set<std::string> cross_leaves_;  // last parts of those entries' paths, in lower case
};

// The card's tree without the event log file.
Tree card_tree(const Stage& stage);

}  // namespace pathrotator::conservation
