// overlay_setup and overlay_draw_text, pixel by pixel: set bits of a glyph store opaque
// white, clear bits and row 7 leave the frame buffer as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/module_fixture.h"

namespace pathrotator::testing {
namespace {

using Art = std::vector<std::string>;  // 8 rows of a cell: '#' white, '.' as it was

constexpr uint32_t kWhite = 0x00ffffff;

const Art kBlank = {"........", "........", "........", "........",
                    "........", "........", "........", "........"};
const Art kA = {"..#.....", ".#.#....", "#...#...", "#...#...",
                "#####...", "#...#...", "#...#...", "........"};
// Glyph 10: the box of a control code with its bits 01010 down the middle.
const Art kLineFeed = {"#####...", "#...#...", "#.#.#...", "#...#...",
                       "#.#.#...", "#...#...", "#####...", "........"};
// The tail in row 7 is not drawn.
const Art kSemicolon = {"........", "........", "..#.....", "........",
                        "........", "..#.....", "..#.....", "........"};
// Nor the last row of the descender.
const Art kG = {"........", "........", ".##.#...", "#..##...",
                "#..##...", ".##.#...", "....#...", "........"};

class Overlay : public ModuleTest {
 protected:
  void SetUp() override {
    if (test_module().extension() == ".prx") {
      GTEST_SKIP() << "calls the module's functions directly, which only the native module "
                      "allows";
    }
  }

  // Loads the module on a display with these settings and keeps the video memory as the
  // menu painted it.
  void load(sim::DisplaySettings settings = {}) {
    make(settings);
    load_only();
    before = handheld().display().video_memory();
  }

  int32_t setup() { return function<int32_t()>("overlay_setup")(); }
  int32_t draw(int32_t x, int32_t y, const std::string& text) {
    return function<int32_t(int32_t, int32_t, const char*)>("overlay_draw_text")(x, y,
                                                                                 text.c_str());
  }

  // The cell with its top-left pixel at (x, y) of frame buffer `buffer`; '?' for a pixel
  // that is neither.
  Art cell(int x, int y, int buffer = 0) const {
    const sim::Display& display = handheld_->display();
    const int line = display.settings().line_width;
    const uint32_t* old = before.data() + display.buffer_offset(buffer) / 4;
    Art art(8, std::string(8, '?'));
    for (int r = 0; r < 8; r++) {
      for (int k = 0; k < 8; k++) {
        const uint32_t now = display.pixel(buffer, x + k, y + r);
        if (now == old[(y + r) * line + x + k]) {
          art[r][k] = '.';
        } else if (now == kWhite) {
          art[r][k] = '#';
        }
      }
    }
    return art;
  }

