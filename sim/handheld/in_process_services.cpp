#include "handheld/in_process_services.h"

#include <cstring>

namespace pathrotator::sim {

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
  *top_addr = firmware_.display().frame_buffer();
  firmware_.display_framebuf(*buffer_width, *pixel_format);
  return 0;
}

}  // namespace pathrotator::sim
