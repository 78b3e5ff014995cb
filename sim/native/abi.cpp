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

int sceKernelCreateThread(const char* name, FwThreadEntry entry, int init_priority, int stack_size,
                          uint32_t attributes, void* option) {
  return host->create_thread(host->context, name, entry, init_priority, stack_size, attributes,
                             option);
}

int sceKernelStartThread(int thid, uint32_t arglen, void* argp) {
  return host->start_thread(host->context, thid, arglen, argp);
}

int sceKernelDelayThread(uint32_t microseconds) {
  return host->delay_thread(host->context, microseconds);
}

int sceCtrlPeekBufferPositive(FwCtrlSample* pad, int count) {
  return host->ctrl_peek(host->context, pad, count);
}

int sceDisplayWaitVblankStart(void) { return host->wait_vblank(host->context); }

int sceDisplayGetMode(int* mode, int* width, int* height) {
  return host->display_get_mode(host->context, mode, width, height);
}

int sceDisplayGetFrameBuf(void** top_addr, int* buffer_width, int* pixel_format, int* sync) {
  return host->display_get_framebuf(host->context, top_addr, buffer_width, pixel_format, sync);
}

int sceIoDopen(const char* dirname) { return host->io_dopen(host->context, dirname); }

int sceIoDclose(int fd) { return host->io_dclose(host->context, fd); }

int sceIoOpen(const char* file, int flags, int mode) {
  return host->io_open(host->context, file, flags, mode);
}

int sceIoRead(int fd, void* data, uint32_t size) {
  return host->io_read(host->context, fd, data, size);
}

int sceIoWrite(int fd, const void* data, uint32_t size) {
  return host->io_write(host->context, fd, data, size);
}

int64_t sceIoLseek(int fd, int64_t offset, int whence) {
  return host->io_lseek(host->context, fd, offset, whence);
}

int sceIoClose(int fd) { return host->io_close(host->context, fd); }

int sceIoRename(const char* oldname, const char* newname) {
  return host->io_rename(host->context, oldname, newname);
}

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
  host->traced(host->context, NATIVE_TRACE_DRAW, y, result, text);
  return result;
}

}  // extern "C"
