/*
 * Checks the overlay's glyph table against a few fixed glyphs and against rules that glyphs 1 to
 * 127 must keep: their columns, their tails, their ink and their differences. A glyph is eight
 * bytes, one per row, starting at overlay_font[8 * code]. The tests of shape look at all eight
 * rows, while those of what a reader can see on the screen take the first seven.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "overlay/overlay.h"

namespace {

using Glyph = std::array<uint8_t, 8>;

// Characters whose tail reaches into row 7, the row that is never drawn.
constexpr std::string_view kDescenders = ",;gpq";

Glyph glyph(int code) {
  Glyph rows;
  for (int r = 0; r < 8; ++r) {
    rows[r] = overlay_font[8 * code + r];
  }
  return rows;
}

// The rows that the overlay draws.
std::array<uint8_t, 7> drawn(int code) {
  std::array<uint8_t, 7> rows;
  for (int r = 0; r < 7; ++r) {
    rows[r] = overlay_font[8 * code + r];
  }
  return rows;
}

std::string describe(int code) {
  if (code > 32 && code < 127) {
    return std::string{'\'', static_cast<char>(code), '\''} + " (" + std::to_string(code) + ")";
  }
  return "glyph " + std::to_string(code);
}

struct FixedGlyph {
  int code;
  Glyph rows;
};

TEST(OverlayFont, FixedGlyphsAreExact) {
  const FixedGlyph cases[] = {
      {'A', {0x20, 0x50, 0x88, 0x88, 0xf8, 0x88, 0x88, 0x00}},
      {'0', {0x70, 0x88, 0x98, 0xa8, 0xc8, 0x88, 0x70, 0x00}},
      {';', {0x00, 0x00, 0x20, 0x00, 0x00, 0x20, 0x20, 0x40}},
      {'g', {0x00, 0x00, 0x68, 0x98, 0x98, 0x68, 0x08, 0x70}},
      {0, {}},
      {' ', {}},
  };
  for (const FixedGlyph& c : cases) {
    EXPECT_EQ(glyph(c.code), c.rows) << describe(c.code);
  }
}

TEST(OverlayFont, DrawnGlyphsKeepToFiveColumnsAndSevenRows) {
  for (int code = 1; code < 128; ++code) {
    const Glyph rows = glyph(code);
    // The mask covers the three rightmost columns. Bit 0x80 is the leftmost pixel, so 0xf8 is the
    // widest row that passes.
    for (int r = 0; r < 8; ++r) {
      EXPECT_EQ(rows[r] & 0x07, 0) << describe(code) << " row " << r;
    }
    const bool descender = kDescenders.find(static_cast<char>(code)) != std::string_view::npos;
    if (descender) {
      EXPECT_NE(rows[7], 0) << describe(code) << " has no tail in row 7";
    } else {
      EXPECT_EQ(rows[7], 0) << describe(code);
    }
  }
}

TEST(OverlayFont, EveryDrawnGlyphButSpaceHasInk) {
  for (int code = 1; code < 128; ++code) {
    if (code == ' ') {
      continue;
    }
    EXPECT_NE(drawn(code), (std::array<uint8_t, 7>{})) << describe(code);
  }
}

// Compares drawn rows only, so two glyphs that differ in row 7 alone fail here. Space takes part
// as the one blank glyph, and b starts at a + 1 to test each pair once.
TEST(OverlayFont, DrawnGlyphsDifferFromOneAnother) {
  for (int a = 1; a < 128; ++a) {
    for (int b = a + 1; b < 128; ++b) {
      EXPECT_NE(drawn(a), drawn(b)) << describe(a) << " looks like " << describe(b);
    }
  }
}

}  // namespace
