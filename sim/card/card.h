// The simulated Memory Stick: a host folder that stands for "ms0:/", with the rules of
// the handheld's FAT-formatted card, faults on command and counts of what is open.
//
// Paths are the bytes the module passed, device included ("ms0:/a/b"). Results follow
// the firmware's convention: 0 or more for success, a negative error code otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pathrotator::sim {

// Error codes the card returns; only their sign matters to the module.
enum CardError : int {
  kCardNoEntry = -0x7ffefffe,     // no such file or folder
  kCardExists = -0x7ffeffef,      // the new name exists already
  kCardBadDevice = -0x7ffefff0,   // not an "ms0:/" path
  kCardBadHandle = -0x7ffefff7,
  kCardTooManyOpen = -0x7ffeffe8,
  kCardIoError = -0x7ffefffb,     // an injected or host failure
  kCardNotDirectory = -0x7ffeffec,
  kCardIsDirectory = -0x7ffeffeb,
};

// Open flags, as the firmware's file calls take them.
enum CardOpenFlags : int {
  kOpenRead = 0x0001,
  kOpenWrite = 0x0002,
  kOpenAppend = 0x0100,
  kOpenCreate = 0x0200,
  kOpenTruncate = 0x0400,
  kOpenExclusive = 0x0800,
};

// Failures that a test switches on. Each is a setting of the card, never an edit of the
// module.
struct CardFaults {
  bool fail_next_rename = false;          // the next rename fails, then this clears
  bool switch_list_unopenable = false;    // opens of the switch list fail
  std::optional<uint64_t> switch_list_read_limit;  // reads of the list fail past this byte
  bool log_unopenable = false;            // opens of the event log fail
};

// One call that the module made on the card, in the order made.
struct CardOperation {
  enum class Kind { kDopen, kDclose, kOpen, kRead, kWrite, kSeek, kClose, kRename };
  Kind kind;
  std::string path;     // kDopen, kOpen, kRename (the old name)
  std::string path2;    // kRename: the new name as passed
  int result = 0;
};

class Card {
 public:
  // `root` is an existing host folder; it stands for "ms0:/".
  explicit Card(std::filesystem::path root);
  ~Card();
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  // IoFileMgrForUser, as the module sees it.
  int dopen(std::string_view path);
  int dclose(int fd);
  int open(std::string_view path, int flags, int mode);
  int read(int fd, void* data, uint32_t size);
  int write(int fd, const void* data, uint32_t size);
  int64_t lseek(int fd, int64_t offset, int whence);
  int close(int fd);
  int rename(std::string_view from, std::string_view to);

  // The host path that a card path names, matched without regard to case, or nothing
  // when the path is refused (another device, no device, a way out of the card) or when
  // a part before the last does not exist. The last part need not exist; when it does
  // not, it keeps the case it was written with.
  std::optional<std::filesystem::path> resolve(std::string_view path) const;

  CardFaults& faults() { return faults_; }
  const std::filesystem::path& root() const { return root_; }

  // Handles the module holds open now.
  int open_directories() const;
  int open_files() const;

  // Dry run: renames are recorded and not made; later tests and opens see the card as
  // if they had been made. Nothing on the host folder changes.
  void set_dry_run(bool on);
  bool dry_run() const { return dry_run_; }

  // Called after every operation, with its result. May be empty.
  std::function<void(const CardOperation&)> on_operation;
  // Called before every operation. Returning false loses power there: the operation is
  // not made and fails with kCardIoError, and the handheld stops running the module.
  // May be empty.
  std::function<bool(const CardOperation&)> before_operation;

 private:
  struct Impl;
  std::filesystem::path root_;
  CardFaults faults_;
  bool dry_run_ = false;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pathrotator::sim
