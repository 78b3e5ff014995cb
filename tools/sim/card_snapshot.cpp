#include "card_snapshot.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "card/card.h"
#include "card/host_folder_storage.h"
#include "switching/switch_list.h"

namespace pathrotator::tools {
namespace {

std::string joined(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty()) path += '/';
  path += name;
  return path;
}

// The bytes of the stored file at `path`; what could be read when reading fails.
std::string read_stored(sim::Storage& storage, const std::string& path) {
  std::string bytes;
  const int file = storage.open(path, sim::StoredOpen{.read = true});
  if (file < 0) return bytes;
  char buffer[4096];
  int n;
  while ((n = storage.read(file, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
  storage.close(file);
  return bytes;
}

// Whether the host's flags of the item at `path` keep it from changing: immutable, or
// append-only (a folder that takes new names but gives none up).
bool host_keeps(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  return known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// Whether the host lets the item at `item` in the folder `folder` take another name:
// the folder is writable and neither is immutable or append-only, as the host's rename
// decides for this process (root writes to read-only folders).
bool host_renames(const std::filesystem::path& folder, const std::filesystem::path& item) {
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return false;
  return !host_keeps(folder) && !host_keeps(item);
}

// Copies what lies below `folder`, all but the item `skip`, with the bytes of the file
// `keep` alone; items that the host folder `host` would not rename keep their names.
void copy_names(sim::Storage& from, sim::MemoryStorage& to, const std::filesystem::path& host,
                const std::string& folder, const std::optional<std::string>& keep,
                const std::optional<std::string>& skip) {
  std::vector<std::pair<std::string, sim::StoredType>> items;
  from.list(folder, [&](std::string_view name, sim::StoredType type) {
    items.emplace_back(joined(folder, name), type);
    return true;
  });
  for (const auto& [path, type] : items) {
    if (path == skip) continue;
    switch (type) {
      case sim::StoredType::kFolder:
        to.add_folder(path);
        copy_names(from, to, host, path, keep, skip);
        break;
      case sim::StoredType::kFile:
        to.add_file(path, path == keep ? read_stored(from, path) : std::string());
        break;
      default:
        to.add_link(path);
        continue;
    }
    if (!host_renames(folder.empty() ? host : host / folder, host / path)) to.keep_name(path);
  }
}

std::optional<std::string> read_host_file(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (!in && !in.eof()) return std::nullopt;
  return bytes;
}

// Puts `bytes` at the switch list's path on `card`, over its storage `storage`.
void place_list(sim::Card& card, sim::MemoryStorage& storage, std::string bytes) {
  const std::string_view list = SWITCH_LIST_PATH;
  const std::string_view folder = list.substr(0, list.rfind('/'));
  if (card.type(folder) != sim::StoredType::kFolder) {
    if (std::optional<std::string> stored = card.resolve(folder)) storage.add_folder(*stored);
  }
  if (std::optional<std::string> stored = card.resolve(list)) storage.add_file(*stored, bytes);
}

}  // namespace

std::shared_ptr<sim::MemoryStorage> snapshot_card(
    const std::filesystem::path& ms0, const std::optional<std::filesystem::path>& list) {
  auto host = std::make_shared<sim::HostFolderStorage>(ms0);
  const sim::Card host_card(host);
  std::optional<std::string> own_list;
  if (host_card.type(SWITCH_LIST_PATH) == sim::StoredType::kFile) {
    own_list = host_card.resolve(SWITCH_LIST_PATH);
  }
  if (own_list && !list) {
    const std::filesystem::path file = ms0 / *own_list;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      throw std::runtime_error(std::string(SWITCH_LIST_PATH) +
                               ": the switch list cannot be read: this PC does not let "
                               "pathrotator-sim read " +
                               file.string() + " (" + std::strerror(errno) +
                               "). Make the file readable (for example chmod u+r on it) and "
                               "check again");
    }
    ::close(fd);
  }

  auto copy = std::make_shared<sim::MemoryStorage>();
  if (!list) {
    copy_names(*host, *copy, ms0, "", own_list, std::nullopt);
    return copy;
  }
  copy_names(*host, *copy, ms0, "", std::nullopt, own_list);
  if (std::optional<std::string> bytes = read_host_file(*list)) {
    sim::Card card(copy);
    place_list(card, *copy, std::move(*bytes));
  }
  return copy;
}

}  // namespace pathrotator::tools
