// The firmware services inside the module's shared object: each forwards to the
// simulated handheld through the table it binds. The module draws straight into the video
// memory, which on the PC is plain memory.
#include <stddef.h>

#include "host_abi.h"

static const native_host* host;

extern "C" {

__attribute__((visibility("default"))) void pathrotator_native_bind(const native_host* table) {
  host = table;
}

// One thunk per row of psp_services.h: the call goes on to the table, context first.
#define NATIVE_HOST_ARGUMENTS(...) (host->context __VA_OPT__(, ) __VA_ARGS__)
#define FW_SERVICE(library, name, result, parameters, arguments) \
  result name parameters { return host->name NATIVE_HOST_ARGUMENTS arguments; }
#include "psp_services.h"

}  // extern "C"
