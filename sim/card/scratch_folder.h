// A fresh temporary host folder for a card, removed with everything in it when this goes:
// for tests and benchmarks that run the handheld on a card of their own.
#pragma once

#include <filesystem>
#include <string_view>

namespace pathrotator::sim {

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Host path of a relative path such as "PSP/GAME".
  std::filesystem::path host(std::string_view relative) const { return root_ / relative; }

  // Makes a folder, with its parents.
  void folder(std::string_view relative) const;
  // Writes a file, making its parent folders. Throws std::runtime_error when it cannot.
  void file(std::string_view relative, std::string_view bytes) const;

 private:
  std::filesystem::path root_;
};

}  // namespace pathrotator::sim
