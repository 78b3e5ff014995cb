#include "support/temp_card.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pathrotator::testing {

namespace fs = std::filesystem;

TempCard::TempCard() {
  static std::atomic<unsigned> serial{0};
  root_ = fs::temp_directory_path() /
          ("pathrotator-card-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
  fs::remove_all(root_);
  fs::create_directories(root_);
}

TempCard::~TempCard() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void TempCard::folder(std::string_view relative) const { fs::create_directories(host(relative)); }

void TempCard::file(std::string_view relative, std::string_view bytes) const {
  const fs::path path = host(relative);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool TempCard::is_folder(std::string_view relative) const {
  return fs::is_directory(fs::symlink_status(host(relative)));
}

bool TempCard::exists(std::string_view relative) const {
  return fs::exists(fs::symlink_status(host(relative)));
}

std::string TempCard::read(std::string_view relative) const {
  std::ifstream in(host(relative), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string TempCard::log() const { return read("pathrotator.log"); }

std::map<std::string, std::string> TempCard::tree() const {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    const std::string relative = fs::relative(entry.path(), root_).generic_string();
    out[relative] = entry.is_directory() && !entry.is_symlink() ? "/" : read(relative);
  }
  return out;
}

}  // namespace pathrotator::testing
