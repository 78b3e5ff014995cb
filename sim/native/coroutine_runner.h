// Runs a module whose code lies in the host's own address space (its shared object on a
// PC, the checker page's WebAssembly program) on the simulated handheld. Each of the
// module's threads is a coroutine on a stack of its own; a thread that sleeps or waits for
// the vertical blank hands control back, so frames are stepped in virtual time, and a
// thread whose firmware call meets a power loss stops there. The runners for each platform
// derive from this one and load the module; the switch between stacks is Coroutines'.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "handheld/firmware.h"
#include "handheld/in_process_services.h"
#include "native/coroutines.h"
#include "psp_firmware.h"

namespace pathrotator::sim {

class CoroutineRunner : public ModuleRunner, public InProcessServices {
 public:
  explicit CoroutineRunner(Firmware& firmware);
  ~CoroutineRunner() override;
  CoroutineRunner(const CoroutineRunner&) = delete;
  CoroutineRunner& operator=(const CoroutineRunner&) = delete;

  bool run_frame() override;

  // Called after each of the module's firmware calls: the thread that made it stops there
  // for good when the call met a power loss.
  void after_call();

 protected:
  // Calls `start` (module_start) on a thread of the loader's with the start argument and
  // records its result. Throws std::runtime_error naming `file` when it does not return,
  // or returns a negative result.
  void start_module(const std::filesystem::path& file, FwThreadEntry start,
                    std::string_view start_argument);

 private:
  struct Thread;
  static void run_thread(void* thread);
  Thread& spawn(std::string name, FwThreadEntry entry, uint32_t arglen, void* argp);
  void resume(Thread& thread);
  void yield();
  [[noreturn]] void abandon();

  // InProcessServices' hooks.
  std::string running_thread() const override;
  void spawn_thread(const ThreadRecord& record, uint32_t arglen, void* argp) override;
  void sleep_until(uint64_t wake_ns) override;
  void wait_for_vblank() override;

  std::string start_argument_;
  std::vector<std::unique_ptr<Thread>> threads_;
  Thread* current_ = nullptr;
  // Last, so that the stacks go first: the threads are abandoned where they wait.
  Coroutines coroutines_;
};

}  // namespace pathrotator::sim
