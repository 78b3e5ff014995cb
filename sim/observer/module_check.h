// The loaders' check that a module file is pathrotator: its information record against
// the module's own (runtime/module_info.h).
#pragma once

#include <cstdint>

namespace pathrotator::sim {

// Checks the fields a loader checks: the attribute, the version and the name of the
// 52-byte record. Throws std::runtime_error naming the field that is wrong.
void check_module_info(const uint8_t record[52]);

}  // namespace pathrotator::sim
