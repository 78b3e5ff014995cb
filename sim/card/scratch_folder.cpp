/*
 * Makes a folder of its own under the system's temporary folder, fills it on request and deletes
 * it with the object.
 */
#include "card/scratch_folder.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>

namespace pathrotator::sim {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  static std::atomic<unsigned> serial{0};
  // The process id and a counter keep names apart: the second object of process 4321 gets
  // "pathrotator-card-4321-1".
  root_ = fs::temp_directory_path() /
          ("pathrotator-card-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
  // An earlier process with the same id may have left its folder behind.
  fs::remove_all(root_);
  fs::create_directories(root_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The overload with an error code reports failure without throwing a filesystem error out of the
  // destructor.
  fs::remove_all(root_, ignored);
}

void ScratchFolder::folder(std::string_view relative) const {
  fs::create_directories(host(relative));
}

void ScratchFolder::file(std::string_view relative, std::string_view bytes) const {
  const fs::path path = host(relative);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace pathrotator::sim
