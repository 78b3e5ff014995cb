#include "list_builder.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

namespace pathrotator::check {

namespace {

constexpr std::string_view kDevice = "ms0:/";

// Folders that the system menu, the games and the plug-ins need where they are, as stored
// paths folded to lower case: never offered as a set. check warns about a list that moves
// the others; ms0:/PSP/SAVEDATA may take turns with sets of saves in a list written by
// hand, but is no set of anything else. GAME150 and GAME500 hold the games that custom
// firmware starts in its kernels of firmware 1.50 and 5.00: the system menu looks there
// by those names.
constexpr std::array<std::string_view, 6> kNeeded = {"psp",          "psp/game150", "psp/game500",
                                                     "psp/savedata", "psp/system",  "seplugins"};

// The places whose folders take turns, and the active path that each offers even alone.
struct Place {
  std::string_view folder;  // a stored path
  std::string_view usual;   // folded
};
constexpr std::array<Place, 2> kPlaces = {{{"PSP", "game"}, {"", "iso"}}};

// Names proposed for the folder at the active path, after its own name and a '_'.
constexpr std::array<std::string_view, 26> kFreeNames = {
    "ALPHA",   "BRAVO", "CHARLIE", "DELTA",  "ECHO",     "FOXTROT", "GOLF",   "HOTEL",  "INDIA",
    "JULIETT", "KILO",  "LIMA",    "MIKE",   "NOVEMBER", "OSCAR",   "PAPA",   "QUEBEC", "ROMEO",
    "SIERRA",  "TANGO", "UNIFORM", "VICTOR", "WHISKEY",  "XRAY",    "YANKEE", "ZULU"};

std::string folded(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// The part of a name before its first '_', folded: equal for names that look like sets of
// one another.
std::string stem(std::string_view name) { return folded(name.substr(0, name.find('_'))); }

std::string joined(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty()) path += '/';
  path += name;
  return path;
}

std::string card_path(std::string_view stored) {
  return std::string(kDevice) + std::string(stored);
}

bool needed(std::string_view stored) {
  return std::find(kNeeded.begin(), kNeeded.end(), folded(stored)) != kNeeded.end();
}

// Whether the folder `name` in the stored folder `folder` looks like a set of a folder
// that the handheld needs ("SAVEDATA_OLD"): a set of that folder's alone.
bool set_of_needed(std::string_view folder, std::string_view name) {
  const std::string_view before = name.substr(0, name.find('_'));
  return before.size() < name.size() && needed(joined(folder, before));
}

using sim::last_part;

std::string_view folder_part(std::string_view stored) {
  const size_t slash = stored.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : stored.substr(0, slash);
}

// The names of the folders in the stored folder `folder`, but for those the handheld needs.
std::vector<std::string> folders_in(sim::Card& card, std::string_view folder) {
  std::vector<std::string> names;
  card.storage().list(folder, [&](std::string_view name, sim::StoredType type) {
    if (type == sim::StoredType::kFolder && !needed(joined(folder, name)) &&
        !set_of_needed(folder, name)) {
      names.emplace_back(name);
    }
    return true;
  });
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::pair(folded(a), a) < std::pair(folded(b), b);
  });
  return names;
}

std::string free_parked_path(sim::Card& card, std::string_view folder, std::string_view name) {
  const std::string base = card_path(joined(folder, name)) + "_";
  for (std::string_view word : kFreeNames) {
    if (!card.type(base + std::string(word))) return base + std::string(word);
  }
  for (int i = 1;; i++) {
    if (!card.type(base + "SET" + std::to_string(i))) return base + "SET" + std::to_string(i);
  }
}

bool is_folder(sim::Card& card, std::string_view path) {
  return card.type(path) == sim::StoredType::kFolder;
}

std::string quoted(std::string_view path) {
  std::string out = "\"";
  out += path;
  out += '"';
  return out;
}

// Why the card cannot hold the last part of `path` as a name, or nothing.
std::optional<std::string> too_long(std::string_view path) {
  const std::string_view name = last_part(path);
  if (name.size() <= sim::kFatNameMax) return std::nullopt;
  return "The name " + quoted(name.substr(0, 20)) + "... has " + std::to_string(name.size()) +
         " characters: a name on the Memory Stick has at most " + std::to_string(sim::kFatNameMax);
}

