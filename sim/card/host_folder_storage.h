// A host folder as the card's storage: stored paths are paths below it. Links are listed
// as links and never followed, so nothing outside the folder can be reached; a rename
// never replaces. A folder's stamp comes from inotify: each folder stamped is watched, and
// the stamp changes with every event in it but those of this storage's own renames and new
// files. This is the only part of the card that needs Linux.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "card/card.h"
#include "card/storage.h"

namespace pathrotator::sim {

class HostFolderStorage final : public Storage {
 public:
  // `root` is an existing host folder; it stands for the card's root.
  explicit HostFolderStorage(std::filesystem::path root);
  ~HostFolderStorage() override;
  HostFolderStorage(const HostFolderStorage&) = delete;
  HostFolderStorage& operator=(const HostFolderStorage&) = delete;

  // The host path of a stored path.
  std::filesystem::path host(std::string_view stored) const;
  const std::filesystem::path& root() const { return root_; }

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
  struct Watch {
    std::string folder;
    uint64_t stamp = 0;
  };
  // Reads the events that have come, and stamps the folders they changed.
  void take_events() const;
  void forget(int watch) const;
  // This storage caused the event `mask` for `name` in the folder `folder`.
  void expect(std::string_view folder, uint32_t mask, std::string_view name) const;

  std::filesystem::path root_;
  int inotify_ = -1;  // -1: no stamps, every folder is listed each time
  mutable uint64_t changes_ = 0;
  mutable std::unordered_map<int, Watch> watches_;                     // by watch descriptor
  mutable std::unordered_map<std::string, int> watched_;               // by stored path
  mutable std::multiset<std::tuple<int, uint32_t, std::string>> own_;  // events to come
};

// A storage over the host folder `root`, for a Card.
std::shared_ptr<Storage> host_folder(std::filesystem::path root);

// The host path of what `path` names on a card over a host folder, as Card::resolve finds
// it. Throws std::bad_cast for a card over another storage.
std::optional<std::filesystem::path> resolve_on_host(const Card& card, std::string_view path);

}  // namespace pathrotator::sim
