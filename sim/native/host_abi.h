// The seam between the module's shared object and the simulated handheld that loads it.
//
// Inside the shared object, the firmware services are thunks that call through this
// table; the handheld fills it in before module_start runs. The table is plain C so that
// both sides can include it: the module side is built freestanding.
#ifndef PATHROTATOR_SIM_NATIVE_HOST_ABI_H
#define PATHROTATOR_SIM_NATIVE_HOST_ABI_H

#include <stdint.h>

#include "psp_firmware.h"

extern "C" {

// The firmware services, each with the context first: one member per row of
// psp_services.h.
#define NATIVE_HOST_PARAMETERS(...) (void* context __VA_OPT__(, ) __VA_ARGS__)

struct native_host {
  void* context;
#define FW_SERVICE(library, name, result, parameters, arguments) \
  result(*name) NATIVE_HOST_PARAMETERS parameters;
#include "psp_services.h"
};

// Exported by the module's shared object; called once, before module_start.
typedef void (*native_bind_fn)(const native_host* host);
#define NATIVE_BIND_SYMBOL "pathrotator_native_bind"

}  // extern "C"

#endif  // PATHROTATOR_SIM_NATIVE_HOST_ABI_H
