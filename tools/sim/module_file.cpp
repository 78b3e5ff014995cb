/*
 * Finds the module file, turns unusable card and module paths into messages for the user, and
 * reads the switch list through the module's own code. The path checks look at the file system and
 * change nothing. not_a_memory_stick hands its complaint back as text and leaves the decision to
 * the caller, while the require functions throw UsageError.
 */
#include "module_file.h"

#include <algorithm>

#include "native/list_read.h"
#include "native/native_runner.h"
#include "usage_error.h"

namespace pathrotator::tools {

namespace fs = std::filesystem;

fs::path default_module() {
  std::error_code error;
  // The link names the running executable, so the result does not depend on the working directory;
  // if it cannot be read, the module is looked for in the current folder.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return (error ? fs::path(".") : self.parent_path()) / PATHROTATOR_NATIVE_MODULE_NAME;
}

std::optional<std::string> not_a_memory_stick(const fs::path& folder) {
  std::error_code error;
  // A folder that cannot be opened ends the loop at once and gets the same complaint as one
  // without the two folders.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    // Folds ASCII letters only, so "seplugins" and "SEPlugins" both compare as "SEPLUGINS".
    std::ranges::transform(name, name.begin(), [](char c) {
      return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    // One of the two names is enough, but a plain file with that name does not count.
    if ((name == "PSP" || name == "SEPLUGINS") && it->is_directory(error)) return std::nullopt;
  }
  return folder.string() +
         " does not look like a Memory Stick: it holds neither a PSP folder nor a seplugins "
         "folder. Give --ms0 the folder that holds them (a copy of the card's root)";
}

void require_card_and_module(const fs::path& folder, const fs::path& module) {
  if (folder.empty()) throw UsageError("--ms0 DIR is required");
  std::error_code error;
  // Tested before the check below, which would otherwise report an existing file as a missing
  // folder.
  if (fs::exists(folder, error) && !fs::is_directory(folder, error)) {
    throw UsageError(folder.string() +
                     " is a file, not a folder: --ms0 takes the folder that stands for the "
                     "Memory Stick, a copy of the card's root folder (the one that holds PSP "
                     "and seplugins)");
  }
  if (!fs::is_directory(folder, error)) {
    throw UsageError(folder.string() +
                     ": no such folder for the Memory Stick. Give --ms0 a copy of the card's "
                     "root folder");
  }
  require_module(module);
}

void require_module(const fs::path& module) {
  if (!fs::is_regular_file(module)) {
    throw UsageError(module.string() +
                     ": no such module file. Leave out --module to use the one built with this "
                     "program, or give the path of pathrotator.prx");
  }
}

std::vector<check::ModuleEntry> module_list_entries(sim::ObservedHandheld& reader) {
  // Gives null when the reader runs on another kind of runner, which then ends in the same error
  // as a missing symbol.
  auto* runner = dynamic_cast<sim::NativeRunner*>(&reader.runner());
  auto read = runner == nullptr
                  ? nullptr
                  : reinterpret_cast<native_list_read_fn>(runner->symbol(NATIVE_LIST_READ_SYMBOL));
  if (read == nullptr) {
    throw UsageError("the module has no " NATIVE_LIST_READ_SYMBOL
                     ": it is not a shared object built with this tool");
  }
  std::vector<check::ModuleEntry> entries;
  // Captures nothing, so that it converts to a plain function pointer; the vector reaches it
  // through `context` instead.
  const auto seen = [](void* context, const char* line, const char* active, const char* parked) {
    static_cast<std::vector<check::ModuleEntry>*>(context)->push_back({line, active, parked});
  };
  // Only a negative result is a failure: a list without lines gives an empty vector.
  if (read(seen, &entries) < 0) throw UsageError("the module cannot open the switch list");
  return entries;
}

}  // namespace pathrotator::tools
