// The figures of a built PRX that the build prints: its sizes and its worst-case stack.
#ifndef PATHROTATOR_TOOLS_PRX_REPORT_H
#define PATHROTATOR_TOOLS_PRX_REPORT_H

#include <cstdint>
#include <string>

#include "elf_image.h"
#include "stack.h"

namespace prx {

struct SizeFigures {
  uint32_t code_bytes = 0;  // executable sections
  uint32_t data_bytes = 0;  // other loaded sections with contents
  uint32_t bss_bytes = 0;   // loaded sections without contents
};

SizeFigures size_figures(const ElfImage& prx);

struct StackBudget {
  std::string root;
  uint32_t stack_size;
  // Bytes of the thread's stack kept for what the firmware puts on it.
  uint32_t margin;
};

// The report: file size, code, data and bss, and, when `stack` is given, the worst-case
// stack of the budget's root against its budget, with the path that reaches it.
std::string build_report(const std::string& file_name, const ElfImage& prx,
                         const StackResult* stack, const StackBudget& budget);

}  // namespace prx

#endif  // PATHROTATOR_TOOLS_PRX_REPORT_H
