/*
 * Plays a memory card on top of a Storage, adding the rules of a FAT card: names match without
 * regard to case, clashing or forbidden names are refused, and files stay below 4 GiB. The file
 * calls go through run, which asks before_operation, lets Impl do the work and reports the result
 * to on_operation; resolve and type look paths up without these hooks. Impl walks a path from the
 * root with locate, which finds each name in an index of folder listings checked against the
 * storage's stamps. Open files and folders share one table, and a handle's number is its slot
 * there. The faults are applied inside Impl, on open, read, write and rename.
 */
#include "card/card.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace pathrotator::sim {
namespace {

// FAT holds files of less than 4 GiB.
constexpr uint64_t kFatMaxFileSize = 0xffffffff;

bool same_folded(std::string_view a, std::string_view b) {
  // The form of std::equal with both ends given also compares lengths, so "ms" and "ms0" differ
  // and neither view is read past its end.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return fold_case(x) == fold_case(y); });
}

// The parts after the device, "" and "." dropped and ".." kept, or nothing when the path
// is not an "ms0:/" path.
std::optional<std::vector<std::string_view>> split(std::string_view path) {
  size_t colon = path.find(':');
  if (colon == std::string_view::npos || !same_folded(path.substr(0, colon), "ms0") ||
      path.substr(colon + 1, 1) != "/") {
    return std::nullopt;
  }
  // The parts are views into `path`, so the result must not outlive the caller's string.
  // "MS0:/PSP//./GAME/" gives "PSP" and "GAME"; "ms0:/" gives an empty list, which stands for the
  // root.
  std::vector<std::string_view> parts;
  std::string_view rest = path.substr(colon + 1);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return parts;
}

// The path's parts after "..", folded to lower case and joined by '/': equal for two
// paths that name the same item. Nothing for a path the card refuses.
std::optional<std::string> key(std::string_view path) {
  std::optional<std::vector<std::string_view>> parts = split(path);
  if (!parts) return std::nullopt;
  // Works on the text alone and never asks the storage, so paths to missing items have keys too:
  // "ms0:/A/x/../B" gives "a/b". A ".." at the root is dropped.
  std::vector<std::string> names;
  for (std::string_view part : *parts) {
    if (part != "..") {
      names.emplace_back(part);
      std::transform(names.back().begin(), names.back().end(), names.back().begin(), fold_case);
    } else if (!names.empty()) {
      names.pop_back();
    }
  }
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : "/") + name;
  return joined;
}

std::string joined(std::string_view folder, std::string_view name) {
  // Stored paths have no leading '/': the root is the empty path, so an item in it is just "PSP"
  // and one below that "PSP/GAME".
  std::string path(folder);
  if (!path.empty()) path += '/';
  path += name;
  return path;
}

struct Entry {
  std::string name;  // as stored
  std::string path;  // the stored path
  StoredType type = StoredType::kOther;

  bool folder() const { return type == StoredType::kFolder; }
};

// Where a path leads: the folder that holds its last part, and the item when it exists.
struct Location {
  Entry parent;
  std::string name;  // the last part as written; for a path that ends at a folder, its name
  // Also empty when only a link matches the name, because find passes links over; callers that
  // want to make the name must ask taken as well.
  std::optional<Entry> item;
  bool root = false;
};

struct Handle {
  enum class Kind { kFree, kDirectory, kFile };
  Kind kind = Kind::kFree;
  std::string path{};  // as passed to open
  std::string key{};   // kFile: the path's key, for the faults
  int file = -1;       // kFile: the storage's number
  bool readable = false;
  bool writable = false;
  // What the storage was told, not what the caller asked for: false when the ignore_append fault
  // is on, so that write measures from the position the data really goes to.
  bool append = false;
};

int clamp_int(int64_t value) {
  // Only the record of an operation is narrowed: a seek to 3000000000 is recorded as 2147483647,
  // while the caller still gets the full 64-bit position.
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

CardOperation operation(CardOperation::Kind kind, std::string_view path,
                        std::string_view path2 = {}) {
  return CardOperation{kind, std::string(path), std::string(path2)};
}

}  // namespace

bool fat_name(std::string_view name) {
  // The refusal of a trailing '.' also rules out "." and ".." as names for new or renamed items.
  if (name.empty() || name.ends_with('.')) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and so as
    // control characters where char is signed.
    return static_cast<unsigned char>(c) < 0x20 || std::strchr("\"*/:<>?\\|", c) != nullptr;
  });
}

