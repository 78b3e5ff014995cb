/*
 * Builds a quoted shell command, reads its stdout through a pipe and its stderr from a scratch
 * file, since popen carries only one stream.
 */
#include "support/tool_run.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "support/temp_card.h"

namespace pathrotator::testing {

namespace {

std::string quote(const std::string& arg) {
  std::string out = "'";
  // A quote inside the argument closes the string, adds an escaped quote and reopens it: it's
  // becomes 'it'\''s'.
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ToolRun run_tool(const std::vector<std::string>& args) {
  // stderr goes through a file in a folder of its own.
  const TempCard scratch;
  std::string command = quote(PATHROTATOR_SIM_BINARY);
  for (const auto& arg : args) {
    command += ' ';
    command += quote(arg);
  }
  const std::filesystem::path err = scratch.root() / "stderr.txt";
  command += " 2>";
  command += quote(err.string());
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  // The status is still -1 here.
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  // pclose waits for the command to end, so the stderr file is complete when it is read.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = slurp(err);
  return run;
}

}  // namespace pathrotator::testing
