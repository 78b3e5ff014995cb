/*
 * Reads built fixtures and their import list into the types the PRX tests work on, runs the
 * command line tool, and keeps a scratch folder for each test. File reads go through fixture_path
 * or fixture_import_list, so the build's two folder macros are used in one place.
 */
#include "fixtures.h"

#include <sys/wait.h>

#include <cctype>
#include <cstdio>

std::filesystem::path fixture_path(const std::string& name) {
  return std::filesystem::path(PRX_FIXTURES) / name;
}

prx::ElfImage load_fixture(const std::string& name) {
  return prx::ElfImage(prx::read_file(fixture_path(name)));
}

std::string fixture_text(const std::string& name) {
  std::vector<uint8_t> bytes = prx::read_file(fixture_path(name));
  return std::string(bytes.begin(), bytes.end());
}

std::filesystem::path fixture_import_list() {
  return std::filesystem::path(PRX_FIXTURE_SOURCES) / "imports.txt";
}

std::vector<prx::ImportLibrary> fixture_imports() {
  std::vector<uint8_t> bytes = prx::read_file(fixture_import_list());
  return prx::parse_import_list(std::string(bytes.begin(), bytes.end()));
}

std::string test_name(std::string_view text) {
  std::string name;
  for (char c : text) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

ToolRun run_tool(const std::vector<std::string>& arguments) {
  // The command goes through a shell: single quotes keep spaces in an argument intact, so an
  // argument must hold no single quote itself.
  std::string command = std::string("'") + PRX_TOOL + "'";
  for (const std::string& argument : arguments) {
    command += " '" + argument + "'";
  }
  command += " 2>&1";
  ToolRun run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return run;
  }
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    run.output.append(buffer, got);
  }
  int status = pclose(pipe);
  // A tool ended by a signal has no exit code and gives -1, as does a failed popen.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

void ScratchDir::SetUp() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  // Parameterized tests have '/' in their names, which would otherwise become nested folders.
  for (char& c : name) {
    if (c == '/') {
      c = '_';
    }
  }
  dir_ = std::filesystem::temp_directory_path() /
         ("prx_test_" + name + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
}

void ScratchDir::TearDown() { std::filesystem::remove_all(dir_); }
