// Runs a PRX on an emulated MIPS processor (Unicorn) for the simulated handheld.
//
// The loader places the module in user memory at kModuleBase, relocates it, resolves its
// imports to the emulated firmware by library and NID, patches each stub into
// "jr $ra; syscall N", and calls module_start on a loader thread. Every firmware call
// stops the processor; the call is served against the same Firmware that the native
// runner uses, and the calling thread goes on, sleeps or waits for the vertical blank,
// so frames are stepped in virtual time exactly as natively.
//
// Guest memory: the video memory at 0x04000000 (the display's own pixels), the module,
// and each thread's stack as its own region with 64 KiB of unmapped memory below it.
// Anything else is unmapped. A fault stops the run with std::runtime_error naming what was done,
// the address, the instruction (its word and mnemonic) and the thread.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emu/machine_figures.h"
#include "emu/prx_image.h"
#include "handheld/firmware.h"
#include "runtime/frame_loop.h"

namespace pathrotator::sim {

class PrxRunner : public ModuleRunner {
 public:
  static constexpr uint32_t kModuleBase = 0x08804000;
  // Where a thread's entry returns to: reaching it ends the thread.
  static constexpr uint32_t kThreadExit = 0x08800000;
  // Where a firmware call returns through.
  static constexpr uint32_t kCallReturn = 0x08800010;
  static constexpr uint32_t kLoaderStackSize = 16 * 1024;
  // The most instructions module_start may run before it returns; the module's own takes
  // a few dozen.
  static constexpr uint64_t kStartInstructions = 1'000'000;
  // What an unused stack word holds.
  static constexpr uint32_t kStackPaint = 0xa5a5a5a5;

  explicit PrxRunner(Firmware& firmware);
  ~PrxRunner() override;
  PrxRunner(const PrxRunner&) = delete;
  PrxRunner& operator=(const PrxRunner&) = delete;

  void load(const std::filesystem::path& file, std::string_view start_argument) override;
  bool run_frame() override;
  std::optional<MachineStats> stats() const override;

  // For tests of the processor's faults: places the words at kModuleBase as code and
  // starts a thread of this name there, with a stack of that size; the next run_frame
  // runs it. The thread ends when it returns to $ra.
  void load_words(std::span<const uint32_t> words, std::string thread_name,
                  uint32_t stack_size = WORKER_STACK_SIZE);

  // The address of a function or object of the loaded module.
  std::optional<uint32_t> symbol(std::string_view name) const;

  // For tests of the module's own functions on its machine code: calls the function of
  // this name with one argument on a thread of its own, up to its return, and gives its
  // result ($v0). Throws std::runtime_error without the symbol, or when the function waits.
  int32_t call(std::string_view function, uint32_t argument);
  // The NUL-terminated text that the module's object of this name holds.
  std::string text_of(std::string_view object);

 private:
  struct Region {
    uint32_t address;
    uint32_t size;
    uint8_t* host;
    bool owned;
  };
  struct Thread {
    std::string name;
    uint32_t regs[32] = {};
    uint32_t hi = 0, lo = 0, pc = 0;
    uint32_t stack_low = 0, stack_top = 0;
    bool finished = false;
    int32_t result = 0;  // $v0 when the entry returned
    bool waiting_vblank = false;
    uint64_t wake_ns = 0;
  };
  // Why the processor stopped, besides reaching kThreadExit.
  enum class Stop { kNone, kYield, kAbandon, kFault };
  // A module function watched for the figures that was entered and has not yet returned:
  // park_entry, whose frame is a switch's, or overlay_draw_text.
  struct Pending {
    bool draw;
    uint32_t ra, sp;
  };
  struct Service;
  static const std::vector<Service>& services();

  // The steps of load() after the file is placed: patch the stubs into calls of the
  // emulated firmware, take the symbols (from the .sym.prx beside an installed file,
  // when it is there), find the functions to watch for the figures where there are
  // symbols, and call module_start.
  void bind_imports();
  void read_symbols(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);
  void watch_symbols();
  void start(const std::filesystem::path& file, std::string_view start_argument);

  void open_engine();
  // Replaces each word that the handheld's processor cannot decode with one that the
  // emulated processor refuses too, so that it faults where it runs.
  void refuse_undecodable(uint8_t* code, uint32_t address, uint32_t size);
  uint8_t* map(uint32_t address, uint32_t size, uint32_t perms);
  uint32_t allocate(uint32_t size, uint32_t perms);
  Thread& spawn(std::string name, uint32_t entry, uint32_t stack_size, uint32_t a0, uint32_t a1);
  void resume(Thread& thread);
  void save(Thread& thread, uint32_t pc);
  void restore(const Thread& thread);

  uint8_t* translate(uint32_t address, uint32_t size);
  std::string guest_string(uint32_t address, const char* call, int argument);
  void guest_write(uint32_t address, const void* data, uint32_t size, const char* call,
                   int argument);
  uint32_t reg(int id);
  void set_reg(int id, uint32_t value);
  uint32_t arg(int n);
  void after_io();

  std::string fault_text(const std::string& what, std::optional<uint32_t> pc) const;
  std::string instruction_at(uint32_t pc) const;
  std::optional<uint32_t> find_access(uint32_t address, bool write) const;
  void fault(std::string what, std::optional<uint32_t> pc);
  void fault_from_error(uc_err error);

  static void on_interrupt(uc_engine* uc, uint32_t number, void* self);
  static void on_block(uc_engine* uc, uint64_t address, uint32_t size, void* self);
  static void on_memory(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value,
                        void* self);
  static bool on_invalid(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value,
                         void* self);
  static void on_watched(uc_engine* uc, uint64_t address, uint32_t size, void* self);
  void call_service(uint32_t pc);
  void returned(const Pending& pending);

  // The firmware services, one per row of psp_services.h: each takes its arguments
  // from the registers and guest memory and leaves its result in $v0.
#define FW_SERVICE(library, name, result, parameters, arguments) void name();
#include "psp_services.h"

  Firmware& firmware_;
  std::string file_;
  uc_engine* uc_ = nullptr;
  std::vector<Region> regions_;
  uint32_t next_top_ = 0x0a000000;
  std::optional<emu::PrxImage> image_;
  std::map<uint32_t, uint32_t> undecodable_;  // address: the word the module holds there
  std::vector<std::unique_ptr<Thread>> threads_;
  Thread* current_ = nullptr;
  Thread* worker_ = nullptr;
  uint32_t worker_stack_size_ = 0;

  // The addresses of the functions watched for the figures, when the symbols give them
  // (probes_).
  uint32_t park_ = 0, draw_ = 0, reduce_ = 0;
  bool probes_ = false;
  std::vector<Pending> pending_;

  // Set by the hooks for the runner after the processor stops.
  Stop stop_ = Stop::kNone;
  bool in_call_ = false;  // stopped after a firmware call, in the stub's delay slot
  uint32_t resume_pc_ = 0;
  std::string fault_;
  uint64_t last_block_ = 0;
  uint32_t last_block_size_ = 0;
  uint64_t last_access_ = 0;
  // While not 0: the instruction count at which the running thread is stopped.
  uint64_t instruction_limit_ = 0;
  bool last_access_write_ = false;

  // The counts behind stats().
  emu::MachineFigures figures_;
};

}  // namespace pathrotator::sim
