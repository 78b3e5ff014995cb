/*
 * Keeps a tree of nodes owned by their parent folders, and a table of open files whose indexes are
 * the handles. Paths are walked name by name from the root, with exact case. The open files point
 * straight at nodes, so a node must not be replaced while a handle is open on it. Changes to a
 * folder's names raise one shared counter and store it as the folder's stamp, so no two changes
 * give the same stamp.
 */
#include "card/memory_storage.h"

#include <algorithm>
#include <cstring>

namespace pathrotator::sim {
namespace {

// Calls each(name, last) for the names of a stored path.
template <typename Each>
bool each_name(std::string_view path, Each each) {
  // For "a/b.txt" the calls are ("a", false) and ("b.txt", true). An empty path makes no call and
  // returns true, which is how it comes to mean the root.
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (!each(name, last)) return false;
    path = last ? std::string_view() : path.substr(slash + 1);
  }
  return true;
}

}  // namespace

// The root is stamped at once, since stamp() answers 0 for what is not a folder.
MemoryStorage::MemoryStorage() : root_(std::make_unique<Node>()) { touch(*root_); }

MemoryStorage::~MemoryStorage() = default;

MemoryStorage::Node* MemoryStorage::find(std::string_view path) const {
  Node* node = root_.get();
  const bool found = each_name(path, [&](std::string_view name, bool) {
    if (node->type != StoredType::kFolder) return false;
    auto item = node->items.find(name);
    if (item == node->items.end()) return false;
    node = item->second.get();
    return true;
  });
  return found ? node : nullptr;
}

MemoryStorage::Node& MemoryStorage::make(std::string_view path, StoredType type) {
  Node* node = root_.get();
  each_name(path, [&](std::string_view name, bool last) {
    const StoredType wanted = last ? type : StoredType::kFolder;
    std::unique_ptr<Node>& item = node->items[std::string(name)];
    // A new name starts as a null item. An item of another type is dropped with all it holds,
    // while one of the wanted type keeps its contents and stamp.
    if (!item || item->type != wanted) {
      item = std::make_unique<Node>();
      item->type = wanted;
      touch(*item);
      // In a new tree the root has stamp 1. Adding "a/b.txt" gives "a" 2 and the root 3, then
      // "b.txt" 4 and "a" 5.
      touch(*node);
    }
    node = item.get();
    return true;
  });
  return *node;
}

void MemoryStorage::add_folder(std::string_view path) { make(path, StoredType::kFolder); }

void MemoryStorage::add_file(std::string_view path, std::string bytes) {
  make(path, StoredType::kFile).bytes = std::move(bytes);
}

void MemoryStorage::add_link(std::string_view path) { make(path, StoredType::kLink); }

std::optional<StoredType> MemoryStorage::type(std::string_view path) const {
  const Node* node = find(path);
  if (node == nullptr) return std::nullopt;
  return node->type;
}

std::optional<std::string> MemoryStorage::bytes(std::string_view path) const {
  const Node* node = find(path);
  if (node == nullptr || node->type != StoredType::kFile) return std::nullopt;
  return node->bytes;
}

void MemoryStorage::list(
    std::string_view folder,
    const std::function<bool(std::string_view name, StoredType type)>& visit) const {
  const Node* node = find(folder);
  if (node == nullptr || node->type != StoredType::kFolder) return;
  for (const auto& [name, item] : node->items) {
    if (!visit(name, item->type)) break;
  }
}

std::optional<uint64_t> MemoryStorage::stamp(std::string_view folder) const {
  const Node* node = find(folder);
  return node == nullptr || node->type != StoredType::kFolder ? 0 : node->stamp;
}

