// Runs the real pathrotator-sim binary, for end-to-end tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pathrotator::testing {

struct ToolRun {
  int status = -1;  // the exit status, -1 when the program did not exit by itself
  std::string out;
  std::string err;
};

// Runs pathrotator-sim with these arguments and collects its output.
ToolRun run_tool(const std::vector<std::string>& args);

// A file's bytes, empty when it cannot be read.
std::string slurp(const std::filesystem::path& file);

}  // namespace pathrotator::testing