  // Whether video memory outside the cells of `count` characters at (x, y) of frame buffer
  // `buffer` is as it was.
  ::testing::AssertionResult unchanged_outside(int x, int y, int count, int buffer = 0) const {
    const sim::Display& display = handheld_->display();
    const int line = display.settings().line_width;
    const size_t base = display.buffer_offset(buffer) / 4;
    const std::vector<uint32_t>& now = display.video_memory();
    for (size_t i = 0; i < now.size(); i++) {
      const long offset = static_cast<long>(i) - static_cast<long>(base);
      const long row = offset >= 0 ? offset / line : -1;
      const long column = offset >= 0 ? offset % line : -1;
      const bool in_cells = row >= y && row < y + 8 && column >= x && column < x + 8 * count;
      if (!in_cells && now[i] != before[i]) {
        return ::testing::AssertionFailure()
               << "word " << i << " (row " << row << ", column " << column << ") changed from 0x"
               << std::hex << before[i] << " to 0x" << now[i];
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::vector<uint32_t> before;
};

// Before setup the overlay knows no display width, so a drawing draws no character; it
// still asks for the buffer on show, and finding none it returns -1.
TEST_F(Overlay, DrawingBeforeSetupDrawsNothing) {
  load();
  EXPECT_EQ(draw(10, 10, "A"), 0);
  EXPECT_EQ(handheld().display().video_memory(), before);
  handheld().display().set_has_frame_buffer(false);
  EXPECT_EQ(draw(10, 10, "A"), -1);
  EXPECT_EQ(handheld().display().video_memory(), before);
}

struct Unusable {
  const char* name;
  sim::DisplaySettings settings;
};

// A display whose buffer cannot be drawn into fails the setup and every drawing.
TEST_F(Overlay, UnusableFrameBufferFailsSetupAndEveryDrawing) {
  const Unusable cases[] = {
      {"no frame buffer", {.line_width = 0}},
      {"16-bit pixels", {.pixel_format = 0}},
      {"another 16-bit format", {.pixel_format = 2}},
      {"an unknown format", {.pixel_format = 4}},
  };
  for (const Unusable& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.settings);
    EXPECT_EQ(setup(), -1);
    EXPECT_EQ(draw(10, 10, "A"), -1);
    EXPECT_EQ(draw(0, 0, ""), -1);
    EXPECT_EQ(handheld().display().video_memory(), before);
  }
}

TEST_F(Overlay, EmptyTextDrawsNothing) {
  load();
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(draw(10, 10, ""), 0);
  EXPECT_EQ(handheld().display().video_memory(), before);
}

struct Drawn {
  const char* name;
  std::string text;
  std::vector<Art> cells;
};

TEST_F(Overlay, GlyphsAreDrawnCellByCell) {
  const Drawn cases[] = {
      {"a capital", "A", {kA}},
      {"a code above 127 as its glyph below", "\xc1", {kA}},
      {"a line feed as glyph 10 in the same line", "A\nA", {kA, kLineFeed, kA}},
      {"a semicolon without its tail", ";", {kSemicolon}},
      {"a g without the end of its descender", "g", {kG}},
      {"a space", " ", {kBlank}},
      {"neighbours without a gap", "gA;", {kG, kA, kSemicolon}},
  };
  for (const Drawn& c : cases) {
    SCOPED_TRACE(c.name);
    load();
    ASSERT_EQ(setup(), 0);
    EXPECT_EQ(draw(10, 10, c.text), static_cast<int32_t>(c.cells.size()));
    for (size_t i = 0; i < c.cells.size(); i++) {
      EXPECT_EQ(cell(10 + 8 * static_cast<int>(i), 10), c.cells[i]) << "cell " << i;
    }
    EXPECT_TRUE(unchanged_outside(10, 10, static_cast<int>(c.cells.size())));
  }
}

// Over a frame buffer of arbitrary words, the top byte 0 among them, every glyph the
// overlay can reach (codes 1-255; 128 stands for glyph 0) stores exactly opaque white for
// the set bits of its rows 0-6 and leaves every other pixel as it was.
TEST_F(Overlay, SetBitsStoreWhiteAndEverythingElseIsLeftAlone) {
  load();
  std::vector<uint32_t>& vram = handheld().display().video_memory();
  uint32_t word = 0x12345678;
  for (uint32_t& pixel : vram) {
    word = word * 1664525u + 1013904223u;
    pixel = word;
  }
  before = vram;
  ASSERT_EQ(setup(), 0);
  const uint8_t* font = function<const uint8_t>("overlay_font");

  std::vector<uint32_t> expected = before;
  for (int line = 0; line < 5; line++) {
    std::string text;
    for (int code = 1 + 60 * line; code < 256 && code <= 60 * (line + 1); code++) {
      text += static_cast<char>(code);
    }
    const int x = 7, y = 20 + 9 * line;
    ASSERT_EQ(draw(x, y, text), static_cast<int32_t>(text.size()));
    for (size_t i = 0; i < text.size(); i++) {
      const int glyph = static_cast<uint8_t>(text[i]) & 0x7f;
      for (int r = 0; r < 7; r++) {
        for (int k = 0; k < 8; k++) {
          if (font[8 * glyph + r] & (0x80 >> k)) {
            expected[(y + r) * 512 + x + 8 * i + k] = kWhite;
          }
        }
      }
    }
  }
  for (size_t i = 0; i < vram.size(); i++) {
    ASSERT_EQ(vram[i], expected[i])
        << "at " << i % 512 << "," << i / 512 << ", held 0x" << std::hex << before[i];
  }
}

// The number of characters is bounded by the display's width / 8 from the start of the
// text, wherever it starts.
struct Limited {
  const char* name;
  int width;
  int x;
  size_t length;
  int drawn;
};

TEST_F(Overlay, DisplayWidthBoundsTheCharacters) {
  const Limited cases[] = {
      {"70 characters on 480 pixels", 480, 10, 70, 60},
      {"60 characters on 480 pixels", 480, 10, 60, 60},
      {"59 characters on 480 pixels", 480, 10, 59, 59},
      {"from x = 0", 480, 0, 70, 60},
      {"on 100 pixels", 100, 10, 20, 12},
      {"on 7 pixels", 7, 10, 5, 0},
  };
  for (const Limited& c : cases) {
    SCOPED_TRACE(c.name);
    load({.width = c.width});
    ASSERT_EQ(setup(), 0);
    EXPECT_EQ(draw(c.x, 10, std::string(c.length, 'A')), c.drawn);
    for (int i = 0; i < c.drawn; i++) {
      EXPECT_EQ(cell(c.x + 8 * i, 10), kA) << "cell " << i;
    }
    EXPECT_TRUE(unchanged_outside(c.x, 10, c.drawn));
  }
}

// 60 cells from x = 10 end in pixels 482-489 of each line, past the 480 visible ones and
// inside the 512 of the frame buffer's line.
TEST_F(Overlay, LastOfSixtyCellsLiesInPixels482To489) {
  load();
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(draw(10, 10, std::string(59, ' ') + "A"), 60);
  EXPECT_EQ(cell(482, 10), kA);
  EXPECT_TRUE(unchanged_outside(482, 10, 1));
}

// The module only ever holds opaque white on a transparent background; the drawing itself
// takes any pair of colours. Here they are set after setup, over a frame buffer that
// holds 0x12345678 everywhere. In the cells, '#' is the foreground stored, 'o' the
// background stored and '.' a pixel left as it was.
struct Coloured {
  const char* name;
  uint32_t foreground;
  uint32_t background;
  std::vector<Art> cells;  // of "gA"
};

TEST_F(Overlay, EachColourIsStoredOrLeftByItsTransparency) {
  const Art g_on_black = {"oooooooo", "oooooooo", "o##o#ooo", "#oo##ooo",
                          "#oo##ooo", "o##o#ooo", "oooo#ooo", "oooooooo"};
  const Art a_on_black = {"oo#ooooo", "o#o#oooo", "#ooo#ooo", "#ooo#ooo",
                          "#####ooo", "#ooo#ooo", "#ooo#ooo", "oooooooo"};
  const Art g_cut_out = {"oooooooo", "oooooooo", "o..o.ooo", ".oo..ooo",
                         ".oo..ooo", "o..o.ooo", "oooo.ooo", "oooooooo"};
  const Art a_cut_out = {"oo.ooooo", "o.o.oooo", ".ooo.ooo", ".ooo.ooo",
                         ".....ooo", ".ooo.ooo", ".ooo.ooo", "oooooooo"};
  const Coloured cases[] = {
      {"white on opaque black", 0x00ffffff, 0x00000000, {g_on_black, a_on_black}},
      {"red on transparent", 0x000000ff, 0xff000000, {kG, kA}},
      {"a foreground of transparency 1 stores nothing", 0x01ffffff, 0xff000000, {kBlank, kBlank}},
      {"a background of transparency 1 stores nothing", 0x00ffffff, 0x01000000, {kG, kA}},
      {"a see-through foreground on opaque black", 0x80ffffff, 0x00000000, {g_cut_out, a_cut_out}},
  };
  for (const Coloured& c : cases) {
    SCOPED_TRACE(c.name);
    load();
    std::vector<uint32_t>& vram = handheld().display().video_memory();
    std::fill(vram.begin(), vram.end(), 0x12345678u);
    before = vram;
    ASSERT_EQ(setup(), 0);
    *function<uint32_t>("overlay_foreground") = c.foreground;
    *function<uint32_t>("overlay_background") = c.background;
    EXPECT_EQ(draw(10, 10, "gA"), 2);
    for (size_t i = 0; i < c.cells.size(); i++) {
      const int x = 10 + 8 * static_cast<int>(i);
      Art art(8, std::string(8, '?'));
      for (int r = 0; r < 8; r++) {
        for (int k = 0; k < 8; k++) {
          const uint32_t now = handheld().display().pixel(x + k, 10 + r);
          art[r][k] = now == 0x12345678u    ? '.'
                      : now == c.foreground ? '#'
                      : now == c.background ? 'o'
                                            : '?';
        }
      }
      EXPECT_EQ(art, c.cells[i]) << "cell " << i;
    }
    EXPECT_TRUE(unchanged_outside(10, 10, 2));
  }
}

// Each drawing asks for the buffer on show afresh. One that finds none draws nothing and
// returns -1, whatever the setup found; the next one that finds a buffer draws into it.
TEST_F(Overlay, DrawingWithNoBufferOnShowDrawsNothing) {
  struct Case {
    const char* name;
    bool buffer_at_setup;
  };
  const Case cases[] = {
      {"the buffer goes away after the setup", true},
      {"the menu sets its buffer only after the setup", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load();
    sim::Display& display = handheld().display();
    display.set_has_frame_buffer(c.buffer_at_setup);
    EXPECT_EQ(setup(), c.buffer_at_setup ? 0 : -1);
    display.set_has_frame_buffer(false);
    EXPECT_EQ(draw(10, 10, "A"), -1);
    EXPECT_EQ(display.video_memory(), before);
    display.set_has_frame_buffer(true);
    EXPECT_EQ(draw(10, 10, "gA"), 2);
    EXPECT_EQ(cell(10, 10), kG);
    EXPECT_EQ(cell(18, 10), kA);
    EXPECT_TRUE(unchanged_outside(10, 10, 2));
  }
}

// A menu that flips between two buffers: each drawing goes into the one on show at that
// moment and leaves the other alone.
TEST_F(Overlay, EachDrawingFollowsTheBufferOnShow) {
  load();
  sim::Display& display = handheld().display();
  ASSERT_EQ(setup(), 0);
  for (int buffer : {1, 0}) {
    SCOPED_TRACE("buffer " + std::to_string(buffer));
    display.show(buffer);
    before = display.video_memory();
    EXPECT_EQ(draw(100, 200, "gA"), 2);
    EXPECT_EQ(cell(100, 200, buffer), kG);
    EXPECT_EQ(cell(108, 200, buffer), kA);
    EXPECT_TRUE(unchanged_outside(100, 200, 2, buffer));
  }
}

// The overlay draws into the buffer on show, with that buffer's line width.
TEST_F(Overlay, DrawsIntoTheFrameBufferOnShow) {
  load({.line_width = 768, .fb_offset = 0x80000});
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(draw(100, 200, "gA"), 2);
  EXPECT_EQ(cell(100, 200), kG);
  EXPECT_EQ(cell(108, 200), kA);
  EXPECT_TRUE(unchanged_outside(100, 200, 2));
}

}  // namespace
}  // namespace pathrotator::testing
