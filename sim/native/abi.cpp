// The firmware services inside the module's shared object: each forwards to the
// simulated handheld through the table it binds. The module's calls of park_entry,
// activate_entry and overlay_draw_text are routed through watchers at link time
// (--wrap), so the handheld sees their results without the module knowing.
#include <stddef.h>

#include "host_abi.h"
#include "overlay/overlay.h"
#include "switching/switch_list.h"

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

int __real_park_entry(void);
int __real_activate_entry(int first);
int32_t __real_overlay_draw_text(int32_t x, int32_t y, const char* text);

int __wrap_park_entry(void) {
  int result = __real_park_entry();
  host->traced(host->context, NATIVE_TRACE_PARK, 0, result, NULL);
  return result;
}

int __wrap_activate_entry(int first) {
  int result = __real_activate_entry(first);
  host->traced(host->context, NATIVE_TRACE_ACTIVATE, first, result, NULL);
  return result;
}

int32_t __wrap_overlay_draw_text(int32_t x, int32_t y, const char* text) {
  int32_t result = __real_overlay_draw_text(x, y, text);
  host->traced(host->context, NATIVE_TRACE_DRAW, 0, result, text);
  return result;
}

}  // extern "C"
