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

// Module functions whose calls and results the handheld watches.
enum native_traced_call {
  NATIVE_TRACE_PARK = 1,      // park_entry(): result
  NATIVE_TRACE_ACTIVATE = 2,  // activate_entry(arg): result
  NATIVE_TRACE_DRAW = 3,      // overlay_draw_text(x, y, text): y, result
};

struct native_host {
  void* context;
  int (*create_thread)(void* context, const char* name, FwThreadEntry entry, int priority,
                       int stack_size, uint32_t attributes, void* option);
  int (*start_thread)(void* context, int thread, uint32_t arglen, void* argp);
  int (*delay_thread)(void* context, uint32_t microseconds);
  int (*ctrl_peek)(void* context, FwCtrlSample* pad, int count);
  int (*wait_vblank)(void* context);
  int (*display_get_mode)(void* context, int* mode, int* width, int* height);
  int (*display_get_framebuf)(void* context, void** base, int* line_width, int* format, int* sync);
  int (*io_dopen)(void* context, const char* path);
  int (*io_dclose)(void* context, int fd);
  int (*io_open)(void* context, const char* path, int flags, int mode);
  int (*io_read)(void* context, int fd, void* data, uint32_t size);
  int (*io_write)(void* context, int fd, const void* data, uint32_t size);
  int64_t (*io_lseek)(void* context, int fd, int64_t offset, int whence);
  int (*io_close)(void* context, int fd);
  int (*io_rename)(void* context, const char* from, const char* to);
  // After a watched module function returns. `text` is the drawn text for
  // NATIVE_TRACE_DRAW, NULL otherwise.
  void (*traced)(void* context, int call, int arg, int result, const char* text);
};

// Exported by the module's shared object; called once, before module_start.
typedef void (*native_bind_fn)(const native_host* host);
#define NATIVE_BIND_SYMBOL "pathrotator_native_bind"

}  // extern "C"

#endif  // PATHROTATOR_SIM_NATIVE_HOST_ABI_H