// Why the card cannot hold the last part of `path` as a name, its length aside, or nothing.
std::optional<std::string> unholdable(std::string_view path) {
  const std::string_view name = last_part(path);
  const sim::NameFault fault = sim::name_fault(name);
  if (fault == sim::NameFault::kNone || fault == sim::NameFault::kTooLong) return std::nullopt;
  if (name.empty()) return quoted(path) + " has no name after its last '/'";
  return "The Memory Stick cannot hold the name " + quoted(name) +
         ": a name has no control character, none of \" * / : < > ? \\ |, and no dot or space "
         "at its end";
}

// Why a path cannot go into a list line as it stands, or nothing.
std::optional<std::string> unwritable(std::string_view path) {
  if (std::any_of(path.begin(), path.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    return quoted(path) + " holds a control character, which a list line cannot hold: rename " +
           "the folder on the card";
  }
  return std::nullopt;
}

// What the card lacks for a set that is to be a folder now.
std::optional<std::string> missing_set(sim::Card& card, std::string_view path) {
  const auto type = card.type(path);
  if (!type) {
    return "There is no folder " + quoted(path) + " on the card: make it, or leave it out of " +
           "the list";
  }
  if (*type == sim::StoredType::kFile) {
    return quoted(path) + " is a file, not a folder: rename that file on the card, or leave " +
           "it out of the list";
  }
  if (*type != sim::StoredType::kFolder) {
    return quoted(path) + " is not a folder that the card can open: leave it out of the list";
  }
  return std::nullopt;
}

// What takes the parked name chosen for the folder at `active` now, or nothing.
std::optional<std::string> taken_name(sim::Card& card, std::string_view active,
                                      std::string_view path) {
  const auto type = card.type(path);
  if (!type) return std::nullopt;
  const std::string other = "choose another name for the set at " + quoted(active) + " now";
  if (*type == sim::StoredType::kFile) {
    return "A file takes the name " + quoted(path) + ": rename or remove that file on the " +
           "card, or " + other;
  }
  if (*type == sim::StoredType::kFolder) {
    return quoted(path) + " is a folder on the card already: " + other;
  }
  return "Something on the card takes the name " + quoted(path) + ": " + other;
}

using Reasons = std::vector<std::string>;

// Adds what keeps the folder at `active_path` from taking turns; whether a folder sits there.
bool check_active(sim::Card& card, const std::string& active_path, Reasons& reasons) {
  if (auto why = unwritable(active_path)) reasons.push_back(*why);
  if (active_path.find(';') != std::string::npos) {
    reasons.push_back(quoted(active_path) + " holds a ';', where the plug-in ends the active " +
                      "path: rename the folder on the card");
  }
  const auto type = card.type(active_path);
  if (type && type != sim::StoredType::kFolder) {
    reasons.push_back("A file sits at " + quoted(active_path) +
                      ": rename or move it; only folders take turns there");
  }
  return type == sim::StoredType::kFolder;
}

// The folded stored path of the parked name chosen for the folder at the active path now
// ("?" where the card places nothing), adding what keeps it from being one.
std::string check_current(sim::Card& card, const std::string& chosen,
                          const std::string& active_path, std::string_view folder,
                          Reasons& reasons) {
  if (chosen.empty()) {
    reasons.push_back("Name the set that sits at " + quoted(active_path) +
                      " now: it needs a parked name of its own in the list");
    return "";
  }
  const std::string current =
      chosen.find('/') == std::string::npos ? card_path(joined(folder, chosen)) : chosen;
  if (auto why = taken_name(card, active_path, current)) reasons.push_back(*why);
  if (auto why = unholdable(current)) {
    reasons.push_back(*why + ": choose another name for the set at " + quoted(active_path) +
                      " now");
  } else if (auto why = too_long(current)) {
    reasons.push_back(*why + ": choose a shorter name for the set at " + quoted(active_path) +
                      " now");
  }
  const auto stored = card.resolve(current);
  return stored ? folded(*stored) : "?";
}

// One set's path as the card spells it, or why it cannot be a set of `active` (a stored
// path) at all.
struct PlacedSet {
  std::string path;
  std::string key;  // the stored path, folded
  std::optional<std::string> refused;
};

PlacedSet place_set(sim::Card& card, std::string_view set, std::string_view active) {
  const auto stored = card.resolve(set);
  if (!stored || stored->empty()) {
    return {"", "", quoted(set) + " is not a path on the Memory Stick: leave it out of the list"};
  }
  PlacedSet placed{card_path(*stored), folded(*stored), std::nullopt};
  const std::string active_path = card_path(active);
  if (placed.key == folded(active)) {
    placed.refused =
        quoted(placed.path) + " is the active path itself: each set needs a parked name of its own";
  } else if (folded(folder_part(*stored)) != folded(folder_part(active))) {
    placed.refused = quoted(placed.path) + " lies in another folder than " + quoted(active_path) +
                     ": the handheld's rename keeps a folder where it is, so a set must lie "
                     "beside the active path, in " +
                     quoted(card_path(folder_part(active)));
  }
  return placed;
}

}  // namespace

