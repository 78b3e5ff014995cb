#include "card/card.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <utility>

namespace pathrotator::sim {
namespace {

// FAT holds files of less than 4 GiB.
constexpr uint64_t kFatMaxFileSize = 0xffffffff;

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_folded(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return fold(x) == fold(y); });
}

// The parts after the device, "" and "." dropped and ".." kept, or nothing when the path
// is not an "ms0:/" path.
std::optional<std::vector<std::string_view>> split(std::string_view path) {
  size_t colon = path.find(':');
  if (colon == std::string_view::npos || !same_folded(path.substr(0, colon), "ms0") ||
      path.substr(colon + 1, 1) != "/") {
    return std::nullopt;
  }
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
  std::vector<std::string> names;
  for (std::string_view part : *parts) {
    if (part != "..") {
      names.emplace_back(part);
      std::transform(names.back().begin(), names.back().end(), names.back().begin(), fold);
    } else if (!names.empty()) {
      names.pop_back();
    }
  }
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : "/") + name;
  return joined;
}

// Whether FAT can hold `name` as a long file name.
bool fat_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || std::strchr("\"*/:<>?\\|", c) != nullptr;
  });
}

std::string joined(std::string_view folder, std::string_view name) {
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
  bool append = false;
};

int clamp_int(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

CardOperation operation(CardOperation::Kind kind, std::string_view path,
                        std::string_view path2 = {}) {
  return CardOperation{kind, std::string(path), std::string(path2)};
}

}  // namespace

struct Card::Impl {
  explicit Impl(std::shared_ptr<Storage> storage) : storage(std::move(storage)) {}

  std::shared_ptr<Storage> storage;
  CardFaults faults;
  std::array<Handle, kMaxHandles> handles;

  // The entry of `folder` that `name` matches, never a link: the one of exactly that
  // name, else the first in byte order that matches without regard to case.
  std::optional<Entry> find(const Entry& folder, std::string_view name) const {
    std::string found_name;
    std::optional<StoredType> found_type;
    storage->list(folder.path, [&](std::string_view stored, StoredType type) {
      if (type == StoredType::kLink || !same_folded(stored, name)) return true;
      const bool exact = stored == name;
      if (exact || !found_type || stored < found_name) {
        found_name = stored;
        found_type = type;
      }
      return !exact;
    });
    if (!found_type) return std::nullopt;
    std::string path = joined(folder.path, found_name);
    return Entry{std::move(found_name), std::move(path), *found_type};
  }

  // Whether an entry of `folder` other than the one named `except` has `name` in any
  // case, links included.
  bool taken(const Entry& folder, std::string_view name,
             std::optional<std::string_view> except = std::nullopt) const {
    bool any = false;
    storage->list(folder.path, [&](std::string_view stored, StoredType) {
      any = same_folded(stored, name) && stored != except;
      return !any;
    });
    return any;
  }

  // Walks `path` part by part; 0, or a negative error when it is refused or a part
  // before the last is not an existing folder.
  int locate(std::string_view path, Location& out) const {
    std::optional<std::vector<std::string_view>> parts = split(path);
    if (!parts) return kCardBadDevice;
    std::vector<Entry> folders{Entry{"", "", StoredType::kFolder}};
    for (size_t i = 0; i < parts->size(); ++i) {
      std::string_view part = (*parts)[i];
      if (part == "..") {
        if (folders.size() > 1) folders.pop_back();
        continue;
      }
      std::optional<Entry> entry = find(folders.back(), part);
      if (i + 1 == parts->size()) {
        out = Location{folders.back(), std::string(part), entry, false};
        return 0;
      }
      if (!entry) return kCardNoEntry;
      if (!entry->folder()) return kCardNotDirectory;
      folders.push_back(*entry);
    }
    const Entry& item = folders.back();
    const Entry& parent = folders.size() > 1 ? folders[folders.size() - 2] : item;
    out = Location{parent, item.name, item, folders.size() == 1};
    return 0;
  }

  bool matches(std::string_view fault_path, const std::string& path_key) const {
    return key(fault_path) == path_key;
  }

  int count(Handle::Kind kind) const {
    return static_cast<int>(std::count_if(handles.begin(), handles.end(),
                                          [&](const Handle& h) { return h.kind == kind; }));
  }

  int allocate() const {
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
      if (taken(loc.parent, loc.name)) return kCardExists;
    }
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
    uint64_t want = std::min<uint64_t>(size, INT_MAX);
    if (std::optional<uint64_t> limit = read_limit(*h)) {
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
    const int result = storage->close(h->file) < 0 ? kCardIoError : 0;
    *h = Handle{};
    return result;
  }

  int rename(std::string_view from, std::string_view to) {
    if (std::exchange(faults.fail_next_rename, false)) return kCardIoError;
    Location loc;
    if (int error = locate(from, loc); error < 0) return error;
    if (loc.root) return kCardInvalid;
    if (!loc.item) return kCardNoEntry;
    if (!split(to)) return kCardBadDevice;
    std::string name(to.substr(to.rfind('/') + 1));
    if (!fat_name(name)) return kCardInvalid;
    const Entry& item = *loc.item;
    if (name == item.name) return kCardExists;
    if (taken(loc.parent, name, item.name)) return kCardExists;
    return storage->rename(loc.parent.path, item.name, name);
  }
};

Card::Card(std::shared_ptr<Storage> storage) : impl_(std::make_unique<Impl>(std::move(storage))) {}

Card::~Card() {
  for (Handle& h : impl_->handles) {
    if (h.kind == Handle::Kind::kFile) impl_->storage->close(h.file);
  }
}

// A false from before_operation loses power there.
template <typename Body>
auto Card::run(CardOperation op, Body&& body) {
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
