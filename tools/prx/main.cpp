// pathrotator-prx: makes the handheld's module file and checks it.
//
//   pathrotator-prx stubs IMPORT_LIST OUTPUT.S
//   pathrotator-prx make LINKED.elf OUTPUT.prx        (also writes OUTPUT.sym.prx)
//   pathrotator-prx check MODULE.prx --imports IMPORT_LIST [--call-graph FILE.ci ...]
//                         [--root main_thread] [--stack-size BYTES] [--margin N]
//                         [--file-limit BYTES] [--memory-limit BYTES] [--report REPORT.txt]
//
// --stack-size is the worker thread's stack (WORKER_STACK_SIZE) unless given.
// `check` reads MODULE.sym.prx beside MODULE.prx for the sections and symbols that the
// installed file leaves out. Every command exits with 1 and says why on stderr when it
// fails.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "elf_image.h"
#include "imports.h"
#include "layout.h"
#include "opcodes.h"
#include "prx_file.h"
#include "prx_writer.h"
#include "report.h"
#include "runtime/frame_loop.h"
#include "stack.h"

namespace {

std::string text_of(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes = prx::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// The span borrows the string's storage, so the text must live until the bytes have been written.
std::span<const uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The command-line options write straight into these fields, so the initial values here are the
// defaults for options that are not given.
struct CheckOptions {
  std::string prx;
  std::string imports;
  std::vector<std::string> call_graphs;
  std::string report;
  // The 512 bytes are the margin, taken off the stack size before the worst case is compared with
  // it.
  prx::tool::StackBudget budget{"main_thread", WORKER_STACK_SIZE, 512};
  prx::tool::SizeLimits limits;
};

// Both files come from the same bytes in memory. The check command depends on this, as it strips
// the symbol file again and expects exactly the installed one.
void make_module(const std::filesystem::path& elf_file, const std::filesystem::path& output) {
  const std::vector<uint8_t> with_symbols =
      prx::tool::make_prx(prx::ElfImage(prx::read_file(elf_file)));
  prx::write_file(output, prx::installed_form(with_symbols));
  prx::write_file(prx::symbol_file_path(output), with_symbols);
}

std::vector<std::string> opcode_faults(const prx::ElfImage& module) {
  std::vector<std::string> faults;
  for (const prx::OpcodeFinding& f : prx::scan_code(module)) {
    // A function name too long for the buffer is cut off by snprintf, which still ends the line
    // with a NUL.
    char line[200];
    std::snprintf(line, sizeof line,
                  "instruction the processor cannot decode at 0x%08X%s%s: %08X %s", f.address,
                  f.function.empty() ? "" : " in ", f.function.c_str(), f.word, f.mnemonic.c_str());
    faults.push_back(line);
  }
  return faults;
}

// A limit of 0 means no limit, and a size equal to its limit passes: with 4096 allowed, 4096 bytes
// are fine and 4097 give a fault.
std::vector<std::string> size_faults(size_t file_bytes, const prx::tool::SizeFigures& sizes,
                                     const prx::tool::SizeLimits& limits) {
  std::vector<std::string> faults;
  if (limits.file_bytes != 0 && file_bytes > limits.file_bytes) {
    faults.push_back("the file takes " + std::to_string(file_bytes) + " bytes, more than its " +
                     std::to_string(limits.file_bytes));
  }
  if (limits.memory_bytes != 0 && sizes.memory_bytes > limits.memory_bytes) {
    faults.push_back("the loaded segment takes " + std::to_string(sizes.memory_bytes) +
                     " bytes of memory, more than its " + std::to_string(limits.memory_bytes));
  }
  return faults;
}

// The worst-case stack of the budget's root, with a fault for each reason it is unbounded
// and one when it is over the budget.
prx::tool::StackResult stack_of(const CheckOptions& options,
                                const std::vector<prx::ImportLibrary>& imports,
                                std::vector<std::string>& faults) {
  // The graphs of all files are merged before the walk, because a call can lead from one object
  // file into another.
  prx::tool::CallGraph graph;
  for (const std::string& file : options.call_graphs) {
    prx::tool::add_call_graph(graph, text_of(file));
  }
  // The code of imported functions is not in the module, so the names go to the walk as leaves,
  // where it need not look for callees.
  std::set<std::string> leaves;
  for (const prx::ImportLibrary& library : imports) {
    leaves.insert(library.functions.begin(), library.functions.end());
  }
  prx::tool::StackResult stack = prx::tool::worst_case_stack(graph, options.budget.root, leaves);
  for (const std::string& fault : stack.faults) {
    faults.push_back("stack of " + options.budget.root + " is unbounded: " + fault);
  }
  // Relies on run_prx_check having refused a margin as large as the stack, or the unsigned
  // difference would wrap to a huge limit. A stack of 4096 with a margin of 512 leaves 3584 bytes,
  // and using exactly that much still passes.
  const uint32_t limit = options.budget.stack_size - options.budget.margin;
  if (stack.total_bytes > limit) {
    faults.push_back("stack of " + options.budget.root + " needs " +
                     std::to_string(stack.total_bytes) + " bytes, more than its " +
                     std::to_string(limit));
  }
  return stack;
}

// Missing files or unusable options throw and end the command at once. Faults in the module are
// collected instead, so one run shows them together and returns 1.
int run_prx_check(const CheckOptions& options) {
  if (options.budget.margin >= options.budget.stack_size) {
    throw prx::Error("the margin must be less than the stack size");
  }
  const std::filesystem::path symbol_file = prx::symbol_file_path(options.prx);
  const std::vector<uint8_t> installed = prx::read_file(options.prx);
  if (!std::filesystem::exists(symbol_file)) {
    throw prx::Error("no " + symbol_file.string() +
                     " beside it: the checks read the sections and symbols there");
  }
  const prx::ElfImage module(prx::read_file(symbol_file));
  std::vector<std::string> faults;
  // The layout and opcode checks read the symbol file, so their results hold for the installed
  // file only if stripping the one gives the other byte for byte.
  if (prx::installed_form(module.bytes()) != installed) {
    faults.push_back("it is not " + symbol_file.filename().string() +
                     " without its symbols: the two files come from different builds");
  }
  std::vector<prx::ImportLibrary> imports = prx::parse_import_list(text_of(options.imports));
  // The lists are made from left to right, so layout faults come first, then opcodes, then sizes.
  // The size limit applies to the installed file, not to the larger one with symbols.
  for (std::vector<std::string> more :
       {prx::tool::check_layout(module, imports), opcode_faults(module),
        size_faults(installed.size(), prx::tool::size_figures(module), options.limits)}) {
    faults.insert(faults.end(), more.begin(), more.end());
  }
  // Stays empty when no call graph is given. The stack is then not checked, and the report gets a
  // null pointer in its place.
  std::optional<prx::tool::StackResult> stack;
  if (!options.call_graphs.empty()) {
    stack = stack_of(options, imports, faults);
  }

  const prx::tool::ModuleFiles files{std::filesystem::path(options.prx).filename().string(),
                                     installed.size(), symbol_file.filename().string(), module};
  std::string report =
      prx::tool::build_report(files, options.limits, stack ? &*stack : nullptr, options.budget);
  // The figures are printed even when there are faults, as they help to explain a size or stack
  // that is over its limit.
  std::cout << report;
  for (const std::string& fault : faults) {
    std::cerr << options.prx << ": " << fault << "\n";
  }
  if (!faults.empty()) {
    return 1;
  }
  // Reached only without faults, so a failed check leaves a report file from an earlier run as it
  // was.
  if (!options.report.empty()) {
    prx::write_file(options.report, as_bytes(report));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Makes pathrotator.prx for the handheld and checks it"};
  // Exactly one subcommand must be given, which is why the last branch of the dispatch below can
  // take it to be check.
  app.require_subcommand(1);

  // The options keep references to these variables and fill them during parsing, so they must be
  // declared in main and outlive the parse.
  std::string import_list, stub_output;
  CLI::App* stubs = app.add_subcommand("stubs", "Write the import stubs' assembler source");
  stubs->add_option("import-list", import_list, "Libraries and their functions")->required();
  stubs->add_option("output", stub_output, "Assembler source to write")->required();

  std::string elf_input, prx_output;
  CLI::App* make = app.add_subcommand(
      "make", "Turn the linked ELF file (ld -q) into a PRX, and its symbols into a .sym.prx");
  make->add_option("elf", elf_input, "Linked ELF file with its relocations")->required();
  make->add_option("output", prx_output, "PRX file to write")->required();

  CheckOptions check_options;
  CLI::App* check = app.add_subcommand(
      "check", "Check a PRX's layout, instructions, sizes and stack, and print its figures");
  check->add_option("prx", check_options.prx, "PRX file, with its .sym.prx beside it")->required();
  check->add_option("--imports", check_options.imports, "The import list")->required();
  check->add_option("--call-graph", check_options.call_graphs,
                    "The compiler's .ci files of every object in the module");
  check->add_option("--root", check_options.budget.root, "The thread's entry function");
  check->add_option("--stack-size", check_options.budget.stack_size, "The thread's stack size");
  check->add_option("--margin", check_options.budget.margin,
                    "Bytes of the stack kept for the firmware");
  check->add_option("--file-limit", check_options.limits.file_bytes,
                    "The most bytes the PRX file may take");
  check->add_option("--memory-limit", check_options.limits.memory_bytes,
                    "The most bytes its segment may take in memory");
  check->add_option("--report", check_options.report, "Where to write the report");

  // This macro returns from main itself on a bad command line and after printing help, so nothing
  // below runs in those cases.
  CLI11_PARSE(app, argc, argv);
  try {
    if (stubs->parsed()) {
      std::string source = prx::import_stub_source(prx::parse_import_list(text_of(import_list)));
      prx::write_file(stub_output, as_bytes(source));
    } else if (make->parsed()) {
      make_module(elf_input, prx_output);
    } else {
      return run_prx_check(check_options);
    }
  } catch (const prx::Error& e) {
    std::cerr << "pathrotator-prx: " << e.what() << "\n";
    // A failed make removes both outputs, including those of an earlier run, so that no old or
    // half-written pair is left to be taken for the new module. Removing a file that does not
    // exist is no error.
    if (make->parsed()) {
      std::filesystem::remove(prx_output);
      std::filesystem::remove(prx::symbol_file_path(prx_output));
    }
    return 1;
  }
  return 0;
}
