// Chooses how a module file runs: a PRX on the emulated processor, a shared object natively.
#include <fstream>
#include <stdexcept>

#include "handheld/handheld.h"
#include "native/native_runner.h"
#include "prx_file.h"
#if PATHROTATOR_HAVE_EMU
#include "emu/emulated_runner.h"
#endif

namespace pathrotator::sim {

namespace {

bool is_prx(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  uint8_t header[prx::prx_magic_size] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  return in && prx::has_prx_magic(header);
}

}  // namespace

bool can_run_prx() { return PATHROTATOR_HAVE_EMU; }

std::unique_ptr<ModuleRunner> make_runner(const std::filesystem::path& module, Firmware& firmware) {
  if (!std::filesystem::is_regular_file(module)) {
    throw std::runtime_error(module.string() + ": no such module file");
  }
  if (is_prx(module)) {
#if PATHROTATOR_HAVE_EMU
    return make_emulated_runner(firmware);
#else
    throw std::runtime_error(module.string() +
                             ": a PRX, and this build has no emulated processor to run it");
#endif
  }
  return std::make_unique<NativeRunner>(firmware);
}

}  // namespace pathrotator::sim
