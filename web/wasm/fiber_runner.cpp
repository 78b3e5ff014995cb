#include "fiber_runner.h"

#include <stdexcept>

#include "handheld/scheduler.h"
#include "runtime/module_info.h"

namespace pathrotator::web {

namespace {

// Host code (the card, the C++ library) runs on a module thread's stack during its
// firmware calls, so each fiber gets far more than the thread asked for.
constexpr size_t kFiberStack = 256 * 1024;
// Where Asyncify keeps a stack's calls while its fiber is swapped out.
constexpr size_t kAsyncifyStack = 64 * 1024;

FiberRunner* loaded_runner = nullptr;
bool module_loaded_before = false;

}  // namespace

struct FiberRunner::Thread {
  FiberRunner* runner = nullptr;
  std::string name;
  FwThreadEntry entry = nullptr;
  uint32_t arglen = 0;
  void* argp = nullptr;
  emscripten_fiber_t fiber{};
  std::vector<char> stack;
  std::vector<char> asyncify;
  bool finished = false;
  bool waiting_vblank = false;
  uint64_t wake_ns = 0;
};

FiberRunner::FiberRunner(sim::Firmware& firmware)
    : InProcessServices(firmware), scheduler_asyncify_(kAsyncifyStack) {}

FiberRunner::~FiberRunner() {
  // The threads are abandoned where they wait: the module has nothing to unwind.
  if (loaded_runner == this) loaded_runner = nullptr;
}

FiberRunner& FiberRunner::loaded() {
  if (loaded_runner == nullptr) throw std::logic_error("no module is loaded");
  return *loaded_runner;
}

void FiberRunner::load(const std::filesystem::path&, std::string_view start_argument) {
  if (module_loaded_before) {
    throw std::runtime_error("the module has run in this program before; start a new one");
  }
  module_loaded_before = true;
  firmware().check_module(reinterpret_cast<const uint8_t*>(&module_info));
  loaded_runner = this;
  emscripten_fiber_init_from_current_context(&scheduler_, scheduler_asyncify_.data(),
                                             scheduler_asyncify_.size());
  start_argument_ = std::string(start_argument);
  Thread& loader = spawn("loader", module_start, static_cast<uint32_t>(start_argument_.size() + 1),
                         start_argument_.data());
  resume(loader);
  if (!loader.finished) throw std::runtime_error("module_start did not return");
}

FiberRunner::Thread& FiberRunner::spawn(std::string name, FwThreadEntry entry, uint32_t arglen,
                                        void* argp) {
  auto thread = std::make_unique<Thread>();
  thread->runner = this;
  thread->name = std::move(name);
  thread->entry = entry;
  thread->arglen = arglen;
  thread->argp = argp;
  thread->stack.resize(kFiberStack);
  thread->asyncify.resize(kAsyncifyStack);
  emscripten_fiber_init(&thread->fiber, &FiberRunner::fiber_entry, thread.get(),
                        thread->stack.data(), thread->stack.size(), thread->asyncify.data(),
                        thread->asyncify.size());
  threads_.push_back(std::move(thread));
  return *threads_.back();
}

// The first code on a new fiber: runs the thread's entry, then hands control back for
// good, since a fiber must not return.
void FiberRunner::fiber_entry(void* argument) {
  Thread& thread = *static_cast<Thread*>(argument);
  thread.entry(thread.arglen, thread.argp);
  thread.finished = true;
  for (;;) thread.runner->yield();
}

void FiberRunner::resume(Thread& thread) {
  current_ = &thread;
  emscripten_fiber_swap(&scheduler_, &thread.fiber);
  current_ = nullptr;
}

void FiberRunner::yield() { emscripten_fiber_swap(&current_->fiber, &scheduler_); }

bool FiberRunner::run_frame() {
  if (firmware_.power_lost()) return false;
  for (auto& thread : threads_) thread->waiting_vblank = false;
  while (Thread* ready = sim::next_thread(threads_, firmware_)) {
    resume(*ready);
    if (firmware_.power_lost()) return false;
  }
  for (auto& thread : threads_) {
    if (!thread->finished) return true;
  }
  return false;
}

std::string FiberRunner::running_thread() const {
  return current_ != nullptr ? current_->name : "";
}

void FiberRunner::spawn_thread(const sim::ThreadRecord& record, uint32_t arglen, void* argp) {
  spawn(record.name, reinterpret_cast<FwThreadEntry>(record.entry), arglen, argp);
}

void FiberRunner::sleep_until(uint64_t wake_ns) {
  current_->wake_ns = wake_ns;
  yield();
}

void FiberRunner::wait_for_vblank() {
  current_->waiting_vblank = true;
  yield();
}

}  // namespace pathrotator::web
