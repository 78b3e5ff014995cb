// A tree of folders and files in memory as the card's storage, for a card that must not
// touch a host folder: check's prediction, the browser's checker page, tests.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/storage.h"

namespace pathrotator::sim {

class MemoryStorage final : public Storage {
 public:
  MemoryStorage();
  ~MemoryStorage() override;
  MemoryStorage(const MemoryStorage&) = delete;
  MemoryStorage& operator=(const MemoryStorage&) = delete;

  // Filling the tree, with stored paths, before a card opens files in it. Each makes the
  // folders above the item that are missing, and replaces an item of exactly that name
  // that is not what it makes (a folder keeps what it holds). Names are taken as given:
  // the card's rules do not apply.
  void add_folder(std::string_view path);
  void add_file(std::string_view path, std::string bytes);
  // An item that holds its name and is never followed or opened, as a link on a host.
  void add_link(std::string_view path);
  // Renames of the item at `path` fail with kCardReadOnly from now on, as a host folder
  // answers for an item that it will not let change (read-only, immutable).
  void keep_name(std::string_view path);

  // What lies at `path`, and a file's bytes; nothing when there is no such item.
  std::optional<StoredType> type(std::string_view path) const;
  std::optional<std::string> bytes(std::string_view path) const;

  void list(
      std::string_view folder,
      const std::function<bool(std::string_view name, StoredType type)>& visit) const override;
  std::optional<uint64_t> stamp(std::string_view folder) const override;
  int open(std::string_view file, StoredOpen how) override;
  int read(int file, void* data, uint32_t size) override;
  int write(int file, const void* data, uint32_t size) override;
  int64_t seek(int file, int64_t offset, int whence) override;
  int close(int file) override;
  int rename(std::string_view folder, std::string_view from, std::string_view to) override;

 private:
  struct Node {
    StoredType type = StoredType::kFolder;
    uint64_t stamp = 0;      // kFolder: its last change
    bool name_kept = false;  // keep_name(): renaming it is refused
    std::string bytes;       // kFile
    std::map<std::string, std::unique_ptr<Node>, std::less<>> items;  // kFolder
  };
  struct OpenFile {
    Node* node = nullptr;  // nothing: a free slot
    uint64_t pos = 0;
    StoredOpen how;
  };

  Node* find(std::string_view path) const;
  // The item at `path`, made with `type` (and the folders above it) where missing or of
  // another type.
  Node& make(std::string_view path, StoredType type);
  OpenFile* file(int file);
  // Marks a folder, or an item made just now, as changed.
  void touch(Node& node) { node.stamp = ++changes_; }

  std::unique_ptr<Node> root_;
  std::vector<OpenFile> open_;
  uint64_t changes_ = 0;
};

}  // namespace pathrotator::sim
