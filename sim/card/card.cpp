#include "card/card.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace pathrotator::sim {
namespace {

namespace fs = std::filesystem;

// Paths of the faults' files, as key() gives them.
constexpr std::string_view kSwitchListKey = "seplugins/pathrotator.txt";
constexpr std::string_view kLogKey = "pathrotator.log";
// FAT holds files of less than 4 GiB.
constexpr uint64_t kFatMaxFileSize = 0xffffffff;

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_folded(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return fold(x) == fold(y); });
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
// paths that name the same item.
std::string key(const std::vector<std::string_view>& parts) {
  std::vector<std::string> names;
  for (std::string_view part : parts) {
    if (part != "..") {
      names.emplace_back(part);
      std::ranges::transform(names.back(), names.back().begin(), fold);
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
  return std::ranges::none_of(name, [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || std::strchr("\"*/:<>?\\|", c) != nullptr;
  });
}

struct Entry {
  std::string name;  // as the card shows it, recorded renames applied
  fs::path real;     // where it lies on the host
  fs::path shown;    // where it would lie had the recorded renames been made
  fs::file_type type = fs::file_type::not_found;

  bool folder() const { return type == fs::file_type::directory; }
};

// Where a path leads: the folder that holds its last part, and the item when it exists.
struct Location {
  Entry parent;
  std::string name;  // the last part as written; for a path that ends at a folder, its name
  std::optional<Entry> item;
  bool root = false;
};

struct Handle {
  enum class Kind { kFree, kDirectory, kFile, kMemory };
  Kind kind = Kind::kFree;
  std::string path{};  // as passed to open
  int fd = -1;         // kFile
  bool readable = false;
  bool writable = false;
  bool append = false;
  bool switch_list = false;
  std::string data{};  // kMemory: the private copy of the file
  uint64_t pos = 0;    // kMemory

  bool file() const { return kind == Kind::kFile || kind == Kind::kMemory; }
};

int from_errno(int error) {
  switch (error) {
    case ENOENT:
      return kCardNoEntry;
    case EEXIST:
      return kCardExists;
    case ENOTDIR:
      return kCardNotDirectory;
    case EISDIR:
      return kCardIsDirectory;
    case EBADF:
      return kCardBadHandle;
    case EINVAL:
      return kCardInvalid;
    default:
      return kCardIoError;
  }
}

int clamp_int(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

CardOperation operation(CardOperation::Kind kind, std::string_view path,
                        std::string_view path2 = {}) {
  return CardOperation{kind, std::string(path), std::string(path2)};
}

}  // namespace

struct Card::Impl {
  explicit Impl(Card& card) : card(card) {}

  Card& card;
  // Dry run: the host path of each renamed item and the name it would have now.
  std::map<fs::path, std::string> renamed;
  std::array<Handle, kMaxHandles> handles;

  Entry root_entry() const { return Entry{"", card.root_, card.root_, fs::file_type::directory}; }

  // Calls visit(name shown, host path, type) for each entry of `folder`, symbolic links
  // included, until it returns false. Read with readdir, whose entry types spare a stat
  // of every item on each lookup.
  template <typename Visit>
  void scan(const Entry& folder, Visit visit) const {
    DIR* dir = opendir(folder.real.c_str());
    if (dir == nullptr) return;
    while (const dirent* item = readdir(dir)) {
      const std::string_view leaf = item->d_name;
      if (leaf == "." || leaf == "..") continue;
      fs::file_type type;
      switch (item->d_type) {
        case DT_DIR:
          type = fs::file_type::directory;
          break;
        case DT_REG:
          type = fs::file_type::regular;
          break;
        case DT_LNK:
          type = fs::file_type::symlink;
          break;
        default: {
          std::error_code status_error;
          type = fs::symlink_status(folder.real / leaf, status_error).type();
          if (status_error) continue;
        }
      }
      std::string_view name = leaf;
      if (!renamed.empty()) {
        auto rename = renamed.find(folder.real / leaf);
        if (rename != renamed.end()) name = rename->second;
      }
      if (!visit(name, leaf, type)) break;
    }
    closedir(dir);
  }

  // The entry of `folder` that `name` matches, never a symbolic link: the one of exactly
  // that name, else the first in sorted order that matches without regard to case.
  std::optional<Entry> find(const Entry& folder, std::string_view name) const {
    std::string found_name;
    std::string found_leaf;
    fs::file_type found_type = fs::file_type::not_found;
    bool exact = false;
    scan(folder, [&](std::string_view shown, std::string_view leaf, fs::file_type type) {
      if (type == fs::file_type::symlink || !same_folded(shown, name)) return true;
      exact = shown == name;
      if (exact || found_type == fs::file_type::not_found || shown < found_name) {
        found_name = shown;
        found_leaf = leaf;
        found_type = type;
      }
      return !exact;
    });
    if (found_type == fs::file_type::not_found) return std::nullopt;
    return Entry{found_name, folder.real / found_leaf, folder.shown / found_name, found_type};
  }

  // Whether an entry of `folder` other than `except` has `name` in any case, symbolic
  // links included.
  bool taken(const Entry& folder, std::string_view name, const fs::path& except = {}) const {
    bool any = false;
    scan(folder, [&](std::string_view shown, std::string_view leaf, fs::file_type) {
      any = same_folded(shown, name) && (except.empty() || folder.real / leaf != except);
      return !any;
    });
    return any;
  }

  // Walks `path` part by part; 0, or a negative error when it is refused or a part
  // before the last is not an existing folder.
  int locate(std::string_view path, Location& out) const {
    std::optional<std::vector<std::string_view>> parts = split(path);
    if (!parts) return kCardBadDevice;
    std::vector<Entry> folders{root_entry()};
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
    return h != nullptr && h->file() ? h : nullptr;
  }

  std::string path_of(int fd) {
    Handle* h = handle(fd);
    return h != nullptr ? h->path : std::string();
  }

  // Runs `body` between the two hooks; a false from before_operation loses power there.
  template <typename Body>
  auto run(CardOperation op, Body&& body) -> decltype(body()) {
    if (card.before_operation && !card.before_operation(op)) return kCardIoError;
    auto result = body();
    op.result = clamp_int(result);
    if (card.on_operation) card.on_operation(op);
    return result;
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
    bool readable = (flags & kOpenRead) != 0;
    bool writable = (flags & kOpenWrite) != 0;
    if (!readable && !writable) return kCardInvalid;
    if (card.switch_list_file_) {
      if (auto parts = split(path); parts && key(*parts) == kSwitchListKey) {
        return open_list_file(path, flags);
      }
    }
    Location loc;
    if (int error = locate(path, loc); error < 0) return error;
    std::string name = key(*split(path));
    bool switch_list = name == kSwitchListKey;
    if (switch_list && card.faults_.switch_list_unopenable) return kCardIoError;
    if (name == kLogKey && card.faults_.log_unopenable) return kCardIoError;

    bool create = !loc.item;
    if (loc.item) {
      if (loc.item->folder()) return kCardIsDirectory;
      if (loc.item->type != fs::file_type::regular) return kCardIoError;
      if ((flags & kOpenCreate) && (flags & kOpenExclusive)) return kCardExists;
    } else {
      if (!(flags & kOpenCreate)) return kCardNoEntry;
      if (!fat_name(loc.name)) return kCardInvalid;
      if (taken(loc.parent, loc.name)) return kCardExists;
    }
    int fd = allocate();
    if (fd < 0) return fd;

    bool truncate = writable && (flags & kOpenTruncate);
    Handle h{.path = std::string(path),
             .readable = readable,
             .writable = writable,
             .append = writable && (flags & kOpenAppend),
             .switch_list = switch_list};
    if (card.dry_run_ && (writable || create)) {
      h.kind = Handle::Kind::kMemory;
      if (!create && !truncate) {
        if (int error = load(loc.item->real, h.data); error < 0) return error;
      }
    } else {
      int oflags = (readable && writable) ? O_RDWR : writable ? O_WRONLY : O_RDONLY;
      oflags |= O_NOFOLLOW | O_CLOEXEC;
      if (h.append) oflags |= O_APPEND;
      if (truncate) oflags |= O_TRUNC;
      if (create) oflags |= O_CREAT | O_EXCL;
      fs::path host = create ? loc.parent.real / loc.name : loc.item->real;
      h.kind = Handle::Kind::kFile;
      h.fd = ::open(host.c_str(), oflags, 0644);
      if (h.fd < 0) return from_errno(errno);
    }
    handles[fd] = std::move(h);
    return fd;
  }

  // The switch list from the host file that stands in for it, as a private copy.
  int open_list_file(std::string_view path, int flags) {
    if (card.faults_.switch_list_unopenable) return kCardIoError;
    int fd = allocate();
    if (fd < 0) return fd;
    const bool writable = (flags & kOpenWrite) != 0;
    Handle h{.kind = Handle::Kind::kMemory,
             .path = std::string(path),
             .readable = (flags & kOpenRead) != 0,
             .writable = writable,
             .append = writable && (flags & kOpenAppend),
             .switch_list = true};
    if (!(writable && (flags & kOpenTruncate))) {
      std::ifstream in(*card.switch_list_file_, std::ios::binary);
      if (!in) return kCardNoEntry;
      h.data.assign(std::istreambuf_iterator<char>(in), {});
      if (in.bad()) return kCardIoError;
    }
    handles[fd] = std::move(h);
    return fd;
  }

  // Reads the whole host file at `real` into `data`.
  static int load(const fs::path& real, std::string& data) {
    int fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return from_errno(errno);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) data.append(buffer, n);
    int error = n < 0 ? from_errno(errno) : 0;
    ::close(fd);
    return error;
  }

  int64_t position(const Handle& h) const {
    return h.kind == Handle::Kind::kMemory ? static_cast<int64_t>(h.pos)
                                           : ::lseek(h.fd, 0, SEEK_CUR);
  }

  int read(int fd, void* data, uint32_t size) {
    Handle* h = file(fd);
    if (h == nullptr || !h->readable) return kCardBadHandle;
    uint64_t want = std::min<uint64_t>(size, INT_MAX);
    if (h->switch_list && card.faults_.switch_list_read_limit) {
      int64_t pos = position(*h);
      if (pos < 0) return kCardIoError;
      uint64_t limit = *card.faults_.switch_list_read_limit;
      if (static_cast<uint64_t>(pos) >= limit) return kCardIoError;
      want = std::min<uint64_t>(want, limit - pos);
    }
    if (h->kind == Handle::Kind::kMemory) {
      if (h->pos >= h->data.size()) return 0;
      size_t n = std::min<uint64_t>(want, h->data.size() - h->pos);
      std::memcpy(data, h->data.data() + h->pos, n);
      h->pos += n;
      return static_cast<int>(n);
    }
    ssize_t n = ::read(h->fd, data, want);
    return n < 0 ? from_errno(errno) : static_cast<int>(n);
  }

  int write(int fd, const void* data, uint32_t size) {
    Handle* h = file(fd);
    if (h == nullptr || !h->writable) return kCardBadHandle;
    size_t want = std::min<uint64_t>(size, INT_MAX);
    if (h->kind == Handle::Kind::kMemory) {
      if (h->append) h->pos = h->data.size();
      if (h->pos + want > kFatMaxFileSize) return kCardIoError;
      if (h->data.size() < h->pos + want) h->data.resize(h->pos + want);
      std::memcpy(h->data.data() + h->pos, data, want);
      h->pos += want;
      return static_cast<int>(want);
    }
    ssize_t n = ::write(h->fd, data, want);
    return n < 0 ? from_errno(errno) : static_cast<int>(n);
  }

  int64_t lseek(int fd, int64_t offset, int whence) {
    Handle* h = file(fd);
    if (h == nullptr) return kCardBadHandle;
    if (whence < 0 || whence > 2) return kCardInvalid;
    if (h->kind == Handle::Kind::kMemory) {
      int64_t base = whence == 0   ? 0
                     : whence == 1 ? static_cast<int64_t>(h->pos)
                                   : static_cast<int64_t>(h->data.size());
      if (offset < -base || offset > INT64_MAX - base) return kCardInvalid;
      h->pos = static_cast<uint64_t>(base + offset);
      return base + offset;
    }
    constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t pos = ::lseek(h->fd, offset, kWhence[whence]);
    return pos < 0 ? from_errno(errno) : pos;
  }

  int close(int fd) {
    Handle* h = file(fd);
    if (h == nullptr) return kCardBadHandle;
    int result = 0;
    if (h->kind == Handle::Kind::kFile && ::close(h->fd) < 0) result = kCardIoError;
    *h = Handle{};
    return result;
  }

  int rename(std::string_view from, std::string_view to) {
    if (std::exchange(card.faults_.fail_next_rename, false)) return kCardIoError;
    Location loc;
    if (int error = locate(from, loc); error < 0) return error;
    if (loc.root) return kCardInvalid;
    if (!loc.item) return kCardNoEntry;
    if (!split(to)) return kCardBadDevice;
    std::string name(to.substr(to.rfind('/') + 1));
    if (!fat_name(name)) return kCardInvalid;
    const Entry& item = *loc.item;
    if (name == item.name) return kCardExists;
    if (taken(loc.parent, name, item.real)) return kCardExists;
    if (card.dry_run_) {
      if (name == item.real.filename()) {
        renamed.erase(item.real);
      } else {
        renamed[item.real] = name;
      }
      return 0;
    }
    fs::path target = loc.parent.real / name;
    if (::renameat2(AT_FDCWD, item.real.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) < 0) {
      return from_errno(errno);
    }
    return 0;
  }
};

Card::Card(std::filesystem::path root)
    : root_(std::filesystem::absolute(std::move(root))), impl_(std::make_unique<Impl>(*this)) {}

Card::~Card() {
  for (Handle& h : impl_->handles) {
    if (h.kind == Handle::Kind::kFile) ::close(h.fd);
  }
}

int Card::dopen(std::string_view path) {
  return impl_->run(operation(CardOperation::Kind::kDopen, path),
                    [&] { return impl_->dopen(path); });
}

int Card::dclose(int fd) {
  return impl_->run(operation(CardOperation::Kind::kDclose, impl_->path_of(fd)),
                    [&] { return impl_->dclose(fd); });
}

int Card::open(std::string_view path, int flags, int /*mode*/) {
  return impl_->run(operation(CardOperation::Kind::kOpen, path),
                    [&] { return impl_->open(path, flags); });
}

int Card::read(int fd, void* data, uint32_t size) {
  return impl_->run(operation(CardOperation::Kind::kRead, impl_->path_of(fd)),
                    [&] { return impl_->read(fd, data, size); });
}

int Card::write(int fd, const void* data, uint32_t size) {
  return impl_->run(operation(CardOperation::Kind::kWrite, impl_->path_of(fd)),
                    [&] { return impl_->write(fd, data, size); });
}

int64_t Card::lseek(int fd, int64_t offset, int whence) {
  return impl_->run(operation(CardOperation::Kind::kSeek, impl_->path_of(fd)),
                    [&] { return impl_->lseek(fd, offset, whence); });
}

int Card::close(int fd) {
  return impl_->run(operation(CardOperation::Kind::kClose, impl_->path_of(fd)),
                    [&] { return impl_->close(fd); });
}

int Card::rename(std::string_view from, std::string_view to) {
  return impl_->run(operation(CardOperation::Kind::kRename, from, to),
                    [&] { return impl_->rename(from, to); });
}

std::optional<std::filesystem::path> Card::resolve(std::string_view path) const {
  Location loc;
  if (impl_->locate(path, loc) < 0) return std::nullopt;
  if (loc.item) return loc.item->shown;
  if (impl_->taken(loc.parent, loc.name)) return std::nullopt;
  return loc.parent.shown / loc.name;
}

int Card::open_directories() const {
  return static_cast<int>(
      std::ranges::count(impl_->handles, Handle::Kind::kDirectory, &Handle::kind));
}

int Card::open_files() const {
  return static_cast<int>(
      std::ranges::count_if(impl_->handles, [](const Handle& h) { return h.file(); }));
}

void Card::set_dry_run(bool on) {
  dry_run_ = on;
  if (!on) impl_->renamed.clear();
}

}  // namespace pathrotator::sim
