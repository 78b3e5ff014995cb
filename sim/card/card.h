// The simulated Memory Stick: a host folder that stands for "ms0:/", with the rules of
// the handheld's FAT-formatted card, faults on command and counts of what is open.
//
// Paths are the bytes the module passed, device included ("ms0:/a/b"). Results follow
// the firmware's convention: 0 or more for success, a negative error code otherwise.
//
// Paths the card accepts: "ms0:/" (the device name in any case, "MS0:/" too) followed by
// parts separated by '/'. Repeated and trailing '/' and "." parts are ignored; ".." goes
// to the folder above, and at the root stays at the root. Every other device ("ef0:/",
// "host0:/") and every path without a device ("a/b", "/a", "", "ms0:") is refused with
// kCardBadDevice. Each part matches the folder's entries without regard to ASCII case:
// an entry of exactly that case first, else the first in byte order; new names keep the
// case they were written in. Symbolic links inside the host folder are treated as absent,
// so nothing outside it can be reached. A plain file where a folder is wanted is absent
// too. The card is for one caller at a time.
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
  kCardNoEntry = -0x7ffefffe,    // no such file or folder
  kCardExists = -0x7ffeffef,     // the new name exists already
  kCardBadDevice = -0x7ffefff0,  // not an "ms0:/" path
  kCardBadHandle = -0x7ffefff7,
  kCardTooManyOpen = -0x7ffeffe8,
  kCardIoError = -0x7ffefffb,  // an injected or host failure
  kCardNotDirectory = -0x7ffeffec,
  kCardIsDirectory = -0x7ffeffeb,
  kCardInvalid = -0x7ffeffea,  // a name FAT cannot hold, no new name, bad flags or whence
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
// module. The switch list ("ms0:/seplugins/pathrotator.txt") and the event log
// ("ms0:/pathrotator.log") are matched as the card matches paths, so "MS0:/SEPLUGINS//
// PathRotator.txt" is the switch list too.
struct CardFaults {
  bool fail_next_rename = false;        // the next rename fails with kCardIoError,
                                        // changes nothing, then this clears
  bool switch_list_unopenable = false;  // opens of the switch list fail
  // Reads of the switch list stop at this byte: a read returns only the bytes before
  // it, and a read that starts there or later fails with kCardIoError.
  std::optional<uint64_t> switch_list_read_limit;
  bool log_unopenable = false;  // opens of the event log fail
};

// One call that the module made on the card, in the order made.
struct CardOperation {
  enum class Kind { kDopen, kDclose, kOpen, kRead, kWrite, kSeek, kClose, kRename };
  Kind kind;
  std::string path;   // as passed: kDopen, kOpen, kRename (the old name); for the calls
                      // on a handle, the path it was opened with (empty for a bad handle)
  std::string path2;  // kRename: the new name as passed
  int result = 0;     // kSeek: the new position, clamped to int
};

class Card {
 public:
  // `root` is an existing host folder; it stands for "ms0:/".
  explicit Card(std::filesystem::path root);
  ~Card();
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  // IoFileMgrForUser, as the module sees it. Directory and file handles are small
  // numbers from 0 up, from one table of kMaxHandles; past that opens fail with
  // kCardTooManyOpen.
  static constexpr int kMaxHandles = 16;

  // A handle for an existing folder ("ms0:/" is the root).
  int dopen(std::string_view path);
  int dclose(int fd);
  // Opens a plain file. `flags` are CardOpenFlags and must hold kOpenRead or kOpenWrite;
  // kOpenCreate makes a missing file in an existing folder, kOpenExclusive then refuses an
  // existing one. Writes of a handle opened with kOpenAppend always go to the end. `mode`
  // is ignored: FAT has no permissions.
  int open(std::string_view path, int flags, int mode);
  // Bytes read or written, or a negative error.
  int read(int fd, void* data, uint32_t size);
  int write(int fd, const void* data, uint32_t size);
  // `whence`: 0 from the start, 1 from the current position, 2 from the end. The new
  // position, or a negative error.
  int64_t lseek(int fd, int64_t offset, int whence);
  int close(int fd);
  // Gives the file or folder `from` the last part of `to` as its new name, in the folder
  // where it lies: like the firmware, a new name in another folder does not move it. The
  // folders named in `to` need not exist, but `to` must be an accepted path with a last
  // part after its last '/'. Never replaces anything: fails with kCardExists when that
  // name exists in the folder in any case, the item's own name as it stands included (the
  // handheld refuses a rename to itself). The item's own name in another case is allowed
  // and changes only the case. The root cannot be renamed.
  int rename(std::string_view from, std::string_view to);

  // The host path that a card path names, matched without regard to case, or nothing
  // when the path is refused (another device, no device, a way out of the card) or when
  // a part before the last does not exist. The last part need not exist; when it does
  // not, it keeps the case it was written with. In a dry run, the path where the item
  // would lie had the recorded renames been made.
  std::optional<std::filesystem::path> resolve(std::string_view path) const;

  CardFaults& faults() { return faults_; }
  const std::filesystem::path& root() const { return root_; }

  // Handles the module holds open now.
  int open_directories() const;
  int open_files() const;

  // Dry run: renames are recorded and not made; later tests, opens, renames and resolve
  // see the card as if they had been made (a renamed folder takes its contents along).
  // Files opened for writing get a private copy in memory, dropped at close; files made
  // that way do not appear later. Nothing on the host folder changes. Switching it off
  // forgets the recorded renames.
  void set_dry_run(bool on);
  bool dry_run() const { return dry_run_; }

  // Opens of the switch list read this host file instead, whether or not the card has a
  // switch list or a "seplugins" folder. Each open gets a private copy in memory: writes
  // are dropped at close and the file never changes. Nothing: the card's own switch list.
  void set_switch_list_file(std::optional<std::filesystem::path> file) {
    switch_list_file_ = std::move(file);
  }

  // Called after every operation, with its result. May be empty.
  std::function<void(const CardOperation&)> on_operation;
  // Called before every operation. Returning false loses power there: the operation is
  // not made and fails with kCardIoError, on_operation is not called, and the handheld
  // stops running the module. May be empty.
  std::function<bool(const CardOperation&)> before_operation;

 private:
  struct Impl;
  std::filesystem::path root_;
  CardFaults faults_;
  bool dry_run_ = false;
  std::optional<std::filesystem::path> switch_list_file_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pathrotator::sim
