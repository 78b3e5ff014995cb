#include "report.h"

#include <cstdio>

namespace prx {

SizeFigures size_figures(const ElfImage& prx) {
  SizeFigures figures;
  for (const Section& s : prx.sections()) {
    if (!(s.header.sh_flags & SHF_ALLOC)) {
      continue;
    }
    if (s.header.sh_type == SHT_NOBITS) {
      figures.bss_bytes += s.header.sh_size;
    } else if (s.header.sh_flags & SHF_EXECINSTR) {
      figures.code_bytes += s.header.sh_size;
    } else {
      figures.data_bytes += s.header.sh_size;
    }
  }
  return figures;
}

std::string build_report(const std::string& file_name, const ElfImage& prx,
                         const StackResult* stack, const StackBudget& budget) {
  char line[160];
  std::string out;
  auto add = [&](const char* format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    out += line;
  };
  SizeFigures sizes = size_figures(prx);
  add("%s: %zu bytes\n", file_name.c_str(), prx.bytes().size());
  add("  code  %7u bytes\n", sizes.code_bytes);
  add("  data  %7u bytes\n", sizes.data_bytes);
  add("  bss   %7u bytes\n", sizes.bss_bytes);
  if (stack != nullptr) {
    const uint32_t limit = budget.stack_size - budget.margin;
    add("  stack of %s, worst case: %u bytes of %u (a %u-byte stack less %u for the firmware)\n",
        budget.root.c_str(), stack->total_bytes, limit, budget.stack_size, budget.margin);
    for (const StackFrame& frame : stack->path) {
      add("    %6u  %s\n", frame.frame_bytes, frame.function.c_str());
    }
    for (const std::string& fault : stack->faults) {
      add("  unbounded: %s\n", fault.c_str());
    }
  }
  return out;
}

}  // namespace prx
