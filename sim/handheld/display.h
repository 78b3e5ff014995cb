// The simulated display: 2 MiB of video memory, the mode the firmware reports, the frame
// buffer on show (the first of two, or the second), and the system menu's backdrop that
// the menu repaints into a buffer at every vertical blank.
#pragma once

#include <cstdint>
#include <vector>

namespace pathrotator::sim {

struct DisplaySettings {
  int width = 480;  // reported by sceDisplayGetMode
  int height = 272;
  int line_width = 512;    // reported by sceDisplayGetFrameBuf; 0 means no frame buffer
  int pixel_format = 3;    // 3 is 32 bits per pixel, 8 per channel
  uint32_t fb_offset = 0;  // byte offset of the first frame buffer in video memory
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

  // Frame buffer 0 lies at the settings' offset and buffer 1 right after it, as many bytes on
  // as one buffer holds (line width x height x 4). Buffer 0 is on show at first.
  static constexpr int kBuffers = 2;
  uint32_t buffer_offset(int buffer) const;
  // Whether buffer 1 lies within video memory, as it must for a menu that flips.
  bool second_buffer_fits() const;
  // Puts buffer 0 or 1 on show.
  void show(int buffer) { shown_ = buffer; }
  int shown() const { return shown_; }
  // Whether the menu has set a frame buffer on the display. Until it has, the display
  // reports none: sceDisplayGetFrameBuf gives the address 0 and the line width 0, and
  // the screen shows the backdrop. Set from power on unless the menu says otherwise.
  void set_has_frame_buffer(bool has) { has_frame_buffer_ = has; }
  bool has_frame_buffer() const { return has_frame_buffer_; }

  // The menu repaints its backdrop into a frame buffer, as it does at every vertical blank.
  // Its pixels carry 0xff in the top byte, so the overlay's (0x00) can be told apart.
  // Only the rows that hold a pixel other than the backdrop's are painted again (every row
  // the first time and after a new backdrop): whatever drew there, the screen ends up the
  // same as after a repaint of the whole buffer.
  void repaint(int buffer);
  void repaint() { repaint(shown_); }

  std::vector<uint32_t>& video_memory() { return vram_; }
  const std::vector<uint32_t>& video_memory() const { return vram_; }
  // The buffer on show, or the one named.
  uint32_t* frame_buffer() { return frame_buffer(shown_); }
  const uint32_t* frame_buffer() const { return frame_buffer(shown_); }
  uint32_t* frame_buffer(int buffer) { return vram_.data() + buffer_offset(buffer) / 4; }
  const uint32_t* frame_buffer(int buffer) const {
    return vram_.data() + buffer_offset(buffer) / 4;
  }

  // The pixel at (x, y) of the buffer on show, or of the one named, as stored.
  uint32_t pixel(int x, int y) const { return pixel(shown_, x, y); }
  uint32_t pixel(int buffer, int x, int y) const;

  // The visible screen (width x height), the buffer on show, as 8-bit RGB triples,
  // row-major. With no frame buffer set, none usable or another pixel format the screen
  // shows the backdrop.
  std::vector<uint8_t> screen_rgb() const;

 private:
  void paint_backdrop();

  DisplaySettings settings_;
  std::vector<uint32_t> vram_;
  Image backdrop_;
  std::vector<uint32_t> painted_;  // the backdrop as the menu stores it
  int shown_ = 0;
  bool has_frame_buffer_ = true;
  // Whether each buffer is to be painted whole at its next repaint.
  bool unpainted_[kBuffers] = {true, true};
};

// The built-in backdrop: a dark blue wave and a row of icons, as a system menu shows.
Image menu_backdrop(int width, int height);

}  // namespace pathrotator::sim