// Folds A to Z only and ignores the locale; names with other letters match only when those bytes
// are equal.
char fold_case(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(std::string_view name) {
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(), fold_case);
  return out;
}

// A folder's items by their names folded to lower case: for each folded name, the stored
// names that fold to it, in byte order, with their types.
using SameNames = std::map<std::string, StoredType, std::less<>>;
using FolderIndex = std::map<std::string, SameNames, std::less<>>;

// The card's state and the work behind each call. Methods that return int give a negative kCard
// error of their own or pass on the storage's result; the hooks are left to Card::run.
struct Card::Impl {
  explicit Impl(std::shared_ptr<Storage> storage) : storage(std::move(storage)) {}

  std::shared_ptr<Storage> storage;
  CardFaults faults;
  std::array<Handle, kMaxHandles> handles;
  // The folders listed so far, by stored path, with the storage's stamp of each when it
  // was listed: a folder is listed again only when its stamp has changed, or could not be
  // told. The card's own renames and new files keep the index current.
  struct Listed {
    std::optional<uint64_t> stamp;
    FolderIndex items;
  };
  // Mutable because const lookups, such as those of resolve, may have to list a folder. The root's
  // key is the empty string.
  mutable std::unordered_map<std::string, Listed> index;

  const FolderIndex& items(const std::string& folder) const {
    // Taken before the listing: if the folder changes while it is being listed, the older stamp is
    // kept and a later call can notice the difference.
    const std::optional<uint64_t> stamp = storage->stamp(folder);
    auto known = index.find(folder);
    // The test of `stamp` itself matters: two empty optionals compare equal, so without it a
    // folder whose stamp can't be told would never be listed again.
    if (known != index.end() && stamp && known->second.stamp == stamp) return known->second.items;
    Listed listed{stamp, {}};
    storage->list(folder, [&](std::string_view stored, StoredType type) {
      listed.items[folded(stored)].emplace(stored, type);
      return true;
    });
    return index.insert_or_assign(folder, std::move(listed)).first->second.items;
  }

  // The stored names of `folder` that match `name` without regard to case; nothing when
  // none does.
  const SameNames* same_names(const Entry& folder, std::string_view name) const {
    // The pointer returned leads into the index and holds only until this folder is listed again
    // or changed, so find copies what it picks into an Entry.
    const FolderIndex& all = items(folder.path);
    auto found = all.find(folded(name));
    return found == all.end() ? nullptr : &found->second;
  }

  // The entry of `folder` that `name` matches, never a link: the one of exactly that
  // name, else the first in byte order that matches without regard to case.
  std::optional<Entry> find(const Entry& folder, std::string_view name) const {
    const SameNames* names = same_names(folder, name);
    if (names == nullptr) return std::nullopt;
    // With "GAME" and "Game" both stored, "Game" finds itself, while "game" finds "GAME", as
    // capitals come first in byte order.
    auto chosen = names->find(name);
    if (chosen == names->end() || chosen->second == StoredType::kLink) {
      chosen = std::find_if(names->begin(), names->end(),
                            [](const auto& item) { return item.second != StoredType::kLink; });
    }
    if (chosen == names->end()) return std::nullopt;
    return Entry{chosen->first, joined(folder.path, chosen->first), chosen->second};
  }

  // Whether an entry of `folder` other than the one named `except` has `name` in any
  // case, links included.
  bool taken(const Entry& folder, std::string_view name,
             std::optional<std::string_view> except = std::nullopt) const {
    // With no `except`, every stored name differs from the empty optional, so any match counts as
    // taken.
    const SameNames* names = same_names(folder, name);
    return names != nullptr && std::any_of(names->begin(), names->end(),
                                           [&](const auto& item) { return item.first != except; });
  }

  // The card gave the item `from` of `folder` the name `to`: the index follows, and forgets
  // what it knew below a renamed folder, whose stored paths changed.
  void renamed(const Entry& folder, const Entry& from, const std::string& to) {
    if (auto known = index.find(folder.path); known != index.end()) {
      FolderIndex& all = known->second.items;
      auto names = all.find(folded(from.name));
      if (names != all.end()) {
        // The old name goes before the new one is added, since both may share a folded key: for
        // "Game" to "GAME", the group "game" is emptied, erased and made anew.
        names->second.erase(from.name);
        if (names->second.empty()) all.erase(names);
      }
      all[folded(to)].emplace(to, from.type);
      // The card's own change may have moved the folder's stamp; taking the new one here spares a
      // fresh listing on the next lookup.
      known->second.stamp = storage->stamp(folder.path);
    }
    // The added "/" keeps neighbours apart: renaming "PSP/A" forgets "PSP/A" and "PSP/A/B" but
    // keeps "PSP/AB".
    std::erase_if(index, [&](const auto& item) {
      return item.first == from.path || item.first.starts_with(from.path + "/");
    });
  }

