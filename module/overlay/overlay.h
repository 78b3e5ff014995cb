// One line of text drawn straight into the display's frame buffer with an 8x8 font.
#ifndef PATHROTATOR_OVERLAY_OVERLAY_H
#define PATHROTATOR_OVERLAY_OVERLAY_H

#include <stdint.h>

extern "C" {

// 256 glyphs of 8 rows; bit 7 of a row is its leftmost pixel. Only glyphs 0-127 and
// rows 0-6 are ever drawn.
extern const uint8_t overlay_font[256 * 8];

// The display's width, learned by overlay_setup; 0 until then.
extern int32_t overlay_width;
// The frame buffer on show, as the display reported it at the latest overlay_setup or
// overlay_draw_text; 0 until then.
extern int32_t overlay_line_width;
extern int32_t overlay_pixel_format;
extern uint32_t* overlay_fb_base;

// Colours in the display's 32-bit layout, with a transparency in bits 24-31: 0 stores
// the word, and any other value leaves the pixel untouched; there is no blending, so 1
// to 254 draw as 255 does. Only a background of exactly 255 lets the drawing skip the
// background's pixels without visiting them.
extern uint32_t overlay_foreground;
extern uint32_t overlay_background;

// Learns the display's width and the frame buffer on show. Returns 0 when that buffer
// can be drawn into (a line width and the 32-bit format), -1 otherwise.
int32_t overlay_setup(void);

// Asks the display for the frame buffer on show again and draws the text into it, with
// its first cell's top-left pixel at (x, y), at most overlay_width / 8 characters.
// Nothing is clipped. Returns the number of characters drawn, or -1 when that buffer is
// unusable and nothing was drawn.
int32_t overlay_draw_text(int32_t x, int32_t y, const char* text);

}  // extern "C"

#endif  // PATHROTATOR_OVERLAY_OVERLAY_H
