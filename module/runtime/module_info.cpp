#include "runtime/module_info.h"

__attribute__((section(MODULE_INFO_SECTION), used)) const module_info_record module_info = {
    MODULE_ATTRIBUTE, {MODULE_VERSION_MINOR, MODULE_VERSION_MAJOR}, MODULE_NAME, 0, 0, 0, 0, 0,
};
