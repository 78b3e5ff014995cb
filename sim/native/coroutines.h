// Stacks of their own and the switch between each of them and the scheduler's: the one
// piece of the coroutine runner (coroutine_runner.h) that each platform does its own way.
// On a PC it is swapcontext (ucontext_coroutines.cpp), in the checker page Emscripten's
// fibers (fiber_coroutines.cpp, in the page's program).
#pragma once

#include <cstddef>
#include <memory>

namespace pathrotator::sim {

class Coroutines {
 public:
  // A coroutine's body, entered at its first resume. It must never return: a body that is
  // done yields for good.
  using Body = void (*)(void* argument);

  Coroutines();
  // Frees the stacks: each coroutine is abandoned where it waits.
  ~Coroutines();
  Coroutines(const Coroutines&) = delete;
  Coroutines& operator=(const Coroutines&) = delete;

  // A new coroutine, by number from 0, with a stack that also holds the host's code that
  // runs on it (the card, the C++ library), so far more than a module's thread asks for.
  size_t make(Body body, void* argument);
  // From the scheduler: runs the coroutine until it yields.
  void resume(size_t coroutine);
  // From the coroutine that runs: hands control back to the scheduler.
  void yield(size_t coroutine);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pathrotator::sim
