#include "card_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "usage_error.h"

namespace pathrotator::tools {

namespace {

// The process that holds a lock on the folder open as `fd`, from the kernel's list of
// locks; nothing where it does not say.
std::optional<long> holder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, advisory, mode, pid, file;
    words >> number >> kind;
    if (kind == "->") words >> kind;
    words >> advisory >> mode >> pid >> file;
    if (kind == "FLOCK" && file == device && std::to_string(::getpid()) != pid) {
      try {
        return std::stol(pid);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

// "pathrotator-sim run", as the process `pid` was started; "another program" when it is
// not pathrotator-sim.
std::string command_of(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string line(std::istreambuf_iterator<char>(in), {});
  const size_t first = line.find('\0');
  if (first == std::string::npos) return "another program";
  if (std::filesystem::path(line.substr(0, first)).filename() != "pathrotator-sim") {
    return "another program";
  }
  const std::string command = line.substr(first + 1, line.find('\0', first + 1) - first - 1);
  return command.empty() ? "pathrotator-sim" : "pathrotator-sim " + command;
}

}  // namespace

CardLock::CardLock(const std::filesystem::path& ms0, bool exclusive) {
  fd_ = ::open(ms0.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;  // the folder's own checks say what is wrong with it
  if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return;
  const std::optional<long> pid = holder(fd_);
  ::close(fd_);
  fd_ = -1;
  throw UsageError(ms0.string() + ": the card is in use by " +
                   (pid ? command_of(*pid) + " (pid " + std::to_string(*pid) + ")"
                        : std::string("another pathrotator-sim")) +
                   ". Wait until it ends, or work on another copy of the card");
}

CardLock::~CardLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace pathrotator::tools
