// What the card keeps its folders and files in, beneath its FAT rules: a host folder, or
// a tree in memory. The card walks paths, matches names without regard to case and
// checks every rule before it calls a storage; a storage only does what it is told, with
// names exactly as stored.
//
// A stored path is the names from the card's root down, joined by '/', exactly as stored:
// "" is the root, "ISO/Game" a folder in it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace pathrotator::sim {

// Error codes the card returns; only their sign matters to the module.
enum CardError : int {
  kCardNoEntry = -0x7ffefffe,    // no such file or folder
  kCardExists = -0x7ffeffef,     // the new name exists already
  kCardBadDevice = -0x7ffefff0,  // not an "ms0:/" path
  kCardBadHandle = -0x7ffefff7,
  kCardTooManyOpen = -0x7ffeffe8,
  kCardIoError = -0x7ffefffb,  // an injected or storage failure
  kCardNotDirectory = -0x7ffeffec,
  kCardIsDirectory = -0x7ffeffeb,
  kCardInvalid = -0x7ffeffea,      // a name FAT cannot hold, no new name, bad flags or whence
  kCardNameTooLong = -0x7ffeffa5,  // a name of more than FAT's 255 characters
  kCardReadOnly = -0x7ffeffe2,     // the storage will not let the item change
};

// What an item in storage is. The card never follows a link and opens nothing else but
// folders and files; links and other items still hold their names.
enum class StoredType { kFolder, kFile, kLink, kOther };

// How a file is opened. With `create`, the file does not exist yet; its folder does.
struct StoredOpen {
  bool read = false;
  bool write = false;
  bool append = false;  // every write goes to the end
  bool truncate = false;
  bool create = false;
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Calls visit(name, type) for each item of the folder at `folder`, in no set order,
  // until it returns false. A folder that cannot be read has no items.
  virtual void list(
      std::string_view folder,
      const std::function<bool(std::string_view name, StoredType type)>& visit) const = 0;

  // A stamp of what the folder at `folder` holds, and 0 for a folder that is not there: it
  // differs after any change of its items made past this storage, and may or may not
  // after this storage's own renames and new files. Nothing when the folder cannot be
  // stamped; a caller that keeps what it listed lists it again then.
  virtual std::optional<uint64_t> stamp(std::string_view folder) const = 0;

  // Opens the plain file at `file`, or makes it when `how.create`. A number of 0 or more
  // for the calls below, or a negative CardError.
  virtual int open(std::string_view file, StoredOpen how) = 0;
  // Bytes read or written (`size` is at most INT_MAX), or a negative CardError.
  virtual int read(int file, void* data, uint32_t size) = 0;
  virtual int write(int file, const void* data, uint32_t size) = 0;
  // `whence`: 0 from the start, 1 from the current position, 2 from the end. The new
  // position, or kCardInvalid for a position before the start.
  virtual int64_t seek(int file, int64_t offset, int whence) = 0;
  virtual int close(int file) = 0;

  // Renames the item `from` of the folder at `folder` to `to`, in the same folder. Never
  // replaces: kCardExists when an item of exactly that name exists.
  virtual int rename(std::string_view folder, std::string_view from, std::string_view to) = 0;
};

}  // namespace pathrotator::sim