RotationChoice rotation_choice(sim::Card& card, std::string_view active) {
  RotationChoice choice;
  const std::optional<std::string> stored = card.resolve(active);
  if (!stored || stored->empty()) {
    choice.active = std::string(active);
    return choice;
  }
  choice.active = card_path(*stored);
  choice.occupied = is_folder(card, choice.active);
  const std::string_view folder = folder_part(*stored);
  const std::string_view name = last_part(*stored);
  if (choice.occupied) choice.current = free_parked_path(card, folder, name);
  for (const std::string& other : folders_in(card, folder)) {
    if (folded(other) == folded(name)) continue;
    choice.folders.push_back({card_path(joined(folder, other)), other, stem(other) == stem(name)});
  }
  return choice;
}

std::vector<RotationChoice> rotation_choices(sim::Card& card) {
  std::vector<RotationChoice> choices;
  for (const Place& place : kPlaces) {
    if (!place.folder.empty() && !is_folder(card, card_path(place.folder))) continue;
    // Each stem with the spelling of its active path: the folder of exactly that name
    // where there is one, else the stem as the first of its sets writes it.
    std::map<std::string, std::pair<std::string, int>> stems;
    for (const std::string& name : folders_in(card, place.folder)) {
      auto& [spelling, count] = stems[stem(name)];
      if (spelling.empty() || folded(name) == stem(name)) spelling = name.substr(0, name.find('_'));
      count++;
    }
    std::vector<RotationChoice> here;
    for (const auto& [key, found] : stems) {
      if (key.empty()) continue;
      const bool usual =
          key == place.usual && is_folder(card, card_path(joined(place.folder, found.first)));
      if (found.second < 2 && !usual) continue;
      RotationChoice choice = rotation_choice(card, card_path(joined(place.folder, found.first)));
      if (key == place.usual) {
        here.insert(here.begin(), std::move(choice));
      } else {
        here.push_back(std::move(choice));
      }
    }
    for (RotationChoice& choice : here) choices.push_back(std::move(choice));
  }
  return choices;
}

BuiltList build_list(sim::Card& card, const ListChoice& choice) {
  BuiltList built;
  Reasons& reasons = built.reasons;
  const std::optional<std::string> active = card.resolve(choice.active);
  if (!active || active->empty()) {
    reasons.push_back(quoted(choice.active) +
                      " is not a folder's path on the Memory Stick: choose an active path such "
                      "as \"ms0:/PSP/GAME\"");
    return built;
  }
  const std::string active_path = card_path(*active);
  const bool occupied = check_active(card, active_path, reasons);
  const std::string current_key =
      occupied ? check_current(card, choice.current, active_path, folder_part(*active), reasons)
               : "";
  if (choice.sets.size() < 2) {
    reasons.push_back("Choose at least two sets for " + quoted(active_path) +
                      ": one alone has nothing to take turns with");
  }

  bool current_listed = false;
  std::set<std::string> seen;
  std::string list;
  for (const std::string& set : choice.sets) {
    const PlacedSet placed = place_set(card, set, *active);
    if (placed.refused) {
      reasons.push_back(*placed.refused);
      continue;
    }
    if (!seen.insert(placed.key).second) {
      reasons.push_back(quoted(placed.path) +
                        " is in the list twice: each set needs a parked name of its own");
      continue;
    }
    if (placed.key == current_key) {
      current_listed = true;
    } else if (auto why = missing_set(card, placed.path)) {
      reasons.push_back(*why);
    } else if (auto why = unholdable(placed.path)) {
      reasons.push_back(*why + ": rename the folder on the card, or leave it out of the list");
    } else if (auto why = too_long(placed.path)) {
      reasons.push_back(*why + ": rename the folder on the card, or leave it out of the list");
    }
    if (auto why = unwritable(placed.path)) reasons.push_back(*why);
    list += active_path + ";" + placed.path + "\n";
  }
  if (!current_key.empty() && !current_listed) {
    reasons.push_back("The name for the set at " + quoted(active_path) +
                      " now must be one of the sets in the list");
  }
  if (reasons.empty()) built.list = std::move(list);
  return built;
}

}  // namespace pathrotator::check
