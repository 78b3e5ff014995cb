#include "handheld/firmware.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "runtime/frame_loop.h"
#include "runtime/module_info.h"
#include "switching/event_log.h"

namespace pathrotator::sim {

namespace {

Event::Message classify(std::string_view text) {
  if (text == ERROR_MESSAGE) return Event::Message::kError;
  if (text == LOAD_BANNER) return Event::Message::kBanner;
  return Event::Message::kStatus;
}

std::string hex4(unsigned value) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04x", value);
  return hex;
}

}  // namespace

Firmware::Firmware(Card& card, Display& display) : card_(card), display_(display) {}

int Firmware::create_thread(std::string_view caller, std::string name, uint64_t entry, int priority,
                            int stack_size, uint32_t attributes, uint64_t option) {
  if (thread_creation_fails_) {
    return kThreadNoMemory;
  }
  ThreadRecord record;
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

void ModuleRunner::record_start_result(const std::filesystem::path& file, int32_t result) {
  start_result_ = result;
  if (result < 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(result));
    throw std::runtime_error(file.string() + ": module_start returned " + std::to_string(result) +
                             " (" + code + "), so the loader stops the load, as the handheld does");
  }
}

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
  sampled_ns_ = now_ns_;
  std::memset(out, 0, 16);
  const uint32_t stamp = static_cast<uint32_t>(now_ns_ / 1000);
  std::memcpy(out, &stamp, 4);
  std::memcpy(out + 4, &buttons_, 4);
  out[8] = 128;  // the analogue stick at rest
  out[9] = 128;
  switch_mark_ = events_.size();
}

void Firmware::display_mode(int& mode, int& width, int& height) const {
  mode = 0;
  width = display_.settings().width;
  height = display_.settings().height;
}

void Firmware::display_framebuf(int& line_width, int& pixel_format) const {
  line_width = display_.settings().line_width;
  pixel_format = display_.settings().pixel_format;
}

bool Firmware::is_log(std::string_view path) const {
  auto target = card_.resolve(path);
  return target && target == card_.resolve(EVENT_LOG_PATH);
}

int Firmware::io_dopen(std::string_view path) {
  counters_.dopen++;
  const int result = card_.dopen(path);
  spend(memory_stick_.dopen(path));
  return result;
}

int Firmware::io_dclose(int fd) {
  counters_.dclose++;
  spend(memory_stick_.dclose_ns);
  return card_.dclose(fd);
}

int Firmware::io_open(std::string_view path, int flags, int mode) {
  counters_.open++;
  const int fd = card_.open(path, flags, mode);
  spend(memory_stick_.open_ns);
  if (fd >= 0 && (flags & kOpenWrite) && is_log(path)) {
    log_handles_[fd].clear();
  }
  return fd;
}

int Firmware::io_read(int fd, void* data, uint32_t size) {
  counters_.read++;
  spend(memory_stick_.transfer(size));
  return card_.read(fd, data, size);
}

int Firmware::io_write(int fd, const void* data, uint32_t size) {
  counters_.write++;
  const int written = card_.write(fd, data, size);
  spend(memory_stick_.transfer(size));
  auto log = log_handles_.find(fd);
  if (written > 0 && log != log_handles_.end()) {
    std::string& pending = log->second;
    pending.append(static_cast<const char*>(data), static_cast<size_t>(written));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      Event event;
      event.kind = Event::Kind::kLog;
      event.frame = frame_;
      event.text = pending.substr(0, end);
      events_.push_back(std::move(event));
      pending.erase(0, end + 1);
    }
  }
  return written;
}

int64_t Firmware::io_lseek(int fd, int64_t offset, int whence) {
  counters_.seek++;
  spend(memory_stick_.seek_ns);
  return card_.lseek(fd, offset, whence);
}

int Firmware::io_close(int fd) {
  counters_.close++;
  log_handles_.erase(fd);
  spend(memory_stick_.close_ns);
  return card_.close(fd);
}

int Firmware::io_rename(std::string_view from, std::string_view to) {
  counters_.rename++;
  const int result = card_.rename(from, to);
  spend(memory_stick_.rename_ns);
  Event event;
  event.kind = Event::Kind::kRename;
  event.frame = frame_;
  event.from = from;
  event.to = to;
  event.ok = result >= 0;
  events_.push_back(std::move(event));
  return result;
}

void Firmware::traced(TracedCall call, int arg, int result, std::string_view text) {
  switch (call) {
    case TracedCall::kPark: {
      Event event;
      event.kind = Event::Kind::kSwitch;
      event.frame = frame_;
      event.park = result;
      const size_t at = std::min(switch_mark_, events_.size());
      events_.insert(events_.begin() + static_cast<std::ptrdiff_t>(at), std::move(event));
      open_switch_ = at;
      break;
    }
    case TracedCall::kActivate:
      if (open_switch_) {
        events_[*open_switch_].activate.push_back(result);
      }
      break;
    case TracedCall::kDraw:
      counters_.draw++;
      display_.drawn_over(arg, Display::kTextRows);
      drew_ = result >= 0;
      if (drew_) {
        drawn_ = classify(text);
        drawn_text_ = text;
      }
      break;
  }
}

std::vector<Event> Firmware::end_frame() {
  const Event::Message kind = drew_ ? drawn_ : Event::Message::kNone;
  const std::string text = drew_ ? drawn_text_ : std::string();
  if (!first_frame_reported_ || kind != shown_ || text != shown_text_) {
    Event event;
    event.kind = Event::Kind::kMessage;
    event.frame = frame_;
    event.message = kind;
    event.text = text;
    events_.push_back(std::move(event));
    first_frame_reported_ = true;
    shown_ = kind;
    shown_text_ = text;
  }
  drew_ = false;
  open_switch_.reset();
  switch_mark_ = 0;
  std::vector<Event> out;
  out.swap(events_);
  return out;
}

void check_module_info(const uint8_t record[52]) {
  const uint16_t attribute = static_cast<uint16_t>(record[0] | record[1] << 8);
  if (attribute != MODULE_ATTRIBUTE_SYSTEM_MENU) {
    throw std::runtime_error("module information record: attribute is 0x" + hex4(attribute) +
                             ", not 0x" + hex4(MODULE_ATTRIBUTE_SYSTEM_MENU));
  }
  if (record[2] != MODULE_VERSION_MINOR || record[3] != MODULE_VERSION_MAJOR) {
    throw std::runtime_error("module information record: version is " + std::to_string(record[3]) +
                             "." + std::to_string(record[2]) + ", not " +
                             std::to_string(MODULE_VERSION_MAJOR) + "." +
                             std::to_string(MODULE_VERSION_MINOR));
  }
  const char* name = reinterpret_cast<const char*>(record + 4);
  if (std::memchr(name, 0, 28) == nullptr || std::string_view(name) != MODULE_NAME) {
    throw std::runtime_error("module information record: the name is not \"" MODULE_NAME "\"");
  }
}

}  // namespace pathrotator::sim
