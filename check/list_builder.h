// The checker page's list builder: from the names on a card, the folders that can take
// turns at an active path, and a switch list for the owner's choice of them. It reads the
// card through its rules only (case, stored spelling) and never changes it. Whether the
// list it writes works is for check's report to judge: the page runs it on the card before
// it offers the list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "card/card.h"

namespace pathrotator::check {

// A folder beside an active path, which can be one of its sets.
struct SetFolder {
  std::string path;       // "ms0:/" and the stored path, as the card spells it
  std::string name;       // its last part
  bool proposed = false;  // its name looks like a set of the active path's
};

// What can take turns at one active path.
struct RotationChoice {
  std::string active;     // "ms0:/PSP/GAME", as the card spells what it names
  bool occupied = false;  // a folder sits at the active path now
  // A free parked path for that folder ("ms0:/PSP/GAME_CHARLIE"); empty when unoccupied.
  std::string current;
  std::vector<SetFolder> folders;  // the active path's folder's others, by name
};

// The active paths worth offering, each with its folders: in ms0:/PSP and in ms0:/, every
// name that two or more folders share up to their first '_' ("GAME", "GAME_ALPHA"), and
// ms0:/PSP/GAME and ms0:/ISO wherever the card has them. ms0:/PSP/GAME first when offered.
// Folders that the handheld needs where they are (PSP, SAVEDATA, SYSTEM, seplugins) are
// never among them.
std::vector<RotationChoice> rotation_choices(sim::Card& card);

// The same for any active path, "ms0:/PSP/GAME" or another; a path in a folder the card
// lacks has no folders.
RotationChoice rotation_choice(sim::Card& card, std::string_view active);

// What the owner chose: the sets' parked paths in the order the presses bring them in,
// and, among them, the one the folder at the active path now is to be parked as (a path,
// or a name in the active path's folder).
struct ListChoice {
  std::string active;
  std::vector<std::string> sets;
  std::string current;
};

// A switch list for `choice`: one line "active;parked" a set, with LF line ends and no
// byte-order mark, each path as the card spells it. `reasons` instead, in plain words,
// when the card or the choice must change first; `list` is then empty.
struct BuiltList {
  std::string list;
  std::vector<std::string> reasons;
};

BuiltList build_list(sim::Card& card, const ListChoice& choice);

}  // namespace pathrotator::check
