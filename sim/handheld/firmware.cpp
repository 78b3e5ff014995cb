/*
 * Serves the module's thread, controller, display and file calls over the card and display. Each
 * file call adds to a counter, runs on the card and moves the virtual clock on by its price, so no
 * real waiting happens. The price is worked out with the model's figures and again with the
 * emulator's, and the surplus is summed so that it can be taken out of a measured span. A
 * controller sample marks where that span starts.
 */
#include "handheld/firmware.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace pathrotator::sim {

const char* firmware_name(FirmwareKind kind) {
  switch (kind) {
    case FirmwareKind::kArk:
      return "ark";
    case FirmwareKind::kPro:
      return "pro";
    case FirmwareKind::kMe:
      return "me";
    case FirmwareKind::kPlain:
      return "plain";
  }
  return "?";
}

// The match is exact, case included: "ark" is found, "ARK" gives nothing. A kind missing from
// kFirmwareKinds could not be found by its name.
std::optional<FirmwareKind> firmware_named(std::string_view name) {
  for (FirmwareKind kind : kFirmwareKinds) {
    if (name == firmware_name(kind)) return kind;
  }
  return std::nullopt;
}

// For example "ms0:/psp/game/Foo" splits into "ms0:" and "/psp/game/Foo" and gives "ms0:/ISO/Foo".
// Case is folded for the comparison alone, so the tail keeps its spelling. Without a colon the
// device is empty and the whole path is compared.
std::optional<std::string> iso_folder_for(std::string_view path) {
  const size_t colon = path.find(':');
  const std::string_view device = colon == std::string_view::npos ? "" : path.substr(0, colon + 1);
  const std::string_view rest = path.substr(device.size());
  constexpr std::string_view kGame = "/PSP/GAME";
  if (rest.size() < kGame.size() || folded(rest.substr(0, kGame.size())) != folded(kGame)) {
    return std::nullopt;
  }
  if (rest.starts_with("/PSP/GAME/_DEL_")) return std::nullopt;
  return std::string(device) + "/ISO" + std::string(rest.substr(kGame.size()));
}

Firmware::Firmware(Card& card, Display& display, FirmwareKind kind)
    : card_(card), display_(display), kind_(kind) {}

int Firmware::create_thread(std::string_view caller, std::string name, uint64_t entry, int priority,
                            int stack_size, uint32_t attributes, uint64_t option) {
  if (thread_creation_fails_) {
    return kThreadNoMemory;
  }
  ThreadRecord record;
  // Ids run 0x1000, 0x1001 and so on from the count of records. They stay unique because records
  // are only ever added.
  record.id = 0x1000 + static_cast<int>(threads_.size());
  record.name = std::move(name);
  record.entry = entry;
  record.priority = priority;
  record.stack_size = stack_size;
  record.attributes = attributes;
  record.option = option;
  record.created_on = caller;
  threads_.push_back(std::move(record));
  return threads_.back().id;
}

// A thread starts once: a second call with the same id gives nullptr too. The pointer leads into
// threads_, so a later create_thread may move the records and leave it dangling.
ThreadRecord* Firmware::start_thread(int id, uint32_t arglen, uint64_t argp) {
  for (auto& thread : threads_) {
    if (thread.id == id && !thread.started) {
      thread.started = true;
      thread.arglen = arglen;
      thread.argp = argp;
      return &thread;
    }
  }
  return nullptr;
}

void Firmware::ctrl_sample(uint8_t out[16]) {
  counters_.ctrl++;
  // Both clocks are noted at the same instant, since a pass's emulator time is the difference of
  // the two spans.
  sampled_ns_ = now_ns_;
  sampled_model_only_ns_ = model_only_ns_;
  std::memset(out, 0, 16);
  // Microseconds cut to 32 bits, so the stamp wraps to 0 after about 71 minutes of virtual time.
  const uint32_t stamp = static_cast<uint32_t>(now_ns_ / 1000);
  std::memcpy(out, &stamp, 4);
  std::memcpy(out + 4, &buttons_, 4);
  out[8] = 128;  // the analogue stick at rest
  out[9] = 128;
  if (watcher_ != nullptr) watcher_->sampled();
}

