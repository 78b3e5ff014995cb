// Runs the module on the simulated handheld inside the browser's WebAssembly program,
// where the module's code is linked in: the coroutine runner of a PC (coroutine_runner.h),
// its threads on Emscripten's fibers (fiber_coroutines.cpp).
//
// The module's variables belong to the program: a program loads the module once, as a
// handheld does after power on. Make a new program (a new instance of the WebAssembly
// module) for every check.
#pragma once

#include <filesystem>
#include <string_view>

#include "native/coroutine_runner.h"

namespace pathrotator::sim {

class FiberRunner : public sim::CoroutineRunner {
 public:
  explicit FiberRunner(sim::Firmware& firmware);
  ~FiberRunner() override;

  // `file` is not read: the module is part of the program. Checks the linked-in module
  // information record and runs module_start on a thread of the loader's. Throws
  // std::runtime_error when this program has run the module before.
  void load(const std::filesystem::path& file, std::string_view start_argument) override;

  // The runner whose module is loaded, for the firmware services the module calls.
  // Throws std::logic_error when there is none.
  static FiberRunner& loaded();
};

}  // namespace pathrotator::sim
