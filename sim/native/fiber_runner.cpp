/*
 * Runs the linked-in module once per program and registers its runner, so that loaded() can find
 * it without a context pointer.
 */
#include "fiber_runner.h"

#include <stdexcept>

#include "runtime/module_info.h"

namespace pathrotator::sim {

namespace {

FiberRunner* loaded_runner = nullptr;
bool module_loaded_before = false;

}  // namespace

FiberRunner::FiberRunner(sim::Firmware& firmware) : CoroutineRunner(firmware) {}

FiberRunner::~FiberRunner() {
  if (loaded_runner == this) loaded_runner = nullptr;
}

FiberRunner& FiberRunner::loaded() {
  if (loaded_runner == nullptr) throw std::logic_error("no module is loaded");
  return *loaded_runner;
}

void FiberRunner::load(const std::filesystem::path& file, std::string_view start_argument) {
  if (module_loaded_before) {
    throw std::runtime_error("the module has run in this program before; start a new one");
  }
  // Set before the record is checked, so a load that fails later also uses up the program's one
  // chance.
  module_loaded_before = true;
  firmware().check_module(reinterpret_cast<const uint8_t*>(&module_info));
  // Registered before module_start runs, so that loaded() already answers during it.
  loaded_runner = this;
  start_module(file, module_start, start_argument);
}

}  // namespace pathrotator::sim
