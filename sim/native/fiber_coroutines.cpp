// The coroutines' switch in the checker page: Emscripten's fibers, each with a stack of its
// own and one where Asyncify keeps the stack's calls while the fiber is swapped out.
#include <emscripten/fiber.h>

#include <vector>

#include "native/coroutines.h"

namespace pathrotator::sim {

namespace {

constexpr size_t kStack = 256 * 1024;
constexpr size_t kAsyncifyStack = 64 * 1024;

}  // namespace

struct Coroutines::Impl {
  struct Coroutine {
    emscripten_fiber_t fiber{};
    std::vector<char> stack = std::vector<char>(kStack);
    std::vector<char> asyncify = std::vector<char>(kAsyncifyStack);
  };

  // The scheduler's context: the one that first resumes a coroutine.
  emscripten_fiber_t scheduler{};
  std::vector<char> scheduler_asyncify = std::vector<char>(kAsyncifyStack);
  bool scheduler_known = false;
  std::vector<std::unique_ptr<Coroutine>> all;
};

Coroutines::Coroutines() : impl_(std::make_unique<Impl>()) {}

Coroutines::~Coroutines() = default;

size_t Coroutines::make(Body body, void* argument) {
  auto coroutine = std::make_unique<Impl::Coroutine>();
  emscripten_fiber_init(&coroutine->fiber, body, argument, coroutine->stack.data(),
                        coroutine->stack.size(), coroutine->asyncify.data(),
                        coroutine->asyncify.size());
  impl_->all.push_back(std::move(coroutine));
  return impl_->all.size() - 1;
}

void Coroutines::resume(size_t number) {
  Impl& impl = *impl_;
  if (!impl.scheduler_known) {
    emscripten_fiber_init_from_current_context(&impl.scheduler, impl.scheduler_asyncify.data(),
                                               impl.scheduler_asyncify.size());
    impl.scheduler_known = true;
  }
  emscripten_fiber_swap(&impl.scheduler, &impl.all.at(number)->fiber);
}

void Coroutines::yield(size_t number) {
  emscripten_fiber_swap(&impl_->all.at(number)->fiber, &impl_->scheduler);
}

}  // namespace pathrotator::sim
