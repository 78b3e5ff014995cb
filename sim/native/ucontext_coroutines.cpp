// The coroutines' switch on a PC: swapcontext, with each stack mapped on its own.
#include <dlfcn.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "native/coroutines.h"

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

constexpr size_t kStack = 1024 * 1024;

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

struct Coroutines::Impl {
  struct Coroutine {
    Impl* impl = nullptr;
    Body body = nullptr;
    void* argument = nullptr;
    ucontext_t context{};
    void* stack = nullptr;
    void* fake_stack = nullptr;
  };

  // The first code on a new stack. The coroutine to run is handed over in a thread-local,
  // since makecontext passes only ints.
  static void trampoline();

  static thread_local Coroutine* starting;

  ucontext_t scheduler{};
  void* scheduler_fake_stack = nullptr;
  const void* scheduler_stack_bottom = nullptr;
  size_t scheduler_stack_size = 0;
  std::vector<std::unique_ptr<Coroutine>> all;
};

thread_local Coroutines::Impl::Coroutine* Coroutines::Impl::starting = nullptr;

void Coroutines::Impl::trampoline() {
  Coroutine& coroutine = *starting;
#if PATHROTATOR_ASAN
  Impl& impl = *coroutine.impl;
  __sanitizer_finish_switch_fiber(nullptr, &impl.scheduler_stack_bottom,
                                  &impl.scheduler_stack_size);
#endif
  coroutine.body(coroutine.argument);
  std::abort();  // a body never returns
}

Coroutines::Coroutines() : impl_(std::make_unique<Impl>()) {}

Coroutines::~Coroutines() {
  for (const auto& coroutine : impl_->all) munmap(coroutine->stack, kStack);
}

size_t Coroutines::make(Body body, void* argument) {
  auto coroutine = std::make_unique<Impl::Coroutine>();
  coroutine->impl = impl_.get();
  coroutine->body = body;
  coroutine->argument = argument;
  coroutine->stack =
      mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (coroutine->stack == MAP_FAILED) {
    throw std::runtime_error("no memory for a thread's stack");
  }
#if PATHROTATOR_ASAN
  // The address may have held an abandoned coroutine's stack, poisoned where it stopped.
  __asan_unpoison_memory_region(coroutine->stack, kStack);
#endif
  getcontext(&coroutine->context);
  coroutine->context.uc_stack.ss_sp = coroutine->stack;
  coroutine->context.uc_stack.ss_size = kStack;
  coroutine->context.uc_link = nullptr;
  makecontext(&coroutine->context, &Impl::trampoline, 0);
  impl_->all.push_back(std::move(coroutine));
  return impl_->all.size() - 1;
}

void Coroutines::resume(size_t number) {
  Impl& impl = *impl_;
  Impl::Coroutine& coroutine = *impl.all.at(number);
  Impl::starting = &coroutine;
#if PATHROTATOR_ASAN
  __sanitizer_start_switch_fiber(&impl.scheduler_fake_stack, coroutine.stack, kStack);
#endif
  switch_context(&impl.scheduler, &coroutine.context);
#if PATHROTATOR_ASAN
  __sanitizer_finish_switch_fiber(impl.scheduler_fake_stack, nullptr, nullptr);
#endif
}

void Coroutines::yield(size_t number) {
  Impl& impl = *impl_;
  Impl::Coroutine& coroutine = *impl.all.at(number);
#if PATHROTATOR_ASAN
  __sanitizer_start_switch_fiber(&coroutine.fake_stack, impl.scheduler_stack_bottom,
                                 impl.scheduler_stack_size);
#endif
  switch_context(&coroutine.context, &impl.scheduler);
#if PATHROTATOR_ASAN
  __sanitizer_finish_switch_fiber(coroutine.fake_stack, &impl.scheduler_stack_bottom,
                                  &impl.scheduler_stack_size);
#endif
}

}  // namespace pathrotator::sim
