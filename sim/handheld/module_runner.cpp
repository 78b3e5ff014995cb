/*
 * Keeps what module_start returned and turns a negative result into a failed load.
 */
#include "handheld/module_runner.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace pathrotator::sim {

void ModuleRunner::record_start_result(const std::filesystem::path& file, int32_t result) {
  // Stored before the throw, so start_result() still has it after a failed load.
  start_result_ = result;
  if (result < 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(result));
    throw std::runtime_error(file.string() + ": module_start returned " + std::to_string(result) +
                             " (" + code + "), so the loader stops the load, as the handheld does");
  }
}

}  // namespace pathrotator::sim
