// The simulated Memory Stick: the rules of the handheld's FAT-formatted card over a
// storage (a host folder, or a tree in memory), with faults on command and counts of
// what is open.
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
// case they were written in. Links in the storage are treated as absent, so nothing
// outside it can be reached. A plain file where a folder is wanted is absent too. FAT
// holds names of at most 255 characters (bytes, to the module) and files of less than 4 GiB.
// The card is for one caller at a time. A lookup descends an index of each folder's names
// by their folded form, listed from the storage once and again only when the storage's
// stamp of the folder has changed (on a host folder: when inotify saw a change in it that
// the card did not make).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/storage.h"
#include "psp_firmware.h"

namespace pathrotator::sim {

// Open flags, as the firmware's file calls take them.
enum CardOpenFlags : int {
  kOpenRead = FW_O_RDONLY,
  kOpenWrite = FW_O_WRONLY,
  kOpenAppend = FW_O_APPEND,
  kOpenCreate = FW_O_CREAT,
  kOpenTruncate = FW_O_TRUNC,
  kOpenExclusive = FW_O_EXCL,
};

// A name as the card compares names: each ASCII letter in lower case, every other byte
// as it is. The one case fold of the card's rules, for the tools that compare paths as
// the card does.
char fold_case(char c);
std::string folded(std::string_view name);

// Whether the card can hold `name` as the name of a file or folder, its length aside
// (kFatNameMax): not empty, no control character, none of " * / : < > ? \ |, and no '.'
// at its end ("." and ".." included). The rule of the card's renames and new files, for
// the tools that choose names.
bool fat_name(std::string_view name);

// Failures that a test switches on. Each is a setting of the card, never an edit of the
// module. Paths are matched as the card matches them, with ".." applied to the parts
// written, so "MS0:/A//B.TXT" and "ms0:/x/../a/b.txt" stand for "ms0:/a/b.txt".
struct CardFaults {
  bool fail_next_rename = false;        // the next rename fails with kCardIoError, changes
                                        // nothing, then this clears
  std::vector<std::string> unopenable;  // opens of these paths fail with kCardIoError
  // Reads of these paths stop at the byte given: a read returns only the bytes before it,
  // and a read that starts there or later fails with kCardIoError.
  std::map<std::string, uint64_t> read_limits;
  // Opens ignore kOpenAppend, as a file system that does not honour the flag would: the
  // handle starts at the file's first byte and writes go to its position.
  bool ignore_append = false;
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
  // `storage` holds "ms0:/" and everything below it.
  explicit Card(std::shared_ptr<Storage> storage);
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

  // The stored path that a card path names, in the case stored, or nothing when the
  // path is refused (another device, no device) or when a part before the last is not
  // an existing folder. The last part need not exist; when it does not, it keeps the case
  // it was written with, and when a link holds its name there is nothing.
  std::optional<std::string> resolve(std::string_view path) const;
  // What the path names, as dopen and open find it: a folder, a file or another item
  // that opens neither way; nothing when it names nothing.
  std::optional<StoredType> type(std::string_view path) const;

  CardFaults& faults();
  Storage& storage();
  const Storage& storage() const;

  // Handles the module holds open now.
  int open_directories() const;
  int open_files() const;

  // Called after every operation, with its result. May be empty.
  std::function<void(const CardOperation&)> on_operation;
  // Called before every operation. Returning false loses power there: the operation is
  // not made and fails with kCardIoError, on_operation is not called, and the handheld
  // stops running the module. May be empty.
  std::function<bool(const CardOperation&)> before_operation;

 private:
  struct Impl;
  // Runs `body` between the two hooks.
  template <typename Body>
  auto run(CardOperation op, Body&& body);

  std::unique_ptr<Impl> impl_;
};

}  // namespace pathrotator::sim
