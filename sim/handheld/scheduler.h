// How the simulated firmware picks the module thread to run next, for both runners.
#pragma once

#include <memory>
#include <vector>

#include "handheld/firmware.h"

namespace pathrotator::sim {

// The first thread that can run now; else the sleeper that wakes first, with the clock
// moved on to its wake time; nullptr when every thread waits for the vertical blank or
// has ended. Thread has `finished`, `waiting_vblank` and `wake_ns`.
template <typename Thread>
Thread* next_thread(const std::vector<std::unique_ptr<Thread>>& threads, Firmware& firmware) {
  Thread* sleeper = nullptr;
  for (const auto& thread : threads) {
    if (thread->finished || thread->waiting_vblank) continue;
    if (thread->wake_ns <= firmware.now_ns()) return thread.get();
    if (sleeper == nullptr || thread->wake_ns < sleeper->wake_ns) sleeper = thread.get();
  }
  if (sleeper != nullptr) firmware.advance_to(sleeper->wake_ns);
  return sleeper;
}

}  // namespace pathrotator::sim
