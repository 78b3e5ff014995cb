// The firmware services that the module calls, in the browser's program: one function per
// row of psp_services.h, each going to the loaded runner's member of its name. The module
// draws straight into the video memory.
#include "fiber_runner.h"
#include "psp_firmware.h"

using pathrotator::web::FiberRunner;

extern "C" {

#define FW_SERVICE(library, name, result, parameters, arguments) \
  result name parameters { return FiberRunner::loaded().name arguments; }
#include "psp_services.h"

}  // extern "C"
