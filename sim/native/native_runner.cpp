#include "native/native_runner.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "handheld/scheduler.h"
#include "native/elf_section.h"

#if defined(__SANITIZE_ADDRESS__)
#define PATHROTATOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PATHROTATOR_ASAN 1
#endif
#endif

#if PATHROTATOR_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace pathrotator::sim {

namespace {

// Host code (the card, the C++ library) runs on a module thread's stack during its
// firmware calls, so each coroutine gets far more than the thread asked for.
constexpr size_t kCoroutineStack = 1024 * 1024;

NativeRunner& runner(void* context) { return *static_cast<NativeRunner*>(context); }

// Switches coroutines. Under AddressSanitizer every switch is announced as a fiber switch,
// so the C library's own swapcontext is called past ASan's, which would print a warning
// into the tools' output; a new stack's shadow is cleared when it is made instead.
int switch_context(ucontext_t* from, const ucontext_t* to) {
#if PATHROTATOR_ASAN
  using Swap = int (*)(ucontext_t*, const ucontext_t*);
  static const Swap libc_swap = [] {
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    void* swap = libc != nullptr ? dlsym(libc, "swapcontext") : nullptr;
    return swap != nullptr ? reinterpret_cast<Swap>(swap) : &::swapcontext;
  }();
  return libc_swap(from, to);
#else
  return swapcontext(from, to);
#endif
}

}  // namespace

struct NativeRunner::Thread {
  std::string name;
  FwThreadEntry entry = nullptr;
  uint32_t arglen = 0;
  void* argp = nullptr;
  ucontext_t context{};
  void* stack = nullptr;
  bool finished = false;
  int result = 0;  // what the entry returned
  bool waiting_vblank = false;
  uint64_t wake_ns = 0;
  void* fake_stack = nullptr;
};

NativeRunner::NativeRunner(Firmware& firmware) : InProcessServices(firmware) {
  host_.context = this;
  // Each row of psp_services.h: the thunk's call goes to the member of its name, and a
  // thread whose call met a power loss stops there.
#define FW_SERVICE(library, name, result, parameters, arguments) \
  host_.name = [] NATIVE_HOST_PARAMETERS parameters -> result {  \
    NativeRunner& self = runner(context);                        \
    const result value = self.name arguments;                    \
    self.after_call();                                           \
    return value;                                                \
  };
#include "psp_services.h"
}

NativeRunner::~NativeRunner() {
  // The threads are abandoned where they wait: the module has nothing to unwind.
  for (auto& thread : threads_) {
    munmap(thread->stack, kCoroutineStack);
  }
  threads_.clear();
  if (handle_ != nullptr) {
    dlclose(handle_);
  }
  if (!copy_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(copy_, ignored);
  }
}

