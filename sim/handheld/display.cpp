/*
 * Keeps the handheld's video memory as 32-bit words and the menu backdrop that lies behind a
 * module's drawing. The backdrop is held twice: as given, for the screen when no usable frame
 * buffer is set, and as a painted copy with the top byte set, which repaint() copies into a frame
 * buffer. Setting a backdrop rebuilds the painted copy and marks the buffers unpainted, so the
 * next repaint() of each rewrites its rows without comparing them first.
 */
#include "handheld/display.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace pathrotator::sim {

namespace {

constexpr uint32_t kMenuPixel = 0xff000000;

// Packs red into the lowest byte and leaves the top byte 0. Without the clamp, a sum above 255
// would spill into the next channel.
uint32_t rgb(int r, int g, int b) {
  auto clamp = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  return clamp(r) | clamp(g) << 8 | clamp(b) << 16;
}

}  // namespace

Display::Display(DisplaySettings settings)
    : settings_(settings),
      vram_(kVideoMemoryBytes / 4, 0),
      backdrop_(menu_backdrop(settings.width, settings.height)) {
  paint_backdrop();
}

void Display::paint_backdrop() {
  painted_.resize(backdrop_.pixels.size());
  std::transform(backdrop_.pixels.begin(), backdrop_.pixels.end(), painted_.begin(),
                 [](uint32_t p) { return (p & 0xffffff) | kMenuPixel; });
  for (bool& unpainted : unpainted_) unpainted = true;
}

// Buffers lie back to back from fb_offset: with 512 pixels a line and 272 lines, each takes 512 *
// 272 * 4 = 557056 bytes. A negative line width counts as 0.
uint32_t Display::buffer_offset(int buffer) const {
  const uint32_t bytes = static_cast<uint32_t>(std::max(settings_.line_width, 0)) *
                         static_cast<uint32_t>(settings_.height) * 4;
  return settings_.fb_offset + static_cast<uint32_t>(buffer) * bytes;
}

// The offset of buffer 2 is where buffer 1 ends.
bool Display::second_buffer_fits() const { return buffer_offset(2) <= kVideoMemoryBytes; }

void Display::set_backdrop(Image backdrop) {
  // The pixel loops index the backdrop by the settings' size, so another size is refused before
  // anything changes.
  if (backdrop.width != settings_.width || backdrop.height != settings_.height) {
    throw std::invalid_argument("the backdrop must be " + std::to_string(settings_.width) + "x" +
                                std::to_string(settings_.height) + " pixels, not " +
                                std::to_string(backdrop.width) + "x" +
                                std::to_string(backdrop.height));
  }
  backdrop_ = std::move(backdrop);
  paint_backdrop();
}

void Display::repaint(int buffer) {
  if (settings_.line_width <= 0) {
    return;
  }
  const uint32_t offset = buffer_offset(buffer);
  // Also keeps the subtraction for words_left from wrapping below zero.
  if (offset >= kVideoMemoryBytes) {
    return;
  }
  uint32_t* fb = frame_buffer(buffer);
  const size_t words_left = vram_.size() - offset / 4;
  const size_t columns = static_cast<size_t>(std::min(settings_.width, settings_.line_width));
  // Cleared only once the buffer is known to start inside video memory.
  const bool whole = std::exchange(unpainted_[buffer], false);
  for (int y = 0; y < settings_.height; y++) {
    const size_t row = static_cast<size_t>(y) * settings_.line_width;
    // Rows only move further on, so none after this one would fit either.
    if (row + columns > words_left) {
      break;
    }
    const auto painted = painted_.begin() + static_cast<std::ptrdiff_t>(y) * backdrop_.width;
    // After the first full paint, only rows that differ from the backdrop are written.
    if (whole || !std::equal(painted, painted + static_cast<std::ptrdiff_t>(columns), fb + row)) {
      std::copy_n(painted, columns, fb + row);
    }
  }
}

uint32_t Display::pixel(int buffer, int x, int y) const {
  return frame_buffer(buffer)[static_cast<size_t>(y) * settings_.line_width + x];
}

std::vector<uint8_t> Display::screen_rgb() const {
  std::vector<uint8_t> out(static_cast<size_t>(settings_.width) * settings_.height * 3);
  // Lines shorter than the screen would make pixel() read into the next row, so the backdrop is
  // shown instead.
  const bool usable =
      has_frame_buffer_ && settings_.line_width >= settings_.width && settings_.pixel_format == 3;
  for (int y = 0; y < settings_.height; y++) {
    for (int x = 0; x < settings_.width; x++) {
      const uint32_t p =
          usable ? pixel(x, y) : backdrop_.pixels[static_cast<size_t>(y) * backdrop_.width + x];
      uint8_t* o = &out[(static_cast<size_t>(y) * settings_.width + x) * 3];
      o[0] = p & 0xff;
      o[1] = (p >> 8) & 0xff;
      o[2] = (p >> 16) & 0xff;
    }
  }
  return out;
}

Image menu_backdrop(int width, int height) {
  Image image{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // A deep blue gradient with two soft light waves across it.
      const double fy = static_cast<double>(y) / height;
      const double fx = static_cast<double>(x) / width;
      int r = static_cast<int>(10 + 20 * fy);
      int g = static_cast<int>(30 + 50 * fy);
      int b = static_cast<int>(90 + 90 * fy);
      for (int wave = 0; wave < 2; wave++) {
        const double centre =
            0.55 + 0.08 * std::sin(fx * 6.2831 * (1.0 + wave * 0.5) + wave * 1.7) + wave * 0.1;
        const double d = std::abs(fy - centre);
        // The glow falls from 1 at the wave's centre to 0 at 1/18 of the height away.
        const double glow = std::max(0.0, 1.0 - d * 18.0);
        r += static_cast<int>(60 * glow);
        g += static_cast<int>(80 * glow);
        b += static_cast<int>(70 * glow);
      }
      image.pixels[static_cast<size_t>(y) * width + x] = rgb(r, g, b);
    }
  }
  // The row of menu icons under the message line, the middle one highlighted.
  for (int icon = 0; icon < 6; icon++) {
    const int left = 60 + icon * 64;
    const int top = 90;
    const int size = icon == 2 ? 40 : 32;
    const int shade = icon == 2 ? 235 : 170;
    for (int y = top; y < top + size && y < height; y++) {
      for (int x = left; x < left + size && x < width; x++) {
        const bool border = y == top || x == left || y == top + size - 1 || x == left + size - 1;
        // The fill is a bluish tint of the border's grey: shade 170 gives 56, 85, 127.
        image.pixels[static_cast<size_t>(y) * width + x] =
            border ? rgb(shade, shade, shade) : rgb(shade / 3, shade / 2, shade * 3 / 4);
      }
    }
  }
  return image;
}

}  // namespace pathrotator::sim
