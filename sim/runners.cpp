/*
 * Chooses how to run a module file from its first bytes and wraps the choice in a factory that
 * makes the runner for a given firmware. Getting a factory checks nothing: the file, its kind and
 * the build are looked at when the factory is called, so that is where the exceptions come from.
 */
#include "runners.h"

#include <fstream>
#include <stdexcept>

#include "native/native_runner.h"
#include "prx_file.h"
#if PATHROTATOR_HAVE_EMU
#include "emu/emulated_runner.h"
#endif

namespace pathrotator::sim {

bool is_prx_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  uint8_t header[prx::prx_magic_size] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  // A file that is missing or shorter than the header fails the read, so it counts as no PRX.
  return in && prx::has_prx_magic(header);
}

bool can_run_prx() { return PATHROTATOR_HAVE_EMU; }

RunnerFactory native_runner() {
  return [](Firmware& firmware) { return std::make_unique<NativeRunner>(firmware); };
}

RunnerFactory emulated_runner() {
  return [](Firmware& firmware) -> std::unique_ptr<ModuleRunner> {
#if PATHROTATOR_HAVE_EMU
    return make_emulated_runner(firmware);
#else
    (void)firmware;
    throw std::runtime_error("this build has no emulated processor to run a PRX");
#endif
  };
}

RunnerFactory runner_for(const std::filesystem::path& module) {
  return [module](Firmware& firmware) {
    if (!std::filesystem::is_regular_file(module)) {
      throw std::runtime_error(module.string() + ": no such module file");
    }
    if (!is_prx_file(module)) {
      return native_runner()(firmware);
    }
    if (!can_run_prx()) {
      throw std::runtime_error(module.string() +
                               ": a PRX, and this build has no emulated processor to run it");
    }
    return emulated_runner()(firmware);
  };
}

}  // namespace pathrotator::sim
