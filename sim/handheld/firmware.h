// The simulated firmware: what the module's firmware calls do on a PC, over the simulated
// card, controller, display and a virtual clock. Both ways of running the module (its
// shared object, or its PRX on the emulated processor) call these same services; only
// how a thread runs and waits differs, and that is the runner's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/card.h"
#include "handheld/display.h"
#include "handheld/memory_stick_timing.h"

namespace pathrotator::sim {

// sceKernelCreateThread's result when there is no memory for the thread.
inline constexpr int kThreadNoMemory = static_cast<int>(0x80020190);

// One display refresh at 59.94 frames a second, in nanoseconds.
inline constexpr uint64_t kVblankPeriodNs = 16'683'350;

// What sceKernelCreateThread and sceKernelStartThread were given.
struct ThreadRecord {
  int id = 0;
  std::string name;
  uint64_t entry = 0;  // the entry's address as the module sees it
  int priority = 0;
  int stack_size = 0;
  uint32_t attributes = 0;
  uint64_t option = 0;
  std::string created_on;  // the thread that asked for it
  bool started = false;
  uint32_t arglen = 0;
  uint64_t argp = 0;
};

// What happened, for the tools and tests. Paths and texts are the module's bytes.
struct Event {
  enum class Kind { kSwitch, kRename, kLog, kMessage };
  enum class Message { kNone, kStatus, kError, kBanner };
  Kind kind = Kind::kMessage;
  int frame = 0;
  // kSwitch
  int park = 0;
  std::vector<int> activate;
  // kRename
  std::string from;
  std::string to;
  bool ok = false;
  // kLog: the line without its LF; kMessage: the text drawn
  std::string text;
  // kMessage
  Message message = Message::kNone;

  bool operator==(const Event&) const = default;
};

// Watched module functions, with the argument that the firmware keeps: activate_entry's
// `first`, overlay_draw_text's `y`.
enum class TracedCall { kPark, kActivate, kDraw };

class Firmware {
 public:
  Firmware(Card& card, Display& display);

  Card& card() { return card_; }
  Display& display() { return display_; }

  // The controller's button word from now on.
  void set_buttons(uint32_t word) { buttons_ = word; }
  uint32_t buttons() const { return buttons_; }

  // Virtual time, in nanoseconds since power on.
  uint64_t now_ns() const { return now_ns_; }
  void advance_to(uint64_t ns) { now_ns_ = std::max(now_ns_, ns); }
  // The start of the next vertical blank after now.
  uint64_t next_vblank_ns() const { return (now_ns_ / kVblankPeriodNs + 1) * kVblankPeriodNs; }
  // When the controller was last sampled: the start of the module's latest pass.
  uint64_t sampled_ns() const { return sampled_ns_; }

  // What each file call costs in virtual time; the handheld's Memory Stick unless set.
  void set_memory_stick(const MemoryStickTiming& timing) { memory_stick_ = timing; }

  // The frame now running: 0 is the first pass of the module's frame loop.
  int frame() const { return frame_; }
  void set_frame(int frame) { frame_ = frame; }

  // ThreadManForUser. The runner gives the calling thread's name.
  int create_thread(std::string_view caller, std::string name, uint64_t entry, int priority,
                    int stack_size, uint32_t attributes, uint64_t option);
  // Marks the thread started; returns its record, or nothing for an unknown id.
  ThreadRecord* start_thread(int id, uint32_t arglen, uint64_t argp);
  // While set, create_thread creates nothing and gives kThreadNoMemory, as the firmware
  // does when it has no memory for the thread's stack.
  void set_thread_creation_fails(bool fails) { thread_creation_fails_ = fails; }
  const std::vector<ThreadRecord>& threads() const { return threads_; }

  // sceCtrlPeekBufferPositive: the 16-byte sample.
  void ctrl_sample(uint8_t out[16]);

  // sceDisplayGetMode and sceDisplayGetFrameBuf, address-free: the frame buffer's
  // address is the runner's to give.
  void display_mode(int& mode, int& width, int& height) const;
  void display_framebuf(int& line_width, int& pixel_format) const;

  // IoFileMgrForUser over the card, with the event log's lines and the renames watched.
  int io_dopen(std::string_view path);
  int io_dclose(int fd);
  int io_open(std::string_view path, int flags, int mode);
  int io_read(int fd, void* data, uint32_t size);
  int io_write(int fd, const void* data, uint32_t size);
  int64_t io_lseek(int fd, int64_t offset, int whence);
  int io_close(int fd);
  int io_rename(std::string_view from, std::string_view to);

