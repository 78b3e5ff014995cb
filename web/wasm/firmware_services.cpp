// The firmware services that the module calls, in the browser's program: one function per
// row of psp_services.h, each going to the loaded runner's member of its name. The
// module's calls of overlay_draw_text are routed through a watcher at link time (--wrap):
// the module draws straight into the video memory, and the menu repaints only the rows
// that a drawing tells of.
#include "fiber_runner.h"
#include "overlay/overlay.h"
#include "psp_firmware.h"

using pathrotator::sim::Firmware;
using pathrotator::web::FiberRunner;

namespace {

Firmware& firmware() { return FiberRunner::loaded().firmware(); }

}  // namespace

extern "C" {

// A thread whose call met a power loss stops there, as on a PC.
#define FW_SERVICE(library, name, result, parameters, arguments) \
  result name parameters {                                       \
    FiberRunner& runner = FiberRunner::loaded();                 \
    const result value = runner.name arguments;                  \
    runner.after_call();                                         \
    return value;                                                \
  }
#include "psp_services.h"

int32_t __real_overlay_draw_text(int32_t x, int32_t y, const char* text);

int32_t __wrap_overlay_draw_text(int32_t x, int32_t y, const char* text) {
  const int32_t result = __real_overlay_draw_text(x, y, text);
  firmware().drew_text(y, result);
  return result;
}

}  // extern "C"
