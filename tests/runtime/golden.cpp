/*
 * Compares a rendered screen with a stored PNG, or replaces that PNG in write mode. The PNG
 * helpers return an error text, or nothing on success, which the comparison folds into its test
 * result. An unreadable file, a different size and a differing pixel all put their reason into one
 * stream and share the ending that saves the actual screen. A match deletes the screen saved by an
 * earlier failure.
 */
#include "runtime/golden.h"

#include <png.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "support/module_fixture.h"

namespace pathrotator::testing {

namespace {

namespace fs = std::filesystem;

// Three bytes per pixel, rows packed without padding, so `pixels` holds width * height * 3 bytes.
struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// libpng's reason for a failure, or nothing when the call succeeded.
std::optional<std::string> write_png(const fs::path& file, const Rgb& image) {
  // libpng needs the structure zeroed and its version set before the first call.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  // The row stride of 0 tells libpng that the rows are packed.
  if (!png_image_write_to_file(&png, file.c_str(), 0, image.pixels.data(), 0, nullptr)) {
    return std::string(png.message);
  }
  return std::nullopt;
}

std::optional<std::string> read_png(const fs::path& file, Rgb& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, file.c_str())) {
    return std::string(png.message);
  }
  // Set between the two read calls: the first fills in the file's own format, and both
  // PNG_IMAGE_SIZE and the conversion follow this field.
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    // The message is an array inside `png`, so it outlives the free.
    return std::string(png.message);
  }
  return std::nullopt;
}

std::string hex_rgb(const uint8_t* p) {
  std::ostringstream out;
  out << "#" << std::hex;
  // The cast makes the byte print as a number rather than a character, and values below 16 get a
  // leading zero: 5, 160, 255 gives #05a0ff.
  for (int i = 0; i < 3; i++) out << (p[i] < 16 ? "0" : "") << static_cast<int>(p[i]);
  return out.str();
}

}  // namespace

::testing::AssertionResult matches_golden(const std::string& name, int width, int height,
                                          const std::vector<uint8_t>& rgb) {
  const fs::path golden = fs::path(PATHROTATOR_GOLDEN_DIR) / (name + ".png");
  // The runs on the native module and on the PRX keep their screens apart.
  const std::string run = test_module().extension() == ".prx" ? ".prx" : "";
  const fs::path actual = fs::path(PATHROTATOR_GOLDEN_ACTUAL_DIR) / (name + run + ".actual.png");
  const Rgb screen{width, height, rgb};

  if (golden_mode() == GoldenMode::kWrite) {
    if (auto failure = write_png(golden, screen)) {
      return ::testing::AssertionFailure() << "cannot write " << golden << ": " << *failure;
    }
    return ::testing::AssertionSuccess() << "rewrote " << golden;
  }

  Rgb expected;
  std::ostringstream why;
  if (auto failure = read_png(golden, expected)) {
    why << "cannot read " << golden << ": " << *failure;
  } else if (expected.width != width || expected.height != height) {
    why << golden << " is " << expected.width << "x" << expected.height << ", the screen " << width
        << "x" << height;
  } else {
    // Equal dimensions were established above, which keeps the index valid in both buffers. At
    // width 480, i = 1446 is pixel 482, reported as (2, 1).
    for (size_t i = 0; i < rgb.size(); i += 3) {
      if (rgb[i] != expected.pixels[i] || rgb[i + 1] != expected.pixels[i + 1] ||
          rgb[i + 2] != expected.pixels[i + 2]) {
        const size_t pixel = i / 3;
        why << "pixel (" << pixel % width << ", " << pixel / width << ") is " << hex_rgb(&rgb[i])
            << ", " << golden << " has " << hex_rgb(&expected.pixels[i]);
        break;
      }
    }
    // An empty stream means that no pixel differed.
    if (why.str().empty()) {
      // The error_code overload does not throw if the removal fails, so a leftover file cannot
      // turn a match into a failure.
      std::error_code ignored;
      fs::remove(actual, ignored);
      return ::testing::AssertionSuccess();
    }
  }
  if (auto failure = write_png(actual, screen)) {
    why << "; cannot write " << actual << ": " << *failure;
  } else {
    why << "; the screen is in " << actual;
  }
  return ::testing::AssertionFailure() << why.str();
}

}  // namespace pathrotator::testing
