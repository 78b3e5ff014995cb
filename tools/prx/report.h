// The figures of a built PRX that the build prints: its sizes and its worst-case stack.
#ifndef PATHROTATOR_TOOLS_PRX_REPORT_H
#define PATHROTATOR_TOOLS_PRX_REPORT_H

#include <cstdint>
#include <string>

#include "elf_image.h"
#include "stack.h"

namespace prx::tool {

struct SizeFigures {
  uint32_t code_bytes = 0;    // executable sections
  uint32_t data_bytes = 0;    // other loaded sections with contents
  uint32_t bss_bytes = 0;     // loaded sections without contents
  uint32_t memory_bytes = 0;  // the segment in memory, p_memsz
};

// From a PRX with its section headers.
SizeFigures size_figures(const ElfImage& prx);

struct StackBudget {
  std::string root;
  uint32_t stack_size;
  // Bytes of the thread's stack kept for what the firmware puts on it.
  uint32_t margin;
};

// The most bytes the installed file and its segment in memory may take; 0 for no limit.
struct SizeLimits {
  uint32_t file_bytes = 0;
  uint32_t memory_bytes = 0;
};

// The two files of a module: the one users install and the one with its symbols.
struct ModuleFiles {
  std::string installed_name;
  size_t installed_bytes;
  std::string symbols_name;
  const ElfImage& with_symbols;
};

// The report: the installed file's size, its code, data and bss, its segment in memory,
// each against its limit, the symbol file's size and, when `stack` is given, the
// worst-case stack of the budget's root against its budget, with the path that reaches it.
std::string build_report(const ModuleFiles& files, const SizeLimits& limits,
                         const StackResult* stack, const StackBudget& budget);

}  // namespace prx::tool

#endif  // PATHROTATOR_TOOLS_PRX_REPORT_H