int MemoryStorage::open(std::string_view file, StoredOpen how) {
  Node* node;
  if (how.create) {
    const size_t slash = file.rfind('/');
    Node* folder =
        find(slash == std::string_view::npos ? std::string_view() : file.substr(0, slash));
    if (folder == nullptr || folder->type != StoredType::kFolder) return kCardNoEntry;
    const std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
    if (folder->items.contains(name)) return kCardExists;
    node = (folder->items[std::string(name)] = std::make_unique<Node>()).get();
    node->type = StoredType::kFile;
    touch(*folder);
  } else {
    node = find(file);
    if (node == nullptr) return kCardNoEntry;
    if (node->type == StoredType::kFolder) return kCardIsDirectory;
    if (node->type != StoredType::kFile) return kCardIoError;
  }
  if (how.write && how.truncate) node->bytes.clear();
  // The lowest free slot is used again: with 0, 1 and 2 open, closing 1 makes the next handle 1.
  // Growing the table may move it, so pointers from file() must not be kept across an open.
  auto slot =
      std::find_if(open_.begin(), open_.end(), [](const OpenFile& f) { return f.node == nullptr; });
  if (slot == open_.end()) slot = open_.insert(slot, OpenFile{});
  *slot = OpenFile{node, 0, how};
  return static_cast<int>(slot - open_.begin());
}

MemoryStorage::OpenFile* MemoryStorage::file(int file) {
  if (file < 0 || static_cast<size_t>(file) >= open_.size() || open_[file].node == nullptr) {
    return nullptr;
  }
  return &open_[file];
}

int MemoryStorage::read(int fd, void* data, uint32_t size) {
  OpenFile* f = file(fd);
  if (f == nullptr || !f->how.read) return kCardBadHandle;
  const std::string& bytes = f->node->bytes;
  // A seek may have gone past the end, and the unsigned subtraction below would then wrap. With 10
  // bytes and pos 8, a read of 4 returns 2, and the next returns 0.
  if (f->pos >= bytes.size()) return 0;
  const size_t n = std::min<uint64_t>(size, bytes.size() - f->pos);
  std::memcpy(data, bytes.data() + f->pos, n);
  f->pos += n;
  return static_cast<int>(n);
}

int MemoryStorage::write(int fd, const void* data, uint32_t size) {
  OpenFile* f = file(fd);
  if (f == nullptr || !f->how.write) return kCardBadHandle;
  std::string& bytes = f->node->bytes;
  if (f->how.append) f->pos = bytes.size();
  // A write past the end fills the gap with zero bytes: 3 bytes, pos 5 and a size of 2 make 7
  // bytes, with 3 and 4 zero.
  if (bytes.size() < f->pos + size) bytes.resize(f->pos + size);
  std::memcpy(bytes.data() + f->pos, data, size);
  f->pos += size;
  return static_cast<int>(size);
}

int64_t MemoryStorage::seek(int fd, int64_t offset, int whence) {
  OpenFile* f = file(fd);
  if (f == nullptr) return kCardBadHandle;
  const int64_t base = whence == 0   ? 0
                       : whence == 1 ? static_cast<int64_t>(f->pos)
                                     : static_cast<int64_t>(f->node->bytes.size());
  // Refuses a position below 0 or a sum that would overflow. From position 10, an offset of -10
  // gives 0 and -11 fails. Going past the end is allowed.
  if (offset < -base || offset > INT64_MAX - base) return kCardInvalid;
  f->pos = static_cast<uint64_t>(base + offset);
  return base + offset;
}

int MemoryStorage::close(int fd) {
  OpenFile* f = file(fd);
  if (f == nullptr) return kCardBadHandle;
  *f = OpenFile{};
  return 0;
}

// The mark sits on the item alone, so a folder above it can still be renamed. A path that names
// nothing is ignored.
void MemoryStorage::keep_name(std::string_view path) {
  if (Node* node = find(path)) node->name_kept = true;
}

int MemoryStorage::rename(std::string_view folder, std::string_view from, std::string_view to) {
  Node* parent = find(folder);
  if (parent == nullptr || parent->type != StoredType::kFolder) return kCardNoEntry;
  auto item = parent->items.find(from);
  if (item == parent->items.end()) return kCardNoEntry;
  if (item->second->name_kept) return kCardReadOnly;
  // Must come before the test for `to`, which would find the item itself and answer kCardExists.
  if (from == to) return 0;
  if (parent->items.contains(to)) return kCardExists;
  // Extracting changes the key without moving the Node, so handles open on the file, or on files
  // below the folder, stay valid.
  auto moved = parent->items.extract(item);
  moved.key() = std::string(to);
  parent->items.insert(std::move(moved));
  touch(*parent);
  return 0;
}

}  // namespace pathrotator::sim
