// The runners of a module file on a PC, for HandheldOptions::runner.
#pragma once

#include <filesystem>

#include "handheld/handheld.h"

namespace pathrotator::sim {

// The module's shared object, run natively.
RunnerFactory native_runner();

// The module's PRX, on the emulated processor. Making the runner throws
// std::runtime_error when this build has no emulated processor.
RunnerFactory emulated_runner();

// The runner for the kind of file that `module` is: a PRX on the emulated processor, any
// other file natively. Making the runner throws std::runtime_error when there is no such
// file, or it is a PRX and this build cannot run one.
RunnerFactory runner_for(const std::filesystem::path& module);

// Whether `file` starts as a PRX does.
bool is_prx_file(const std::filesystem::path& file);

// Whether this build can run PRX files.
bool can_run_prx();

}  // namespace pathrotator::sim
