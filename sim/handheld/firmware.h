// The simulated firmware: what the module's firmware calls do on a PC, over the simulated
// card, controller, display and a virtual clock. Both ways of running the module (its
// shared object, or its PRX on the emulated processor) call these same services; only
// how a thread runs and waits differs, and that is the runner's. The firmware knows no
// module: what a tool wants to know of a run, it learns from a FirmwareWatcher, which is
// told the calls and their results.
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
#include "handheld/module_runner.h"

namespace pathrotator::sim {

// sceKernelCreateThread's result when there is no memory for the thread.
inline constexpr int kThreadNoMemory = static_cast<int>(0x80020190);

// One display refresh at 59.94 frames a second, in nanoseconds.
inline constexpr uint64_t kVblankPeriodNs = 16'683'350;

// The custom firmware that runs the system menu, for what it changes of the services'
// answers (sim/README.md, "The firmwares"). kPlain does what each service promises, as
// PPSSPP does.
enum class FirmwareKind { kArk, kPro, kMe, kPlain };

// The one most owners run, and so what the handheld runs unless told otherwise.
inline constexpr FirmwareKind kDefaultFirmware = FirmwareKind::kArk;

// The names of the choice, as `run`, `check` and the page take them: "ark", "pro", "me",
// "plain".
const char* firmware_name(FirmwareKind kind);
std::optional<FirmwareKind> firmware_named(std::string_view name);
inline constexpr FirmwareKind kFirmwareKinds[] = {FirmwareKind::kArk, FirmwareKind::kPro,
                                                  FirmwareKind::kMe, FirmwareKind::kPlain};

// The ISO folder that ARK's and PRO's sceIoDopen opens in the system menu when `path` is
// under the game folder: "DEVICE/ISO" and the rest of the path after "/PSP/GAME", for a
// path whose part after its device starts with "/PSP/GAME" in any case and not with
// "/PSP/GAME/_DEL_" (that prefix compared as written). Nothing for any other path.
// Whether the folder holds a game (its EBOOT.PBP or PARAM.PBP) is the firmware's to ask.
std::optional<std::string> iso_folder_for(std::string_view path);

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

// Told of the firmware calls whose effects a tool follows, each after it is served, with
// its result. Paths and bytes are the module's.
class FirmwareWatcher {
 public:
  virtual ~FirmwareWatcher() = default;
  // A controller sample was taken: a pass of the module's frame loop begins.
  virtual void sampled() {}
  // sceIoOpen of `path` with `flags` gave `result`: a handle, or a negative reason.
  virtual void opened(std::string_view path, int flags, int result) = 0;
  // sceIoWrite of `size` bytes to the handle `fd` gave `result`: the bytes written, or a
  // negative reason.
  virtual void wrote(int fd, const void* data, size_t size, int result) = 0;
  // sceIoClose was called for the handle `fd`.
  virtual void closed(int fd) = 0;
  // sceIoRename gave `result`: 0, or the card's negative reason.
  virtual void renamed(std::string_view from, std::string_view to, int result) = 0;
};

class Firmware {
 public:
  Firmware(Card& card, Display& display, FirmwareKind kind = kDefaultFirmware);

  FirmwareKind kind() const { return kind_; }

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
  // Of the virtual time since then, the part that only the model's own figures charged,
  // which the emulator's figures (MemoryStickTiming::emulator_figures) leave out.
  uint64_t model_only_since_sample_ns() const { return model_only_ns_ - sampled_model_only_ns_; }

  // What each file call costs in virtual time; the handheld's Memory Stick unless set.
  void set_memory_stick(const MemoryStickTiming& timing) {
    memory_stick_ = timing;
    emulator_ = timing.emulator_figures();
  }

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
  // address is the runner's to give. display_framebuf returns the buffer on show (0 or 1),
  // or -1 while the menu has set none: then the address to give is 0 and the line width 0.
  void display_mode(int& mode, int& width, int& height) const;
  int display_framebuf(int& line_width, int& pixel_format);

  // The loader's check of a module's 52-byte information record, made before module_start:
  // throws std::runtime_error to refuse the module. Set by whoever knows which module may
  // load (the tools' observer); until then every record is taken.
  using ModuleCheck = void (*)(const uint8_t record[52]);
  void set_module_check(ModuleCheck check) { module_check_ = check; }
  void check_module(const uint8_t record[52]) const {
    if (module_check_ != nullptr) module_check_(record);
  }

  // Whom the calls are told to; none at first.
  void set_watcher(FirmwareWatcher* watcher) { watcher_ = watcher; }

  // IoFileMgrForUser over the card. On ARK and PRO, sceIoDopen of a path under the game
  // folder that opens nothing gives a handle of its ISO folder (iso_folder_for) when
  // that opens and the path holds no EBOOT.PBP or PARAM.PBP; sceIoGetstat and
  // sceIoRename pass every path on as it is, on every firmware.
  int io_dopen(std::string_view path);
  int io_dclose(int fd);
  int io_getstat(std::string_view path, FwIoStat* stat);
  int io_open(std::string_view path, int flags, int mode);
  int io_read(int fd, void* data, uint32_t size);
  int io_write(int fd, const void* data, uint32_t size);
  int64_t io_lseek(int fd, int64_t offset, int whence);
  int io_close(int fd);
  int io_rename(std::string_view from, std::string_view to);

  // Counts of module calls, for the figures.
  struct Counters {
    uint64_t dopen = 0, dclose = 0, getstat = 0, open = 0, read = 0, write = 0, seek = 0, close = 0,
             rename = 0, ctrl = 0, vblank = 0, delay = 0;
    uint64_t getstat_folders = 0;  // the stats that found a folder
  };
  Counters& counters() { return counters_; }

  // Set when a power loss stopped the module mid-operation.
  bool power_lost() const { return power_lost_; }
  void set_power_lost() { power_lost_ = true; }

 private:
  // A file call took `ns`, and `emulator_ns` of it with the emulator's figures alone.
  void spend(uint64_t ns, uint64_t emulator_ns) {
    now_ns_ += ns;
    model_only_ns_ += ns - std::min(ns, emulator_ns);
  }

  Card& card_;
  Display& display_;
  FirmwareKind kind_;
  uint32_t buttons_ = 0;
  uint64_t now_ns_ = 0;
  uint64_t sampled_ns_ = 0;
  uint64_t model_only_ns_ = 0;
  uint64_t sampled_model_only_ns_ = 0;
  MemoryStickTiming memory_stick_;
  MemoryStickTiming emulator_ = MemoryStickTiming().emulator_figures();
  int frame_ = 0;
  std::vector<ThreadRecord> threads_;
  bool thread_creation_fails_ = false;
  Counters counters_;
  bool power_lost_ = false;

  FirmwareWatcher* watcher_ = nullptr;
  ModuleCheck module_check_ = nullptr;
};

}  // namespace pathrotator::sim
