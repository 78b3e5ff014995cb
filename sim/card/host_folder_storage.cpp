/*
 * Serves the card's calls with Linux system calls below one root folder and tells from inotify
 * whether a folder's names have changed. stamp() watches a folder when it is first asked about,
 * and takes in the queued events before it answers. open() and rename() note the events they cause
 * in own_, and take_events() strikes those off instead of giving the folder a new stamp. watches_
 * and watched_ map the same watches in opposite directions, so they must change together.
 */
#include "card/host_folder_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pathrotator::sim {
namespace {

namespace fs = std::filesystem;

// A code without a case of its own becomes kCardIoError, such as ELOOP when O_NOFOLLOW meets a
// link.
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
    case ENAMETOOLONG:
      return kCardNameTooLong;
    case EACCES:
    case EPERM:
    case EROFS:
      return kCardReadOnly;
    default:
      return kCardIoError;
  }
}

StoredType stored_type(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return StoredType::kFolder;
    case fs::file_type::regular:
      return StoredType::kFile;
    case fs::file_type::symlink:
      return StoredType::kLink;
    default:
      return StoredType::kOther;
  }
}

}  // namespace

HostFolderStorage::HostFolderStorage(std::filesystem::path root)
    : root_(std::filesystem::absolute(std::move(root))),
      inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

HostFolderStorage::~HostFolderStorage() {
  if (inotify_ >= 0) ::close(inotify_);
}

// `stored` must be relative, because operator/ drops root_ when its right side is absolute.
// Joining the empty path would add a trailing slash, so it is handled apart.
fs::path HostFolderStorage::host(std::string_view stored) const {
  return stored.empty() ? root_ : root_ / stored;
}

// Read with readdir, whose entry types spare a stat of every item on each lookup.
void HostFolderStorage::list(
    std::string_view folder,
    const std::function<bool(std::string_view name, StoredType type)>& visit) const {
  const fs::path real = host(folder);
  DIR* dir = opendir(real.c_str());
  if (dir == nullptr) return;
  while (const dirent* item = readdir(dir)) {
    const std::string_view leaf = item->d_name;
    if (leaf == "." || leaf == "..") continue;
    StoredType type;
    switch (item->d_type) {
      case DT_DIR:
        type = StoredType::kFolder;
        break;
      case DT_REG:
        type = StoredType::kFile;
        break;
      case DT_LNK:
        type = StoredType::kLink;
        break;
      // Some filesystems give no type in the entry, so it is asked for here without following a
      // link. An item whose status cannot be read is left out.
      default: {
        std::error_code status_error;
        const fs::file_type found = fs::symlink_status(real / leaf, status_error).type();
        if (status_error) continue;
        type = stored_type(found);
      }
    }
    if (!visit(leaf, type)) break;
  }
  closedir(dir);
}

namespace {

constexpr uint32_t kListChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

}  // namespace

