// Where the tools find the module and what they say about a card folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "check/check_report.h"
#include "observer/observer.h"

namespace pathrotator::tools {

// The module file next to this program: the shared object built with it.
std::filesystem::path default_module();

// Why `folder` does not look like a Memory Stick's root (it holds neither PSP/ nor
// seplugins/, in any case), or nothing when it does.
std::optional<std::string> not_a_memory_stick(const std::filesystem::path& folder);

// Throws UsageError unless `folder` is an existing folder and `module` an existing file.
void require_card_and_module(const std::filesystem::path& folder,
                             const std::filesystem::path& module);

// Throws UsageError unless `module` is an existing file.
void require_module(const std::filesystem::path& module);

// The switch list on the card of `reader` as the module reads it: its line pieces, by the
// module's own reader in the shared object that `reader` runs. Throws UsageError when the
// module is no shared object built with this tool, or cannot open the list.
std::vector<check::ModuleEntry> module_list_entries(sim::ObservedHandheld& reader);

}  // namespace pathrotator::tools