  // The card made the file `name` in `folder`.
  void created(const Entry& folder, const std::string& name) {
    if (auto known = index.find(folder.path); known != index.end()) {
      known->second.items[folded(name)].emplace(name, StoredType::kFile);
      known->second.stamp = storage->stamp(folder.path);
    }
  }

  // Walks `path` part by part; 0, or a negative error when it is refused or a part
  // before the last is not an existing folder.
  int locate(std::string_view path, Location& out) const {
    std::optional<std::vector<std::string_view>> parts = split(path);
    if (!parts) return kCardBadDevice;
    // A stack of the folders walked so far, with the root at the bottom, so ".." just pops one and
    // can't climb above the root.
    std::vector<Entry> folders{Entry{"", "", StoredType::kFolder}};
    for (size_t i = 0; i < parts->size(); ++i) {
      std::string_view part = (*parts)[i];
      if (part == "..") {
        if (folders.size() > 1) folders.pop_back();
        continue;
      }
      std::optional<Entry> entry = find(folders.back(), part);
      // A missing last part is no error here: `item` stays empty and the caller decides, as open
      // may create it and rename refuses it.
      if (i + 1 == parts->size()) {
        out = Location{folders.back(), std::string(part), entry, false};
        return 0;
      }
      if (!entry) return kCardNoEntry;
      if (!entry->folder()) return kCardNotDirectory;
      folders.push_back(*entry);
    }
    // Reached when the path has no parts or ends in "..". For "ms0:/PSP/GAME/.." the item is PSP
    // and its parent the root; the root counts as its own parent.
    const Entry& item = folders.back();
    const Entry& parent = folders.size() > 1 ? folders[folders.size() - 2] : item;
    out = Location{parent, item.name, item, folders.size() == 1};
    return 0;
  }

  bool matches(std::string_view fault_path, const std::string& path_key) const {
    // A fault path that the card would refuse has no key, and an empty optional equals no string,
    // so such a fault matches nothing.
    return key(fault_path) == path_key;
  }

  int count(Handle::Kind kind) const {
    return static_cast<int>(std::count_if(handles.begin(), handles.end(),
                                          [&](const Handle& h) { return h.kind == kind; }));
  }

  int allocate() const {
    // Finds the lowest free slot but does not claim it; the caller must fill it in before the next
    // call, or the same number is given out twice.
    for (size_t i = 0; i < handles.size(); ++i) {
      if (handles[i].kind == Handle::Kind::kFree) return static_cast<int>(i);
    }
    return kCardTooManyOpen;
  }

  Handle* handle(int fd) {
    if (fd < 0 || fd >= kMaxHandles || handles[fd].kind == Handle::Kind::kFree) return nullptr;
    return &handles[fd];
  }

  Handle* file(int fd) {
    Handle* h = handle(fd);
    return h != nullptr && h->kind == Handle::Kind::kFile ? h : nullptr;
  }

  std::string path_of(int fd) {
    Handle* h = handle(fd);
    return h != nullptr ? h->path : std::string();
  }

  int dopen(std::string_view path) {
    Location loc;
    if (int error = locate(path, loc); error < 0) return error;
    if (!loc.item) return kCardNoEntry;
    if (!loc.item->folder()) return kCardNotDirectory;
    int fd = allocate();
    if (fd < 0) return fd;
    handles[fd] = Handle{.kind = Handle::Kind::kDirectory, .path = std::string(path)};
    return fd;
  }

  int dclose(int fd) {
    Handle* h = handle(fd);
    if (h == nullptr || h->kind != Handle::Kind::kDirectory) return kCardBadHandle;
    *h = Handle{};
    return 0;
  }

