#include "report.h"

#include <cstdio>

namespace prx::tool {

SizeFigures size_figures(const ElfImage& prx) {
  SizeFigures figures;
  for (const Section& s : prx.sections()) {
    if (!(s.header.sh_flags & SHF_ALLOC)) {
      continue;
    }
    // Tested before the executable flag, so a section without contents counts as bss whatever its
    // other flags are.
    if (s.header.sh_type == SHT_NOBITS) {
      figures.bss_bytes += s.header.sh_size;
    } else if (s.header.sh_flags & SHF_EXECINSTR) {
      figures.code_bytes += s.header.sh_size;
    } else {
      figures.data_bytes += s.header.sh_size;
    }
  }
  for (const Elf32_Phdr& segment : prx.segments()) {
    if (segment.p_type == PT_LOAD) {
      // Taken from the segment, not summed from the sections, so it includes alignment gaps
      // between them.
      figures.memory_bytes += segment.p_memsz;
    }
  }
  return figures;
}

std::string build_report(const ModuleFiles& files, const SizeLimits& limits,
                         const StackResult* stack, const StackBudget& budget) {
  char line[160];
  std::string out;
  // The buffer is reused for each call, and snprintf keeps at most 159 characters of a line.
  auto add = [&](const char* format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    out += line;
  };
  // The returned string is a temporary that lives until the end of the add() call, which keeps its
  // c_str() valid there.
  auto limit = [](uint32_t bytes) {
    return bytes == 0 ? std::string() : ", at most " + std::to_string(bytes);
  };
  SizeFigures sizes = size_figures(files.with_symbols);
  add("%s: %zu bytes%s\n", files.installed_name.c_str(), files.installed_bytes,
      limit(limits.file_bytes).c_str());
  add("  code  %7u bytes\n", sizes.code_bytes);
  add("  data  %7u bytes\n", sizes.data_bytes);
  add("  bss   %7u bytes\n", sizes.bss_bytes);
  add("  in memory %u bytes%s: the loaded segment\n", sizes.memory_bytes,
      limit(limits.memory_bytes).c_str());
  add("%s: %zu bytes, the same with its symbols for debuggers\n", files.symbols_name.c_str(),
      files.with_symbols.bytes().size());
  if (stack != nullptr) {
    // Unsigned, so the margin must not exceed the stack size. A 4096-byte stack less 1024 leaves
    // 3072.
    const uint32_t stack_limit = budget.stack_size - budget.margin;
    add("  stack of %s, worst case: %u bytes of %u (a %u-byte stack less %u for the firmware)\n",
        budget.root.c_str(), stack->total_bytes, stack_limit, budget.stack_size, budget.margin);
    for (const StackFrame& frame : stack->path) {
      add("    %6u  %s\n", frame.frame_bytes, frame.function.c_str());
    }
    for (const std::string& fault : stack->faults) {
      add("  unbounded: %s\n", fault.c_str());
    }
  }
  return out;
}

}  // namespace prx::tool
