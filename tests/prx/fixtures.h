// The fixture modules that the cross compiler built from fixtures/, and runs of the
// real pathrotator-prx.
#ifndef PATHROTATOR_TESTS_PRX_FIXTURES_H
#define PATHROTATOR_TESTS_PRX_FIXTURES_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "elf_image.h"
#include "imports.h"

// The fixtures exist only where the build found mipsel-linux-gnu-g++.
#define SKIP_WITHOUT_CROSS_COMPILER()                                       \
  do {                                                                      \
    if (!PRX_HAVE_FIXTURES) {                                               \
      GTEST_SKIP() << "mipsel-linux-gnu-g++ not found: no fixture modules"; \
    }                                                                       \
  } while (0)

// A built fixture file, e.g. "addresses.elf", "stack_chain.ci".
std::filesystem::path fixture_path(const std::string& name);
prx::ElfImage load_fixture(const std::string& name);
std::string fixture_text(const std::string& name);
// The fixtures' import list, fixtures/imports.txt.
std::filesystem::path fixture_import_list();
std::vector<prx::ImportLibrary> fixture_imports();

struct ToolRun {
  int status;
  std::string output;  // stdout and stderr
};

// A parameterized test's name from a text: letters, digits and '_'.
std::string test_name(std::string_view text);

// Runs pathrotator-prx with these arguments.
ToolRun run_tool(const std::vector<std::string>& arguments);

// A fresh directory for a test's outputs, removed afterwards.
class ScratchDir : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dir_;
};

#endif  // PATHROTATOR_TESTS_PRX_FIXTURES_H
