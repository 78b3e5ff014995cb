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
#include "native/host_abi.h"

namespace pathrotator::sim {

class NativeRunner : public ModuleRunner {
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

  static int create_thread(void*, const char*, FwThreadEntry, int, int, uint32_t, void*);
  static int start_thread(void*, int, uint32_t, void*);
  static int delay_thread(void*, uint32_t);
  static int ctrl_peek(void*, FwCtrlSample*, int);
  static int wait_vblank(void*);
  static int display_get_mode(void*, int*, int*, int*);
  static int display_get_framebuf(void*, void**, int*, int*, int*);
  static int io_dopen(void*, const char*);
  static int io_dclose(void*, int);
  static int io_open(void*, const char*, int, int);
  static int io_read(void*, int, void*, uint32_t);
  static int io_write(void*, int, const void*, uint32_t);
  static int64_t io_lseek(void*, int, int64_t, int);
  static int io_close(void*, int);
  static int io_rename(void*, const char*, const char*);
  static void traced(void*, int, int, int, const char*);

  Firmware& firmware_;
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
