// The firmware services inside the module's shared object: each forwards to the
// simulated handheld through the table it binds. The module's calls of overlay_draw_text
// are routed through a watcher at link time (--wrap): the module draws straight into the
// video memory, which on the PC is plain memory, and the menu repaints only the rows that
// a drawing tells of.
#include <stddef.h>

#include "host_abi.h"
#include "overlay/overlay.h"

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

int32_t __real_overlay_draw_text(int32_t x, int32_t y, const char* text);

int32_t __wrap_overlay_draw_text(int32_t x, int32_t y, const char* text) {
  int32_t result = __real_overlay_draw_text(x, y, text);
  host->drew_text(host->context, y, result);
  return result;
}

}  // extern "C"
