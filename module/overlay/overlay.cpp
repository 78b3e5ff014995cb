#include "overlay/overlay.h"

#include "psp_firmware.h"

int32_t overlay_width;
int32_t overlay_line_width;
int32_t overlay_pixel_format;
uint32_t* overlay_fb_base;

uint32_t overlay_foreground = 0x00ffffff;
uint32_t overlay_background = 0xff000000;

// Asks the display for the frame buffer on show: its address, line width and pixel
// format. The fourth argument is the address of a word that nothing reads.
static void overlay_read_frame_buffer(int* scratch) {
  sceDisplayGetFrameBuf(reinterpret_cast<void**>(&overlay_fb_base), &overlay_line_width,
                        &overlay_pixel_format, scratch);
}

int32_t overlay_setup(void) {
  int mode_scratch;
  int height;
  sceDisplayGetMode(&mode_scratch, &overlay_width, &height);
  overlay_read_frame_buffer(&mode_scratch);
  if (overlay_line_width == 0) {
    return -1;
  }
  if (overlay_pixel_format != FW_PIXEL_FORMAT_8888) {
    return -1;
  }
  overlay_foreground = 0x00ffffff;
  overlay_background = 0xff000000;
  return 0;
}

// Stores a colour of transparency 0 without reading the pixel; leaves the pixel alone
// for every other transparency, 1 to 254 included: nothing is blended.
static inline void overlay_put_pixel(uint32_t* pixel, uint32_t colour) {
  uint32_t transparency = colour >> 24;
  if (transparency == 0) {
    *pixel = colour;
  }
}

// Draws one row of a cell, left to right: the set bits of `bits` (bit 7 leftmost) in the
// foreground, the clear ones in the background. A transparent background costs nothing,
// so then only the set bits are visited, and a row without one ends at once.
static inline void overlay_draw_row(uint32_t* row, uint32_t bits, int background_shows) {
  if (!background_shows) {
    for (; bits != 0; bits = (bits << 1) & 0xff, row++) {
      if (bits & 0x80) {
        overlay_put_pixel(row, overlay_foreground);
      }
    }
    return;
  }
  for (int32_t k = 0; k < 8; k++) {
    overlay_put_pixel(row + k, (bits >> (7 - k)) & 1 ? overlay_foreground : overlay_background);
  }
}

int32_t overlay_draw_text(int32_t x, int32_t y, const char* text) {
  // The menu may flip between buffers in every frame, or set its first one only after
  // the setup: the text goes into the one on show now.
  int scratch;
  overlay_read_frame_buffer(&scratch);
  if (overlay_line_width == 0 || overlay_pixel_format != FW_PIXEL_FORMAT_8888) {
    return -1;
  }
  const int background_shows = (overlay_background >> 24) != 255;
  int32_t max_chars = overlay_width / 8;
  int32_t i = 0;
  for (; text[i] != '\0' && i < max_chars; i++) {
    const uint8_t* glyph = &overlay_font[(static_cast<uint8_t>(text[i]) & 0x7f) * 8];
    uint32_t* row = overlay_fb_base + y * overlay_line_width + x + 8 * i;
    for (int32_t r = 0; r < 8; r++, row += overlay_line_width) {
      overlay_draw_row(row, r < 7 ? glyph[r] : 0, background_shows);
    }
  }
  return i;
}