std::optional<uint64_t> HostFolderStorage::stamp(std::string_view folder) const {
  if (inotify_ < 0) return std::nullopt;
  // Queued events must count before a known stamp is returned, or an outdated listing would pass
  // for current.
  take_events();
  const std::string key(folder);
  if (auto known = watched_.find(key); known != watched_.end()) {
    return watches_.at(known->second).stamp;
  }
  struct stat status {};
  // A missing folder or a link gets 0, which no watched folder has, because changes_ is raised
  // before each use.
  if (::lstat(host(folder).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return 0;
  const int watch = inotify_add_watch(inotify_, host(folder).c_str(),
                                      kListChanges | kFolderGone | IN_ONLYDIR | IN_DONT_FOLLOW);
  if (watch < 0) return std::nullopt;
  // The folder's inode may be watched already under the path it had before it moved.
  if (auto earlier = watches_.find(watch); earlier != watches_.end()) {
    // inotify returns the same descriptor for the same inode, so the old path must leave watched_
    // before the entry is overwritten, or it would go on answering with this folder's stamp.
    watched_.erase(earlier->second.folder);
  }
  watches_[watch] = Watch{key, ++changes_};
  watched_[key] = watch;
  return changes_;
}

void HostFolderStorage::take_events() const {
  alignas(inotify_event) char buffer[16384];
  for (ssize_t got; (got = ::read(inotify_, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events vary in length: a 16-byte header with a len of 16 moves `at` by 32. Stepping before
      // the `continue`s keeps them from repeating an event.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // Events were lost, so every watched folder counts as changed. An expected event may be
      // among them, and its entry left in own_ would hide a later change by another program.
      if (event->mask & IN_Q_OVERFLOW) {
        for (auto& [watch, known] : watches_) known.stamp = ++changes_;
        own_.clear();
        continue;
      }
      auto known = watches_.find(event->wd);
      if (known == watches_.end()) continue;
      if (event->mask & kFolderGone) {
        forget(event->wd);
        continue;
      }
      const std::string name = event->len > 0 ? event->name : "";
      // The mask is cut to kListChanges because events about folders also carry IN_ISDIR. Only one
      // copy is erased: renaming A to B, back, and to B again expects IN_MOVED_FROM for A twice.
      auto mine = own_.find({event->wd, event->mask & kListChanges, name});
      if (mine != own_.end()) {
        own_.erase(mine);
      } else {
        known->second.stamp = ++changes_;
      }
    }
  }
}

// After IN_MOVE_SELF the kernel still watches the inode, so the watch is removed here. The
// IN_IGNORED that follows finds no entry and is skipped.
void HostFolderStorage::forget(int watch) const {
  auto known = watches_.find(watch);
  if (known == watches_.end()) return;
  watched_.erase(known->second.folder);
  watches_.erase(known);
  inotify_rm_watch(inotify_, watch);
}

void HostFolderStorage::expect(std::string_view folder, uint32_t mask,
                               std::string_view name) const {
  if (auto known = watched_.find(std::string(folder)); known != watched_.end()) {
    own_.emplace(known->second, mask, std::string(name));
  }
}

int HostFolderStorage::open(std::string_view file, StoredOpen how) {
  int flags = (how.read && how.write) ? O_RDWR : how.write ? O_WRONLY : O_RDONLY;
  flags |= O_NOFOLLOW | O_CLOEXEC;
  if (how.append) flags |= O_APPEND;
  if (how.truncate) flags |= O_TRUNC;
  // With O_EXCL a name already there fails with kCardExists, so success means a new file and an
  // IN_CREATE to expect.
  if (how.create) flags |= O_CREAT | O_EXCL;
  const int fd = ::open(host(file).c_str(), flags, 0644);
  if (fd < 0) return from_errno(errno);
  if (how.create) {
    const size_t slash = file.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? "" : file.substr(0, slash);
    // Without a slash, npos + 1 wraps to 0, so the whole of `file` is the name.
    expect(folder, IN_CREATE, file.substr(slash + 1));
  }
  return fd;
}

int HostFolderStorage::read(int file, void* data, uint32_t size) {
  const ssize_t n = ::read(file, data, size);
  return n < 0 ? from_errno(errno) : static_cast<int>(n);
}

int HostFolderStorage::write(int file, const void* data, uint32_t size) {
  const ssize_t n = ::write(file, data, size);
  return n < 0 ? from_errno(errno) : static_cast<int>(n);
}

int64_t HostFolderStorage::seek(int file, int64_t offset, int whence) {
  constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  const off_t pos = ::lseek(file, offset, kWhence[whence]);
  return pos < 0 ? from_errno(errno) : pos;
}

int HostFolderStorage::close(int file) { return ::close(file) < 0 ? kCardIoError : 0; }

int HostFolderStorage::rename(std::string_view folder, std::string_view from, std::string_view to) {
  const fs::path parent = host(folder);
  // The kernel tests for the new name and renames in one step, so an item created meanwhile by
  // another program is not overwritten.
  if (::renameat2(AT_FDCWD, (parent / from).c_str(), AT_FDCWD, (parent / to).c_str(),
                  RENAME_NOREPLACE) < 0) {
    return from_errno(errno);
  }
  // The events are queued by now, and read only when a folder is stamped next.
  expect(folder, IN_MOVED_FROM, from);
  expect(folder, IN_MOVED_TO, to);
  return 0;
}

std::shared_ptr<Storage> host_folder(std::filesystem::path root) {
  return std::make_shared<HostFolderStorage>(std::move(root));
}

std::optional<fs::path> resolve_on_host(const Card& card, std::string_view path) {
  std::optional<std::string> stored = card.resolve(path);
  if (!stored) return std::nullopt;
  return dynamic_cast<const HostFolderStorage&>(card.storage()).host(*stored);
}

}  // namespace pathrotator::sim