  int open(std::string_view path, int flags) {
    const bool readable = (flags & kOpenRead) != 0;
    const bool writable = (flags & kOpenWrite) != 0;
    if (!readable && !writable) return kCardInvalid;
    Location loc;
    if (int error = locate(path, loc); error < 0) return error;
    // The key has a value here, because locate has already refused any path that split rejects.
    std::string path_key = *key(path);
    if (std::any_of(faults.unopenable.begin(), faults.unopenable.end(),
                    [&](const std::string& p) { return matches(p, path_key); })) {
      return kCardIoError;
    }

    const bool create = !loc.item;
    if (loc.item) {
      if (loc.item->folder()) return kCardIsDirectory;
      if (loc.item->type != StoredType::kFile) return kCardIoError;
      if ((flags & kOpenCreate) && (flags & kOpenExclusive)) return kCardExists;
    } else {
      if (!(flags & kOpenCreate)) return kCardNoEntry;
      if (!fat_name(loc.name)) return kCardInvalid;
      if (loc.name.size() > kFatNameMax) return kCardNameTooLong;
      // locate found no item, yet a link may still hold the name in some case; creating over it is
      // refused.
      if (taken(loc.parent, loc.name)) return kCardExists;
    }
    // A slot is found before the storage is touched, so a full table neither creates nor truncates
    // a file. The slot is filled only after the storage has opened the file, so a failure there
    // leaves it free.
    int fd = allocate();
    if (fd < 0) return fd;

    const StoredOpen how{.read = readable,
                         .write = writable,
                         .append = writable && (flags & kOpenAppend) && !faults.ignore_append,
                         .truncate = writable && (flags & kOpenTruncate),
                         .create = create};
    const int file =
        storage->open(create ? joined(loc.parent.path, loc.name) : loc.item->path, how);
    if (file < 0) return file;
    if (create) created(loc.parent, loc.name);
    handles[fd] = Handle{.kind = Handle::Kind::kFile,
                         .path = std::string(path),
                         .key = std::move(path_key),
                         .file = file,
                         .readable = readable,
                         .writable = writable,
                         .append = how.append};
    return fd;
  }

  std::optional<uint64_t> read_limit(const Handle& h) const {
    for (const auto& [path, limit] : faults.read_limits) {
      if (matches(path, h.key)) return limit;
    }
    return std::nullopt;
  }

  int read(int fd, void* data, uint32_t size) {
    Handle* h = file(fd);
    if (h == nullptr || !h->readable) return kCardBadHandle;
    // The count comes back as an int, so no more than INT_MAX bytes are asked for at once.
    uint64_t want = std::min<uint64_t>(size, INT_MAX);
    if (std::optional<uint64_t> limit = read_limit(*h)) {
      // With a limit of 100, a read of 50 bytes at position 90 is cut to 10, and the next one, at
      // 100, fails.
      int64_t pos = storage->seek(h->file, 0, 1);
      if (pos < 0) return kCardIoError;
      if (static_cast<uint64_t>(pos) >= *limit) return kCardIoError;
      want = std::min<uint64_t>(want, *limit - pos);
    }
    return storage->read(h->file, data, static_cast<uint32_t>(want));
  }

  int write(int fd, const void* data, uint32_t size) {
    Handle* h = file(fd);
    if (h == nullptr || !h->writable) return kCardBadHandle;
    const uint64_t want = std::min<uint64_t>(size, INT_MAX);
    const int64_t pos = storage->seek(h->file, 0, h->append ? 2 : 1);
    if (pos < 0) return kCardIoError;
    // Summed in 64 bits so that it can't wrap. At position 4294967290 a write of 5 bytes passes
    // and one of 6 is refused whole, with nothing written.
    if (static_cast<uint64_t>(pos) + want > kFatMaxFileSize) return kCardIoError;
    return storage->write(h->file, data, static_cast<uint32_t>(want));
  }

  int64_t lseek(int fd, int64_t offset, int whence) {
    Handle* h = file(fd);
    if (h == nullptr) return kCardBadHandle;
    if (whence < 0 || whence > 2) return kCardInvalid;
    return storage->seek(h->file, offset, whence);
  }

  int close(int fd) {
    Handle* h = file(fd);
    if (h == nullptr) return kCardBadHandle;
    // The slot is freed even when the storage reports an error, so a failed close can't be tried
    // again on the same handle.
    const int result = storage->close(h->file) < 0 ? kCardIoError : 0;
    *h = Handle{};
    return result;
  }