  // A watched module function returned. A drawing marks its text's rows as drawn over, for
  // the menu's next repaint.
  void traced(TracedCall call, int arg, int result, std::string_view text);

  // Ends the frame: records what was drawn and returns the frame's events, in order.
  std::vector<Event> end_frame();

  // Counts of module calls, for the figures.
  struct Counters {
    uint64_t dopen = 0, dclose = 0, open = 0, read = 0, write = 0, seek = 0, close = 0, rename = 0,
             ctrl = 0, vblank = 0, delay = 0, draw = 0;
  };
  Counters& counters() { return counters_; }

  // Set when a power loss stopped the module mid-operation.
  bool power_lost() const { return power_lost_; }
  void set_power_lost() { power_lost_ = true; }

 private:
  bool is_log(std::string_view path) const;
  // A file call took this long.
  void spend(uint64_t ns) { now_ns_ += ns; }

  Card& card_;
  Display& display_;
  uint32_t buttons_ = 0;
  uint64_t now_ns_ = 0;
  uint64_t sampled_ns_ = 0;
  MemoryStickTiming memory_stick_;
  int frame_ = 0;
  std::vector<ThreadRecord> threads_;
  bool thread_creation_fails_ = false;
  Counters counters_;
  bool power_lost_ = false;

  std::vector<Event> events_;
  std::optional<size_t> open_switch_;  // index in events_ of the switch being run
  size_t switch_mark_ = 0;             // where this frame's switch, if any, begins
  bool drew_ = false;
  Event::Message drawn_ = Event::Message::kNone;
  std::string drawn_text_;
  bool first_frame_reported_ = false;
  Event::Message shown_ = Event::Message::kNone;
  std::string shown_text_;
  std::map<int, std::string> log_handles_;  // open handles of the event log, with partial lines
};

// Figures that only the emulated processor can measure.
struct MachineStats {
  uint64_t worker_stack_used = 0;  // deepest stack of the worker thread, in bytes
  uint64_t worker_stack_size = 0;
  uint64_t instructions = 0;  // all instructions executed so far
  uint64_t idle_frames = 0;   // frames that drew nothing and ran no switch
  uint64_t idle_instructions = 0;
  uint64_t drawing_frames = 0;  // frames that drew a message and ran no switch
  uint64_t drawing_instructions = 0;
  uint64_t drawn_characters = 0;  // characters drawn in those frames
  uint64_t switches = 0;
  uint64_t switch_instructions = 0;  // frames with a switch, all of their instructions
  uint64_t examined_entries = 0;     // entries examined by the switches' calls
  uint64_t fb_reads = 0;             // 32-bit accesses of the frame buffer by the module
  uint64_t fb_writes = 0;
};

// Runs a module file's code for the simulated handheld.
class ModuleRunner {
 public:
  virtual ~ModuleRunner() = default;

  // The emulated processor's figures; nothing for a module that runs natively.
  virtual std::optional<MachineStats> stats() const { return std::nullopt; }

  // Loads the module, checks its information record and calls module_start on a
  // thread of the loader's with the start argument (a NUL-terminated text). Throws
  // std::runtime_error with a clear message when the file cannot be loaded.
  virtual void load(const std::filesystem::path& file, std::string_view start_argument) = 0;

  // Runs the module's threads until the worker waits for the next vertical blank.
  // Returns false when no thread can run (none was started, or power was lost).
  virtual bool run_frame() = 0;

  // What module_start returned, once load() has called it.
  std::optional<int32_t> start_result() const { return start_result_; }

 protected:
  // Records module_start's result. A negative one fails the load, as the handheld's
  // loader fails it: throws std::runtime_error naming the file and the result.
  void record_start_result(const std::filesystem::path& file, int32_t result);

 private:
  std::optional<int32_t> start_result_;
};

// The module's information record as the loader read it.
struct ModuleInfo {
  uint16_t attribute = 0;
  uint8_t version[2] = {0, 0};
  std::string name;
};

// Checks the fields a loader checks: the attribute, the version and the name that the
// module's record holds (runtime/module_info.h). Throws std::runtime_error naming the
// field that is wrong.
void check_module_info(const uint8_t record[52]);

}  // namespace pathrotator::sim
