/*
 * Carries the module's thread, display and pad calls to the simulated firmware, which keeps the
 * thread records, the call counters and the clock. Running a started thread and making one wait go
 * through the hooks of the derived runner, so a delay or a blank wait returns only when that
 * runner lets the thread go on.
 */
#include "handheld/in_process_services.h"

#include <cstring>

namespace pathrotator::sim {

int InProcessServices::sceKernelCreateThread(const char* name, FwThreadEntry entry,
                                             int init_priority, int stack_size, uint32_t attributes,
                                             void* option) {
  return firmware_.create_thread(running_thread(), name != nullptr ? name : "",
                                 reinterpret_cast<uintptr_t>(entry), init_priority, stack_size,
                                 attributes, reinterpret_cast<uintptr_t>(option));
}

int InProcessServices::sceKernelStartThread(int thid, uint32_t arglen, void* argp) {
  ThreadRecord* record = firmware_.start_thread(thid, arglen, reinterpret_cast<uintptr_t>(argp));
  // The firmware looks the id up first; without a record no thread is spawned.
  if (record == nullptr) return kCardBadHandle;
  spawn_thread(*record, arglen, argp);
  return 0;
}

int InProcessServices::sceKernelDelayThread(uint32_t microseconds) {
  firmware_.counters().delay++;
  // Widened to 64 bits before the multiplication, so that long delays do not wrap: 5,000,000
  // microseconds are 5,000,000,000 ns, more than 32 bits hold.
  sleep_until(firmware_.now_ns() + uint64_t{microseconds} * 1000);
  return 0;
}

int InProcessServices::sceDisplayWaitVblankStart() {
  firmware_.counters().vblank++;
  wait_for_vblank();
  return 0;
}

int InProcessServices::sceCtrlPeekBufferPositive(FwCtrlSample* pad, int count) {
  for (int i = 0; i < count; i++) {
    uint8_t sample[16];
    firmware_.ctrl_sample(sample);
    std::memcpy(&pad[i], sample, sizeof sample);
  }
  return count;
}

int InProcessServices::sceDisplayGetMode(int* mode, int* width, int* height) {
  firmware_.display_mode(*mode, *width, *height);
  return 0;
}

int InProcessServices::sceDisplayGetFrameBuf(void** top_addr, int* buffer_width, int* pixel_format,
                                             int* sync) {
  (void)sync;
  // A negative buffer number gives the caller a null address, still with result 0.
  const int buffer = firmware_.display_framebuf(*buffer_width, *pixel_format);
  *top_addr = buffer < 0 ? nullptr : firmware_.display().frame_buffer(buffer);
  return 0;
}

}  // namespace pathrotator::sim
