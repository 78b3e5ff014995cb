// Reading and writing PNG files for screenshots and backdrops.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "handheld/display.h"

namespace pathrotator::tools {

// Writes 8-bit RGB triples, row-major. Throws std::runtime_error when it cannot.
void write_rgb_png(const std::filesystem::path& file, int width, int height,
                   const std::vector<uint8_t>& rgb);

// The width and height that a PNG file's header declares, read without decoding anything.
// Throws std::runtime_error when the file is not a PNG.
std::pair<uint32_t, uint32_t> png_size(const std::filesystem::path& file);

// Reads any PNG as an image in the display's layout. Throws std::runtime_error naming
// the file when it cannot.
sim::Image read_png(const std::filesystem::path& file);

}  // namespace pathrotator::tools
