// Draws the overlay's font into a PNG, for checking the glyphs by eye.
//   font_sheet <out.png>              glyphs 0-127, 16 framed cells a line, with the
//                                     undrawn row 7 in dark red
//   font_sheet <out.png> <text>...    each text on a line of its own, as the overlay
//                                     draws it: 8x8 cells side by side, row 7 blank
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "overlay/overlay.h"

namespace {

constexpr int kScale = 4;
constexpr int kCellPixels = 8 * kScale;

struct Rgb {
  uint8_t r, g, b;
};
static_assert(sizeof(Rgb) == 3, "rows are written as packed RGB");

constexpr Rgb kInk{255, 255, 255};
constexpr Rgb kTail{140, 30, 30};
constexpr Rgb kGrid{70, 70, 70};
constexpr Rgb kPaper{0, 0, 0};

struct Image {
  int width;
  int height;
  std::vector<Rgb> pixels;

  Image(int w, int h, Rgb fill) : width(w), height(h), pixels(w * h, fill) {}

  // Draws glyph code with its top-left corner at (left, top); row 7 in tail when given.
  void cell(int left, int top, int code, const Rgb* tail) {
    for (int y = 0; y < kCellPixels; ++y) {
      const int row = y / kScale;
      const uint8_t bits = overlay_font[8 * code + row];
      for (int x = 0; x < kCellPixels; ++x) {
        Rgb colour = kPaper;
        if (bits & (0x80 >> (x / kScale))) {
          colour = row < 7 ? kInk : tail != nullptr ? *tail : kPaper;
        }
        pixels[(top + y) * width + left + x] = colour;
      }
    }
  }
};

Image glyph_sheet() {
  constexpr int kColumns = 16;
  constexpr int kStride = kCellPixels + 1;
  Image image(kColumns * kStride + 1, 128 / kColumns * kStride + 1, kGrid);
  for (int code = 0; code < 128; ++code) {
    image.cell((code % kColumns) * kStride + 1, (code / kColumns) * kStride + 1, code, &kTail);
  }
  return image;
}

Image text_lines(const std::vector<std::string_view>& texts) {
  size_t longest = 0;
  for (std::string_view text : texts) {
    longest = std::max(longest, text.size());
  }
  const int margin = kCellPixels / 2;
  Image image(static_cast<int>(longest) * kCellPixels + 2 * margin,
              static_cast<int>(texts.size()) * kCellPixels + 2 * margin, kPaper);
  for (size_t line = 0; line < texts.size(); ++line) {
    for (size_t i = 0; i < texts[line].size(); ++i) {
      image.cell(margin + static_cast<int>(i) * kCellPixels,
                 margin + static_cast<int>(line) * kCellPixels,
                 static_cast<uint8_t>(texts[line][i]) & 0x7f, nullptr);
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: font_sheet <out.png> [text...]\n");
    return 2;
  }
  const Image image =
      argc == 2 ? glyph_sheet() : text_lines(std::vector<std::string_view>(argv + 2, argv + argc));

  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGB;
  const bool written =
      png_image_write_to_stdio(&png, out, 0, image.pixels.data(), image.width * 3, nullptr);
  std::fclose(out);
  if (!written) {
    std::fprintf(stderr, "%s: %s\n", argv[1], png.message);
    return 1;
  }
  return 0;
}
