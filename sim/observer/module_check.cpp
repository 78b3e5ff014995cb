/*
 * Compares the record's attribute, version and name, in that order, with the module's own
 * constants, and throws at the first that differs, so an error tells of one field and says nothing
 * of the later ones.
 */
#include "observer/module_check.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/module_info.h"

namespace pathrotator::sim {

namespace {

std::string hex4(unsigned value) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04x", value);
  return hex;
}

}  // namespace

void check_module_info(const uint8_t record[52]) {
  // The attribute is stored low byte first and is put together by hand, so the host's byte order
  // plays no part: bytes 0x34 0x12 give 0x1234.
  const uint16_t attribute = static_cast<uint16_t>(record[0] | record[1] << 8);
  if (attribute != MODULE_ATTRIBUTE) {
    throw std::runtime_error("module information record: attribute is 0x" + hex4(attribute) +
                             ", not 0x" + hex4(MODULE_ATTRIBUTE));
  }
  if (record[2] != MODULE_VERSION_MINOR || record[3] != MODULE_VERSION_MAJOR) {
    throw std::runtime_error("module information record: version is " + std::to_string(record[3]) +
                             "." + std::to_string(record[2]) + ", not " +
                             std::to_string(MODULE_VERSION_MAJOR) + "." +
                             std::to_string(MODULE_VERSION_MINOR));
  }
  const char* name = reinterpret_cast<const char*>(record + 4);
  // The 28 bytes must hold a NUL before string_view looks for one, or its scan would run on past
  // the field.
  if (std::memchr(name, 0, 28) == nullptr || std::string_view(name) != MODULE_NAME) {
    throw std::runtime_error("module information record: the name is not \"" MODULE_NAME "\"");
  }
}

}  // namespace pathrotator::sim
