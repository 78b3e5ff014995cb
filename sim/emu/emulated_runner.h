// The runner for PRX files: the module's own MIPS code on an emulated processor.
#pragma once

#include <memory>

#include "handheld/firmware.h"

namespace pathrotator::sim {

// A runner that loads a PRX as the firmware's loader does and runs its code on an
// emulated MIPS processor against the simulated firmware.
std::unique_ptr<ModuleRunner> make_emulated_runner(Firmware& firmware);

}  // namespace pathrotator::sim
