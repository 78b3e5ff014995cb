// The module information record, read by the firmware's plug-in loader.
#ifndef PATHROTATOR_RUNTIME_MODULE_INFO_H
#define PATHROTATOR_RUNTIME_MODULE_INFO_H

#include <stdint.h>

#define MODULE_INFO_SECTION ".rodata.sceModuleInfo"
// The record's attribute: a module that runs in the system menu, loaded once only. A
// loader that finds a module of the same name loaded with the single-load bit refuses to
// load a second copy, so a plug-in named in two plug-in lists runs once.
#define MODULE_ATTRIBUTE_SYSTEM_MENU 0x0800
#define MODULE_ATTRIBUTE_SINGLE_LOAD 0x0002
#define MODULE_ATTRIBUTE (MODULE_ATTRIBUTE_SYSTEM_MENU | MODULE_ATTRIBUTE_SINGLE_LOAD)
#define MODULE_VERSION_MAJOR 1
#define MODULE_VERSION_MINOR 1
#define MODULE_NAME "Pathrotator"

extern "C" {

// 52 bytes, little-endian. The five address words are set when the module file for the
// handheld is made: the small-data pointer, the export table (empty: start equals end)
// and the import table.
struct module_info_record {
  uint16_t attribute;
  uint8_t version[2];
  char name[28];
  uint32_t gp_value;
  uint32_t exports_start;
  uint32_t exports_end;
  uint32_t imports_start;
  uint32_t imports_end;
};

extern const module_info_record module_info;

// The entry point: starts the worker thread "pathrotator" and returns 0.
int module_start(uint32_t args, void* argp);

// The worker thread: the start delay, the overlay setup and the frame loop. Never returns.
int main_thread(uint32_t args, void* argp);

}  // extern "C"

static_assert(sizeof(module_info_record) == 52, "the loader reads a 52-byte record");

#endif  // PATHROTATOR_RUNTIME_MODULE_INFO_H