void NativeRunner::load(const std::filesystem::path& file, std::string_view start_argument) {
  // A private copy, so that every load gets fresh module-wide variables.
  static std::atomic<unsigned> serial{0};
  copy_ =
      std::filesystem::temp_directory_path() /
      ("pathrotator-module-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".so");
  std::error_code error;
  std::filesystem::copy_file(file, copy_, std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    copy_.clear();
    throw std::runtime_error(file.string() + ": cannot read the module: " + error.message());
  }
  auto section = find_elf_section(file, ".rodata.sceModuleInfo");
  if (!section || section->size < 52) {
    throw std::runtime_error(file.string() + ": no module information record");
  }
  handle_ = dlopen(copy_.c_str(), RTLD_NOW | RTLD_LOCAL);
  // Loaded, the copy is needed no more: gone now, it is not left behind when the process
  // is interrupted or killed.
  std::filesystem::remove(copy_, error);
  copy_.clear();
  if (handle_ == nullptr) {
    throw std::runtime_error(file.string() + ": " + dlerror());
  }
  link_map* map = nullptr;
  dlinfo(handle_, RTLD_DI_LINKMAP, &map);
  firmware_.check_module(reinterpret_cast<const uint8_t*>(map->l_addr + section->address));

  auto bind = reinterpret_cast<native_bind_fn>(symbol(NATIVE_BIND_SYMBOL));
  auto start = reinterpret_cast<FwThreadEntry>(symbol("module_start"));
  if (bind == nullptr || start == nullptr) {
    throw std::runtime_error(file.string() + ": not a module for the simulated handheld");
  }
  bind(&host_);

  start_argument_ = std::string(start_argument);
  Thread& loader = spawn("loader", start, static_cast<uint32_t>(start_argument_.size() + 1),
                         start_argument_.data());
  resume(loader);
  if (!loader.finished) {
    throw std::runtime_error(file.string() + ": module_start did not return");
  }
  record_start_result(file, loader.result);
}

void* NativeRunner::symbol(const char* name) const {
  return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

NativeRunner::Thread& NativeRunner::spawn(std::string name, FwThreadEntry entry, uint32_t arglen,
                                          void* argp) {
  auto thread = std::make_unique<Thread>();
  thread->name = std::move(name);
  thread->entry = entry;
  thread->arglen = arglen;
  thread->argp = argp;
  thread->stack = mmap(nullptr, kCoroutineStack, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (thread->stack == MAP_FAILED) {
    throw std::runtime_error("no memory for a thread's stack");
  }
#if PATHROTATOR_ASAN
  // The address may have held an abandoned coroutine's stack, poisoned where it stopped.
  __asan_unpoison_memory_region(thread->stack, kCoroutineStack);
#endif
  getcontext(&thread->context);
  thread->context.uc_stack.ss_sp = thread->stack;
  thread->context.uc_stack.ss_size = kCoroutineStack;
  thread->context.uc_link = &scheduler_;
  makecontext(&thread->context, &NativeRunner::trampoline, 0);
  threads_.push_back(std::move(thread));
  return *threads_.back();
}

// The first code on a new coroutine: runs the thread's entry. The runner to use is
// handed over in a thread-local, since makecontext passes only ints.
namespace {
thread_local NativeRunner* starting_runner = nullptr;
}

void NativeRunner::trampoline() {
  NativeRunner& self = *starting_runner;
  Thread& thread = *self.starting_;
#if PATHROTATOR_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &self.scheduler_stack_bottom_,
                                  &self.scheduler_stack_size_);
#endif
  thread.result = thread.entry(thread.arglen, thread.argp);
  thread.finished = true;
#if PATHROTATOR_ASAN
  __sanitizer_start_switch_fiber(nullptr, self.scheduler_stack_bottom_, self.scheduler_stack_size_);
#endif
  // Returning resumes the scheduler through uc_link.
}

void NativeRunner::resume(Thread& thread) {
  Thread* previous = current_;
  current_ = &thread;
  starting_ = &thread;
  starting_runner = this;
#if PATHROTATOR_ASAN
  __sanitizer_start_switch_fiber(&scheduler_fake_stack_, thread.stack, kCoroutineStack);
#endif
  switch_context(&scheduler_, &thread.context);
#if PATHROTATOR_ASAN
  __sanitizer_finish_switch_fiber(scheduler_fake_stack_, nullptr, nullptr);
#endif
  current_ = previous;
}

void NativeRunner::yield() {
  Thread& thread = *current_;
#if PATHROTATOR_ASAN
  __sanitizer_start_switch_fiber(&thread.fake_stack, scheduler_stack_bottom_,
                                 scheduler_stack_size_);
#endif
  switch_context(&thread.context, &scheduler_);
#if PATHROTATOR_ASAN
  __sanitizer_finish_switch_fiber(thread.fake_stack, &scheduler_stack_bottom_,
                                  &scheduler_stack_size_);
#endif
}

void NativeRunner::abandon() {
  current_->finished = true;
  for (;;) {
    yield();
  }
}

void NativeRunner::after_call() {
  if (firmware_.power_lost() && current_ != nullptr) {
    abandon();
  }
}

bool NativeRunner::run_frame() {
  if (firmware_.power_lost()) {
    return false;
  }
  for (auto& thread : threads_) {
    thread->waiting_vblank = false;
  }
  while (Thread* ready = next_thread(threads_, firmware_)) {
    resume(*ready);
    if (firmware_.power_lost()) return false;
  }
  for (auto& thread : threads_) {
    if (!thread->finished) return true;
  }
  return false;
}

std::string NativeRunner::running_thread() const {
  return current_ != nullptr ? current_->name : "";
}

void NativeRunner::spawn_thread(const ThreadRecord& record, uint32_t arglen, void* argp) {
  spawn(record.name, reinterpret_cast<FwThreadEntry>(record.entry), arglen, argp);
}

void NativeRunner::sleep_until(uint64_t wake_ns) {
  current_->wake_ns = wake_ns;
  yield();
}

void NativeRunner::wait_for_vblank() {
  current_->waiting_vblank = true;
  yield();
}

}  // namespace pathrotator::sim
