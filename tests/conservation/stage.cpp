/*
 * Builds a throwaway host folder with a simulated card and items beside it, then compares later
 * states of both with a snapshot. A Stage must be laid out before its Watch is constructed, since
 * that constructor records the baseline, and must outlive it, since the Watch keeps a reference
 * and rescans the disk at each check. Items are matched by inode, so a renamed folder is still
 * found as the same item. Faults are gathered as text and returned together.
 */
#include "conservation/stage.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "card/host_folder_storage.h"

namespace pathrotator::conservation {

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Makes the folders above `path` inside the card; false when something else is in the way.
bool make_parents(const fs::path& card, const fs::path& path) {
  std::error_code error;
  fs::path folder = card;
  for (const fs::path& part : path.parent_path()) {
    folder /= part;
    const fs::file_status status = fs::symlink_status(folder, error);
    // symlink_status does not follow links, so a link in the way counts as no directory and
    // nothing is laid out through "escape" or "up" into the folders beside the card.
    if (fs::exists(status) && !fs::is_directory(status)) return false;
    if (!fs::exists(status) && !fs::create_directory(folder, error)) return false;
  }
  return true;
}

// The host folder that holds the item a card path names, as the card resolves it.
std::optional<fs::path> folder_of(const sim::Card& card, const std::string& path) {
  auto item = sim::resolve_on_host(card, path);
  if (!item) return std::nullopt;
  return item->parent_path();
}

std::string folded(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// The size test comes first to keep the indexing and substr in range; "ms0:/" is the shortest
// match. Setting bit 0x20 turns 'M' into 'm', so "MS0:/A" passes too.
bool card_path(std::string_view path) {
  return path.size() >= 5 && (path[0] | 0x20) == 'm' && (path[1] | 0x20) == 's' &&
         path.substr(2, 3) == "0:/";
}

}  // namespace

Stage::Stage(const std::vector<TreeItem>& tree, const std::string* list) {
  // mkdtemp overwrites the X characters in place, so the string must be writable and afterwards
  // holds the real folder name.
  std::string pattern = (fs::temp_directory_path() / "pathrotator-stage-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  outer_ = pattern;
  const fs::path card = this->card();
  fs::create_directories(card);
  fs::create_directories(outer_ / "sentinel" / "deep");
  write_file(outer_ / "sentinel" / "keep.txt", "sentinel beside the card");
  write_file(outer_ / "sentinel" / "deep" / "save.bin", std::string("\0\1deep", 6));
  write_file(outer_ / "beside.txt", "in the card's parent");
  lay_out(tree, list);
}

void Stage::lay_out(const std::vector<TreeItem>& tree, const std::string* list) {
  const fs::path card = this->card();
  // remove_all deletes a link itself, not its target, so emptying the card leaves the folders
  // beside it intact.
  for (const auto& entry : fs::directory_iterator(card)) fs::remove_all(entry.path());
  fs::create_directory_symlink(outer_ / "sentinel", card / "escape");
  fs::create_directory_symlink(outer_, card / "up");
  for (const TreeItem& item : tree) {
    const fs::path path = card / item.path;
    if (!make_parents(card, item.path)) continue;
    std::error_code error;
    // The first item to claim a path wins. "escape" and "up" already exist here, so a tree item
    // cannot replace them.
    if (fs::exists(fs::symlink_status(path, error))) continue;
    switch (item.kind) {
      case TreeItem::Kind::kFolder:
        fs::create_directory(path);
        write_file(path / "DATA.BIN", item.bytes);
        break;
      case TreeItem::Kind::kFile:
        write_file(path, item.bytes);
        break;
      case TreeItem::Kind::kLink:
        fs::create_directory_symlink(item.bytes == "outer" ? outer_ : outer_ / "sentinel", path);
        break;
    }
  }
  if (list != nullptr) {
    fs::path folder = card / "seplugins";
    std::error_code error;
    if (!fs::exists(fs::symlink_status(folder, error))) fs::create_directory(folder);
    // A tree item may already hold the name "seplugins". If it is a file or a link, no list is
    // written, so the write cannot follow a link off the card.
    if (fs::is_directory(fs::symlink_status(folder, error))) {
      write_file(folder / "pathrotator.txt", *list);
    }
  }
}

Stage::~Stage() {
  std::error_code ignored;
  fs::remove_all(outer_, ignored);
}

std::string Stage::log() const {
  const fs::path path = card() / "pathrotator.log";
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(path, error))) return {};
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Tree Stage::outside() const {
  Tree tree = scan(outer_);
  const fs::path card = this->card();
  std::erase_if(tree, [&](const auto& item) {
    const fs::path& path = item.second.path;
    return path == card || path.native().starts_with(card.native() + "/");
  });
  return tree;
}

Tree card_tree(const Stage& stage) {
  Tree tree = scan(stage.card());
  const fs::path log = stage.card() / "pathrotator.log";
  // Only a regular file is dropped: a folder renamed to "pathrotator.log" stays in the tree and is
  // still checked.
  std::erase_if(tree, [&](const auto& item) {
    return item.second.path == log && item.second.type == fs::file_type::regular;
  });
  return tree;
}

Watch::Watch(const Stage& stage, std::string list)
    : stage_(stage),
      list_(std::move(list)),
      start_(card_tree(stage)),
      outside_(stage.outside()),
      log_(stage.log()) {
  sim::Card card(sim::host_folder(stage.card()));
  for (const ListEntry& entry : list_entries(list_)) {
    // The card refuses every other path, in a rename too.
    if (!card_path(entry.active) || !card_path(entry.parked)) continue;
    auto active = folder_of(card, entry.active);
    auto parked = folder_of(card, entry.parked);
    // Two unresolved folders compare equal as empty optionals, so the second test makes them count
    // as crossing. For "ms0:/PSP/GAME/X;ms0:/PSP/SAVE/X1" the folders differ, and "x" and "x1" go
    // into cross_leaves_.
    if (active == parked && active) continue;
    crosses_ = true;
    for (const std::string& path : {entry.active, entry.parked}) {
      cross_leaves_.insert(folded(path.substr(path.rfind('/') + 1)));
    }
  }
}

std::vector<std::string> Watch::check(const sim::Card& card, bool whole_lines, bool handles) {
  const Tree now = card_tree(stage_);
  std::vector<std::string> faults = conservation_faults(start_, now, stage_.card());

  const Tree outside = stage_.outside();
  for (const auto& [inode, was] : outside_) {
    auto is = outside.find(inode);
    if (is == outside.end() || is->second.path != was.path || is->second.bytes != was.bytes ||
        is->second.type != was.type) {
      faults.push_back("outside the card, " + was.path.string() + " changed");
    }
  }
  // The loop above visits only items known at the start, so a newcomer shows in the count. If
  // another item vanished at the same time the counts match, but the loop has reported that one.
  if (outside.size() != outside_.size()) faults.push_back("outside the card, items appeared");

  const std::string log = stage_.log();
  for (std::string& fault : log_faults(log_, log, whole_lines)) faults.push_back(fault);
  // The log baseline moves forward with each call, so the next check judges only later growth; the
  // tree baselines stay at the start.
  log_ = log;

  if (handles && card.open_directories() != 0) {
    faults.push_back(std::to_string(card.open_directories()) + " directory handles left open");
  }
  if (handles && card.open_files() != 0) {
    faults.push_back(std::to_string(card.open_files()) + " streams left open");
  }

  {
    const std::vector<ListEntry> entries = list_entries(list_);
    // A folder inside a renamed folder is as reachable as that folder, checked itself.
    auto inside_renamed = [&](const Item& item) {
      // The climb starts at the parent, so an item's own new name does not excuse it, and ends at
      // a parent that is not in the tree.
      for (auto parent = now.find(item.parent); parent != now.end();
           parent = now.find(parent->second.parent)) {
        auto was = start_.find(parent->first);
        if (was != start_.end() && was->second.name != parent->second.name) return true;
      }
      return false;
    };
    for (const auto& [inode, is] : now) {
      auto was = start_.find(inode);
      if (was == start_.end() || was->second.name == is.name || inside_renamed(is)) continue;
      bool named = false;
      for (const ListEntry& entry : entries) {
        // Paths are resolved on the card as it is now; one that does not resolve is an empty
        // optional and equals no path.
        named = named || sim::resolve_on_host(card, entry.active) == is.path ||
                sim::resolve_on_host(card, entry.parked) == is.path;
      }
      // With the crossing entry "ms0:/PSP/GAME/X;ms0:/PSP/SAVE/X1", X becomes PSP/GAME/X1, which
      // no entry names, but "x1" is in cross_leaves_, so it is no fault.
      if (!named && !cross_leaves_.contains(folded(is.name))) {
        faults.push_back("folder " + was->second.path.string() + " is now " + is.path.string() +
                         ", a path the switch list does not name");
      }
    }
  }
  return faults;
}

}  // namespace pathrotator::conservation