void Firmware::display_mode(int& mode, int& width, int& height) const {
  mode = 0;
  width = display_.settings().width;
  height = display_.settings().height;
}

int Firmware::display_framebuf(int& line_width, int& pixel_format) {
  const int buffer = display_.has_frame_buffer() ? display_.shown() : -1;
  line_width = buffer < 0 ? 0 : display_.settings().line_width;
  pixel_format = display_.settings().pixel_format;
  return buffer;
}

int Firmware::io_dopen(std::string_view path) {
  counters_.dopen++;
  int result = card_.dopen(path);
  spend(memory_stick_.dopen(path), emulator_.dopen(path));
  const std::optional<std::string> iso = iso_folder_for(path);
  if ((kind_ == FirmwareKind::kArk || kind_ == FirmwareKind::kPro) && iso &&
      !card_.type(std::string(path) + "/EBOOT.PBP") &&
      !card_.type(std::string(path) + "/PARAM.PBP")) {
    // The second folder is opened, and its time charged, even when the first opening succeeded;
    // that handle is then closed so it does not leak. When both fail, the first reason is
    // returned.
    const int second = card_.dopen(*iso);
    spend(memory_stick_.dopen(*iso), emulator_.dopen(*iso));
    if (second >= 0 && result < 0) {
      result = second;
    } else if (second >= 0) {
      card_.dclose(second);
    }
  }
  return result;
}

int Firmware::io_getstat(std::string_view path, FwIoStat* stat) {
  counters_.getstat++;
  const int result = card_.getstat(path, stat);
  spend(memory_stick_.getstat(path), emulator_.getstat(path));
  // The mode is read only after a success, so a failed call never counts as a folder.
  const int32_t mode = result == 0 ? stat->mode : 0;
  if ((mode & FW_STAT_TYPE_MASK) == FW_STAT_DIRECTORY) counters_.getstat_folders++;
  return result;
}

int Firmware::io_dclose(int fd) {
  counters_.dclose++;
  spend(memory_stick_.dclose_ns, emulator_.dclose_ns);
  return card_.dclose(fd);
}

int Firmware::io_open(std::string_view path, int flags, int mode) {
  counters_.open++;
  const int fd = card_.open(path, flags, mode);
  spend(memory_stick_.open_ns, emulator_.open_ns);
  if (watcher_ != nullptr) watcher_->opened(path, flags, fd);
  return fd;
}

int Firmware::io_read(int fd, void* data, uint32_t size) {
  counters_.read++;
  // The charge follows the size asked for, not the bytes the card then gives.
  spend(memory_stick_.transfer(size), emulator_.transfer(size));
  return card_.read(fd, data, size);
}

int Firmware::io_write(int fd, const void* data, uint32_t size) {
  counters_.write++;
  const int written = card_.write(fd, data, size);
  spend(memory_stick_.transfer(size), emulator_.transfer(size));
  if (watcher_ != nullptr) watcher_->wrote(fd, data, size, written);
  return written;
}

int64_t Firmware::io_lseek(int fd, int64_t offset, int whence) {
  counters_.seek++;
  spend(memory_stick_.seek_ns, emulator_.seek_ns);
  return card_.lseek(fd, offset, whence);
}

int Firmware::io_close(int fd) {
  counters_.close++;
  spend(memory_stick_.close_ns, emulator_.close_ns);
  const int result = card_.close(fd);
  if (watcher_ != nullptr) watcher_->closed(fd);
  return result;
}

int Firmware::io_rename(std::string_view from, std::string_view to) {
  counters_.rename++;
  const int result = card_.rename(from, to);
  spend(memory_stick_.rename_ns, emulator_.rename_ns);
  if (watcher_ != nullptr) watcher_->renamed(from, to, result);
  return result;
}

}  // namespace pathrotator::sim