  int rename(std::string_view from, std::string_view to) {
    // The fault is spent by the next rename whatever its paths are, even one that would have been
    // refused anyway.
    if (std::exchange(faults.fail_next_rename, false)) return kCardIoError;
    Location loc;
    if (int error = locate(from, loc); error < 0) return error;
    if (loc.root) return kCardInvalid;
    if (!loc.item) return kCardNoEntry;
    if (!split(to)) return kCardBadDevice;
    // Only the last part of `to` counts, as the item stays in its folder: "ms0:/A/x" to "ms0:/B/y"
    // gives "A/y". A `to` that ends in '/' yields an empty name, which fat_name refuses.
    std::string name(to.substr(to.rfind('/') + 1));
    if (!fat_name(name)) return kCardInvalid;
    if (name.size() > kFatNameMax) return kCardNameTooLong;
    const Entry& item = *loc.item;
    // Needed because taken leaves the item itself out. That exception lets a change of case
    // through, such as "Game" to "GAME", but would also let the unchanged name pass.
    if (name == item.name) return kCardExists;
    if (taken(loc.parent, name, item.name)) return kCardExists;
    const int result = storage->rename(loc.parent.path, item.name, name);
    if (result >= 0) renamed(loc.parent, item, name);
    return result;
  }
};

Card::Card(std::shared_ptr<Storage> storage) : impl_(std::make_unique<Impl>(std::move(storage))) {}

Card::~Card() {
  // The storage is shared and may outlive the card, so files still open are closed in it, without
  // the hooks. Folder handles hold nothing there.
  for (Handle& h : impl_->handles) {
    if (h.kind == Handle::Kind::kFile) impl_->storage->close(h.file);
  }
}

// A false from before_operation loses power there.
template <typename Body>
auto Card::run(CardOperation op, Body&& body) {
  // The body does not run and on_operation hears nothing; the cast gives the error the body's own
  // type, int or int64_t.
  if (before_operation && !before_operation(op)) return decltype(body())(kCardIoError);
  auto result = body();
  op.result = clamp_int(result);
  if (on_operation) on_operation(op);
  return result;
}

int Card::dopen(std::string_view path) {
  return run(operation(CardOperation::Kind::kDopen, path), [&] { return impl_->dopen(path); });
}

int Card::dclose(int fd) {
  // The path is read before the body runs, since closing clears the slot that holds it. A handle
  // that isn't open is recorded with an empty path.
  return run(operation(CardOperation::Kind::kDclose, impl_->path_of(fd)),
             [&] { return impl_->dclose(fd); });
}

int Card::open(std::string_view path, int flags, int /*mode*/) {
  return run(operation(CardOperation::Kind::kOpen, path), [&] { return impl_->open(path, flags); });
}

int Card::read(int fd, void* data, uint32_t size) {
  return run(operation(CardOperation::Kind::kRead, impl_->path_of(fd)),
             [&] { return impl_->read(fd, data, size); });
}

int Card::write(int fd, const void* data, uint32_t size) {
  return run(operation(CardOperation::Kind::kWrite, impl_->path_of(fd)),
             [&] { return impl_->write(fd, data, size); });
}

int64_t Card::lseek(int fd, int64_t offset, int whence) {
  return run(operation(CardOperation::Kind::kSeek, impl_->path_of(fd)),
             [&] { return impl_->lseek(fd, offset, whence); });
}

int Card::close(int fd) {
  return run(operation(CardOperation::Kind::kClose, impl_->path_of(fd)),
             [&] { return impl_->close(fd); });
}

int Card::rename(std::string_view from, std::string_view to) {
  return run(operation(CardOperation::Kind::kRename, from, to),
             [&] { return impl_->rename(from, to); });
}

std::optional<std::string> Card::resolve(std::string_view path) const {
  Location loc;
  if (impl_->locate(path, loc) < 0) return std::nullopt;
  if (loc.item) return loc.item->path;
  // For a missing item the answer is the path it would get if created, unless a link already holds
  // the name.
  if (impl_->taken(loc.parent, loc.name)) return std::nullopt;
  return joined(loc.parent.path, loc.name);
}

std::optional<StoredType> Card::type(std::string_view path) const {
  Location loc;
  if (impl_->locate(path, loc) < 0 || !loc.item) return std::nullopt;
  return loc.item->type;
}

CardFaults& Card::faults() { return impl_->faults; }

Storage& Card::storage() { return *impl_->storage; }

const Storage& Card::storage() const { return *impl_->storage; }

int Card::open_directories() const { return impl_->count(Handle::Kind::kDirectory); }

int Card::open_files() const { return impl_->count(Handle::Kind::kFile); }

}  // namespace pathrotator::sim
