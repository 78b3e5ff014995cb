// The simulated display: 2 MiB of video memory, the mode the firmware reports, the frame
// buffer on show, and the system menu's backdrop that is repainted at every vertical blank.
#pragma once

#include <cstdint>
#include <vector>

namespace pathrotator::sim {

struct DisplaySettings {
  int width = 480;  // reported by sceDisplayGetMode
  int height = 272;
  int line_width = 512;    // reported by sceDisplayGetFrameBuf; 0 means no frame buffer
  int pixel_format = 3;    // 3 is 32 bits per pixel, 8 per channel
  uint32_t fb_offset = 0;  // byte offset of the frame buffer in video memory
};

// An image in the display's pixel layout: bits 0-7 red, 8-15 green, 16-23 blue.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // row-major, width * height
};

class Display {
 public:
  static constexpr uint32_t kVideoMemoryBytes = 2 * 1024 * 1024;
  static constexpr uint32_t kVideoMemoryAddress = 0x04000000;

  explicit Display(DisplaySettings settings = {});

  const DisplaySettings& settings() const { return settings_; }

  // What the menu draws under the overlay. Must be width x height of the settings.
  void set_backdrop(Image backdrop);
  const Image& backdrop() const { return backdrop_; }

  // The menu repaints its backdrop into the frame buffer, as it does at every vertical
  // blank. Its pixels carry 0xff in the top byte, so the overlay's (0x00) can be told apart.
  // Only the rows drawn over since the last repaint are painted again: every row the first
  // time and after a new backdrop, then those that drawn_over named.
  void repaint();
  // The overlay's text cells are this many rows high.
  static constexpr int kTextRows = 8;
  // Something drew into rows `first` to `first` + `rows` - 1 of the frame buffer.
  void drawn_over(int first, int rows);

  std::vector<uint32_t>& video_memory() { return vram_; }
  const std::vector<uint32_t>& video_memory() const { return vram_; }
  uint32_t* frame_buffer() { return vram_.data() + settings_.fb_offset / 4; }
  const uint32_t* frame_buffer() const { return vram_.data() + settings_.fb_offset / 4; }

  // The pixel at (x, y) of the frame buffer, as stored.
  uint32_t pixel(int x, int y) const;

  // The visible screen (width x height) as 8-bit RGB triples, row-major. With no usable
  // frame buffer or another pixel format the screen shows the backdrop.
  std::vector<uint8_t> screen_rgb() const;

 private:
  void paint_backdrop();

  DisplaySettings settings_;
  std::vector<uint32_t> vram_;
  Image backdrop_;
  std::vector<uint32_t> painted_;  // the backdrop as the menu stores it
  // Rows to paint at the next repaint, from `dirty_first_` to before `dirty_end_`.
  int dirty_first_ = 0;
  int dirty_end_ = 0;
};

// The built-in backdrop: a dark blue wave and a row of icons, as a system menu shows.
Image menu_backdrop(int width, int height);

}  // namespace pathrotator::sim
