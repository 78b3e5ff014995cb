// The firmware services that the module calls, in the browser's program: each goes to the
// simulated handheld of the loaded runner. The module's calls of park_entry,
// activate_entry and overlay_draw_text are routed through watchers at link time (--wrap),
// so the handheld sees their results without the module knowing.
#include <cstring>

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

int sceKernelCreateThread(const char* name, FwThreadEntry entry, int init_priority, int stack_size,
                          uint32_t attributes, void* option) {
  return FiberRunner::loaded().create_thread(name, entry, init_priority, stack_size, attributes,
                                             option);
}

int sceKernelStartThread(int thid, uint32_t arglen, void* argp) {
  return FiberRunner::loaded().start_thread(thid, arglen, argp);
}

int sceKernelDelayThread(uint32_t microseconds) {
  FiberRunner::loaded().delay_thread(microseconds);
  return 0;
}

int sceCtrlPeekBufferPositive(FwCtrlSample* pad, int count) {
  for (int i = 0; i < count; i++) {
    uint8_t sample[16];
    firmware().ctrl_sample(sample);
    std::memcpy(&pad[i], sample, sizeof sample);
  }
  return count;
}

int sceDisplayWaitVblankStart(void) {
  FiberRunner::loaded().wait_vblank();
  return 0;
}

int sceDisplayGetMode(int* mode, int* width, int* height) {
  firmware().display_mode(*mode, *width, *height);
  return 0;
}

int sceDisplayGetFrameBuf(void** top_addr, int* buffer_width, int* pixel_format, int* sync) {
  (void)sync;
  *top_addr = firmware().display().frame_buffer();
  firmware().display_framebuf(*buffer_width, *pixel_format);
  return 0;
}

int sceIoDopen(const char* dirname) { return firmware().io_dopen(dirname); }

int sceIoDclose(int fd) { return firmware().io_dclose(fd); }

int sceIoOpen(const char* file, int flags, int mode) {
  return firmware().io_open(file, flags, mode);
}

int sceIoRead(int fd, void* data, uint32_t size) { return firmware().io_read(fd, data, size); }

int sceIoWrite(int fd, const void* data, uint32_t size) {
  return firmware().io_write(fd, data, size);
}

int64_t sceIoLseek(int fd, int64_t offset, int whence) {
  return firmware().io_lseek(fd, offset, whence);
}

int sceIoClose(int fd) { return firmware().io_close(fd); }

int sceIoRename(const char* oldname, const char* newname) {
  return firmware().io_rename(oldname, newname);
}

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
  firmware().traced(TracedCall::kDraw, y, result, text != nullptr ? text : "");
  return result;
}

}  // extern "C"
