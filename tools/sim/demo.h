// `pathrotator-sim demo`: a sample Memory Stick, three chord presses and their screens.
#pragma once

#include <filesystem>
#include <iosfwd>

namespace pathrotator::tools {

// Makes the sample card in a fresh temporary folder, runs the module on it and writes the
// screenshots beside it. Returns the exit status.
int run_demo(const std::filesystem::path& module, std::ostream& out);

}  // namespace pathrotator::tools
