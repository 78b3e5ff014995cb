// A fresh host folder that stands for a Memory Stick, with helpers to lay out and read
// back its tree.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace pathrotator::testing {

class TempCard {
 public:
  TempCard();
  ~TempCard();
  TempCard(const TempCard&) = delete;
  TempCard& operator=(const TempCard&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Host path of a card-relative path such as "PSP/GAME".
  std::filesystem::path host(std::string_view relative) const { return root_ / relative; }

  // Makes a folder, with its parents.
  void folder(std::string_view relative) const;
  // Writes a file, making its parent folders.
  void file(std::string_view relative, std::string_view bytes) const;
  // The switch list "seplugins/pathrotator.txt".
  void switch_list(std::string_view bytes) const { file("seplugins/pathrotator.txt", bytes); }

  bool is_folder(std::string_view relative) const;
  bool exists(std::string_view relative) const;
  std::string read(std::string_view relative) const;
  // The event log, empty when there is none.
  std::string log() const;

  // Every file and folder below the root, relative path to its bytes ("/" for a folder).
  std::map<std::string, std::string> tree() const;

 private:
  std::filesystem::path root_;
};

}  // namespace pathrotator::testing
