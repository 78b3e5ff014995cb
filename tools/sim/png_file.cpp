/*
 * Writes and reads PNG files through libpng's simplified API, and reads a file's dimensions
 * straight from its header. Pixels pass through libpng as packed 8-bit RGB triples, which read_png
 * then repacks into one integer per pixel. Failures of all three functions surface as
 * std::runtime_error with the file's path in front.
 */
#include "png_file.h"

#include <png.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace pathrotator::tools {

void write_rgb_png(const std::filesystem::path& file, int width, int height,
                   const std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // The row stride is width * 3 bytes, without padding, so `rgb` must hold width * height * 3
  // bytes.
  if (!png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), width * 3, nullptr)) {
    const std::string why = image.message;
    png_image_free(&image);
    throw std::runtime_error(file.string() + ": cannot write the screenshot: " + why);
  }
}

std::pair<uint32_t, uint32_t> png_size(const std::filesystem::path& file) {
  // The signature, then the IHDR chunk: its length and type, then width and height.
  constexpr unsigned char kHead[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                     0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  unsigned char head[24] = {};
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // A file shorter than 24 bytes fails the read and is refused like one with a wrong signature.
  if (!in || !std::equal(std::begin(kHead), std::end(kHead), head)) {
    throw std::runtime_error(file.string() + ": not a PNG file");
  }
  // PNG stores integers with the high byte first: bytes 0, 0, 1, 224 give 256 + 224 = 480.
  auto word = [&](int at) {
    return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 | uint32_t{head[at + 2]} << 8 |
           head[at + 3];
  };
  return {word(16), word(20)};
}

sim::Image read_png(const std::filesystem::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) {
    throw std::runtime_error(file.string() + ": not a readable PNG file: " + image.message);
  }
  // Set between the two read calls, this makes libpng convert any colour type to RGB; transparent
  // pixels blend onto the zeroed buffer, that is, onto black.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    const std::string why = image.message;
    png_image_free(&image);
    throw std::runtime_error(file.string() + ": not a readable PNG file: " + why);
  }
  sim::Image out{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  // Widened before multiplying, so that the product is not computed in int.
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (size_t i = 0; i < out.pixels.size(); i++) {
    // Red goes in the low byte and the top byte stays 0: red 255, green 128, blue 0 becomes
    // 0x0080FF.
    out.pixels[i] = rgb[i * 3] | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2] << 16;
  }
  return out;
}

}  // namespace pathrotator::tools
