// The firmware services that the module calls, in the browser's program: one function per
// row of psp_services.h, each going to the loaded runner's member of its name. The
// module's calls of park_entry, activate_entry and overlay_draw_text are routed through
// watchers at link time (--wrap), so the handheld sees their results without the module
// knowing.
#include "fiber_runner.h"
#include "overlay/overlay.h"
#include "psp_firmware.h"
#include "switching/switch_list.h"

using pathrotator::sim::Firmware;
using pathrotator::sim::TracedCall;
using pathrotator::web::FiberRunner;

namespace {

Firmware& firmware() { return FiberRunner::loaded().firmware(); }

}  // namespace

extern "C" {

#define FW_SERVICE(library, name, result, parameters, arguments) \
  result name parameters { return FiberRunner::loaded().name arguments; }
#include "psp_services.h"

int __real_park_entry(void);
int __real_activate_entry(int first);
int32_t __real_overlay_draw_text(int32_t x, int32_t y, const char* text);

int __wrap_park_entry(void) {
  const int result = __real_park_entry();
  firmware().traced(TracedCall::kPark, 0, result, "");
  return result;
}

int __wrap_activate_entry(int first) {
  const int result = __real_activate_entry(first);
  firmware().traced(TracedCall::kActivate, first, result, "");
  return result;
}

int32_t __wrap_overlay_draw_text(int32_t x, int32_t y, const char* text) {
  const int32_t result = __real_overlay_draw_text(x, y, text);
  firmware().traced(TracedCall::kDraw, 0, result, text != nullptr ? text : "");
  return result;
}

}  // extern "C"
