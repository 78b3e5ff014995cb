/*
 * Steps the module's threads one at a time, in virtual time. run_frame resumes the thread that
 * next_thread picks; it runs until a firmware call notes a wake time or a blank wait in its Thread
 * and yields, which returns control to the loop. current_ tells those calls which thread made
 * them, so the waiting hooks work only inside resume.
 */
#include "native/coroutine_runner.h"

#include <stdexcept>

#include "handheld/scheduler.h"

namespace pathrotator::sim {

struct CoroutineRunner::Thread {
  CoroutineRunner* runner = nullptr;
  std::string name;
  FwThreadEntry entry = nullptr;
  uint32_t arglen = 0;
  void* argp = nullptr;
  size_t coroutine = 0;
  bool finished = false;
  int result = 0;  // what the entry returned
  bool waiting_vblank = false;
  uint64_t wake_ns = 0;
};

CoroutineRunner::CoroutineRunner(Firmware& firmware) : InProcessServices(firmware) {}

CoroutineRunner::~CoroutineRunner() = default;

void CoroutineRunner::start_module(const std::filesystem::path& file, FwThreadEntry start,
                                   std::string_view start_argument) {
  // Kept in a member, since the thread gets a pointer into it. The length passed counts the
  // closing NUL: "abc" gives 4.
  start_argument_ = std::string(start_argument);
  Thread& loader = spawn("loader", start, static_cast<uint32_t>(start_argument_.size() + 1),
                         start_argument_.data());
  resume(loader);
  // The loader gets a single resume, so a module_start that sleeps or waits for the blank comes
  // back unfinished and fails the load.
  if (!loader.finished) {
    throw std::runtime_error(file.string() + ": module_start did not return");
  }
  record_start_result(file, loader.result);
}

CoroutineRunner::Thread& CoroutineRunner::spawn(std::string name, FwThreadEntry entry,
                                                uint32_t arglen, void* argp) {
  auto thread = std::make_unique<Thread>();
  thread->runner = this;
  thread->name = std::move(name);
  thread->entry = entry;
  thread->arglen = arglen;
  thread->argp = argp;
  // The coroutine holds the Thread's bare address, which stays valid when threads_ grows: only the
  // owning pointers move.
  thread->coroutine = coroutines_.make(&CoroutineRunner::run_thread, thread.get());
  threads_.push_back(std::move(thread));
  return *threads_.back();
}

// The first code on a new coroutine: runs the thread's entry, then hands control back for
// good, since a coroutine's body never returns.
void CoroutineRunner::run_thread(void* argument) {
  Thread& thread = *static_cast<Thread*>(argument);
  thread.result = thread.entry(thread.arglen, thread.argp);
  thread.finished = true;
  for (;;) thread.runner->yield();
}

void CoroutineRunner::resume(Thread& thread) {
  Thread* previous = current_;
  current_ = &thread;
  coroutines_.resume(thread.coroutine);
  current_ = previous;
}

void CoroutineRunner::yield() { coroutines_.yield(current_->coroutine); }

void CoroutineRunner::abandon() {
  // Marked finished so that next_thread passes over it from now on.
  current_->finished = true;
  for (;;) yield();
}

void CoroutineRunner::after_call() {
  if (firmware_.power_lost() && current_ != nullptr) abandon();
}

bool CoroutineRunner::run_frame() {
  if (firmware_.power_lost()) return false;
  // A new frame releases the blank's waiters; sleepers keep their wake times.
  for (auto& thread : threads_) thread->waiting_vblank = false;
  // A sleeper may run several times in one frame, as next_thread moves the clock on to its wake
  // time.
  while (Thread* ready = next_thread(threads_, firmware_)) {
    resume(*ready);
    if (firmware_.power_lost()) return false;
  }
  for (auto& thread : threads_) {
    if (!thread->finished) return true;
  }
  return false;
}

std::string CoroutineRunner::running_thread() const {
  return current_ != nullptr ? current_->name : "";
}

void CoroutineRunner::spawn_thread(const ThreadRecord& record, uint32_t arglen, void* argp) {
  spawn(record.name, reinterpret_cast<FwThreadEntry>(record.entry), arglen, argp);
}

void CoroutineRunner::sleep_until(uint64_t wake_ns) {
  current_->wake_ns = wake_ns;
  yield();
}

void CoroutineRunner::wait_for_vblank() {
  current_->waiting_vblank = true;
  yield();
}

}  // namespace pathrotator::sim
