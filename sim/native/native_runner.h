// Runs the module's shared object on the simulated handheld. Each of the module's
// threads is a coroutine on a stack of its own; a thread that sleeps or waits for the
// vertical blank hands control back, so frames are stepped in virtual time.
#pragma once

#include <ucontext.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "handheld/firmware.h"
#include "handheld/in_process_services.h"
#include "native/host_abi.h"

namespace pathrotator::sim {

class NativeRunner : public ModuleRunner, private InProcessServices {
 public:
  explicit NativeRunner(Firmware& firmware);
  ~NativeRunner() override;

  void load(const std::filesystem::path& file, std::string_view start_argument) override;
  bool run_frame() override;

  // A symbol of the loaded module, for tests that call its functions directly.
  void* symbol(const char* name) const;
  template <typename T>
  T* function(const char* name) const {
    return reinterpret_cast<T*>(symbol(name));
  }

 private:
  struct Thread;
  static void trampoline();
  void resume(Thread& thread);
  void yield();
  [[noreturn]] void abandon();
  Thread& spawn(std::string name, FwThreadEntry entry, uint32_t arglen, void* argp);
  void after_call();

  // InProcessServices' hooks.
  std::string running_thread() const override;
  void spawn_thread(const ThreadRecord& record, uint32_t arglen, void* argp) override;
  void sleep_until(uint64_t wake_ns) override;
  void wait_for_vblank() override;

  native_host host_{};
  void* handle_ = nullptr;
  std::filesystem::path copy_;
  std::string start_argument_;
  std::vector<std::unique_ptr<Thread>> threads_;
  Thread* current_ = nullptr;
  Thread* starting_ = nullptr;
  ucontext_t scheduler_{};
  void* scheduler_fake_stack_ = nullptr;
  const void* scheduler_stack_bottom_ = nullptr;
  size_t scheduler_stack_size_ = 0;
};

}  // namespace pathrotator::sim
