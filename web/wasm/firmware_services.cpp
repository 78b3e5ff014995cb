// The firmware services that the module calls, in the browser's program: one function per
// row of psp_services.h, each going to the loaded runner's member of its name. The module
// draws straight into the video memory.
#include "native/fiber_runner.h"
#include "psp_firmware.h"

using pathrotator::sim::FiberRunner;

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

}  // extern "C"
