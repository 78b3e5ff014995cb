// Runs the module on the simulated handheld inside the browser's WebAssembly program,
// where the module's code is linked in. Each of the module's threads is an Emscripten
// fiber on a stack of its own; a thread that sleeps or waits for the vertical blank swaps
// back to the scheduler, so frames are stepped in virtual time, as the shared object's
// coroutines are on a PC.
//
// The module's variables belong to the program: a program loads the module once, as a
// handheld does after power on. Make a new program (a new instance of the WebAssembly
// module) for every check.
#pragma once

#include <emscripten/fiber.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "handheld/firmware.h"
#include "handheld/in_process_services.h"
#include "psp_firmware.h"

namespace pathrotator::web {

class FiberRunner : public sim::ModuleRunner, public sim::InProcessServices {
 public:
  explicit FiberRunner(sim::Firmware& firmware);
  ~FiberRunner() override;
  FiberRunner(const FiberRunner&) = delete;
  FiberRunner& operator=(const FiberRunner&) = delete;

  // `file` is not read: the module is part of the program. Checks the linked-in module
  // information record and runs module_start on a thread of the loader's. Throws
  // std::runtime_error when this program has run the module before.
  void load(const std::filesystem::path& file, std::string_view start_argument) override;
  bool run_frame() override;

  // The runner whose module is loaded, for the firmware services the module calls.
  // Throws std::logic_error when there is none.
  static FiberRunner& loaded();

 private:
  struct Thread;
  // InProcessServices' hooks.
  std::string running_thread() const override;
  void spawn_thread(const sim::ThreadRecord& record, uint32_t arglen, void* argp) override;
  void sleep_until(uint64_t wake_ns) override;
  void wait_for_vblank() override;

  static void fiber_entry(void* thread);
  Thread& spawn(std::string name, FwThreadEntry entry, uint32_t arglen, void* argp);
  void resume(Thread& thread);
  void yield();

  std::vector<std::unique_ptr<Thread>> threads_;
  Thread* current_ = nullptr;
  emscripten_fiber_t scheduler_{};
  std::vector<char> scheduler_asyncify_;
  std::string start_argument_;
};

}  // namespace pathrotator::web
