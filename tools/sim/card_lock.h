// One run at a time on a card folder: an advisory lock on the folder itself, so that
// nothing is written onto the card. run holds it alone; checks may share it.
#pragma once

#include <filesystem>

namespace pathrotator::tools {

class CardLock {
 public:
  // Locks the folder `ms0`: alone for `run` (`exclusive`), shared for check. Throws
  // UsageError when another pathrotator-sim holds it in a way that excludes this one:
  // "the card is in use by pathrotator-sim run (pid N)".
  CardLock(const std::filesystem::path& ms0, bool exclusive);
  ~CardLock();
  CardLock(const CardLock&) = delete;
  CardLock& operator=(const CardLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace pathrotator::tools
