// The events tell what the screen shows, read from the pixels of the frame buffer on show:
// a text drawn where no one sees it is not shown, and a message ends in the frame whose
// screen no longer holds it. These tests look at the pixels themselves.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "card/memory_storage.h"
#include "handheld/firmware.h"
#include "observer/observer.h"
#include "overlay/overlay.h"
#include "runtime/events.h"
#include "runtime/frame_loop.h"
#include "support/module_fixture.h"

namespace pathrotator::testing {
namespace {

using sim::Event;

// The pixels of the message area of a frame buffer (the 8 rows of the text's line, the
// visible width) that the menu did not store: its own carry 0xff in the top byte.
int message_area_pixels(const sim::Display& display, int buffer) {
  int count = 0;
  for (int y = MESSAGE_Y; y < MESSAGE_Y + 8; y++) {
    for (int x = 0; x < display.settings().width; x++) {
      if (display.pixel(buffer, x, y) >> 24 != 0xff) count++;
    }
  }
  return count;
}

// A display and its firmware with an observer, and no module: the tests draw themselves.
struct Screen {
  sim::Card card{std::make_shared<sim::MemoryStorage>()};
  sim::Display display;
  sim::Firmware firmware{card, display};
  sim::Observer observer{firmware};

  Screen() {
    display.repaint(0);
    display.repaint(1);
  }

  // Stores `text` into `buffer` as the overlay does, from cell `first` on: the glyph's set
  // bits of rows 0-6 in white with 0 in the top byte.
  void draw(int buffer, std::string_view text, int first = 0) {
    const size_t cells = static_cast<size_t>(display.settings().width / 8);
    for (size_t i = 0; i < text.size() && first + i < cells; i++) {
      const uint8_t* glyph = &overlay_font[(static_cast<uint8_t>(text[i]) & 0x7f) * 8];
      for (int r = 0; r < 7; r++) {
        for (int k = 0; k < 8; k++) {
          if ((glyph[r] & (0x80 >> k)) == 0) continue;
          const size_t x = MESSAGE_X + 8 * (first + i) + k;
          const size_t at = display.buffer_offset(buffer) / 4 +
                            (MESSAGE_Y + r) * display.settings().line_width + x;
          display.video_memory()[at] = 0x00ffffff;
        }
      }
    }
  }

  // The message events of the frame that ends now.
  std::vector<Event> look() { return only(observer.end_frame(), Event::Kind::kMessage); }
};

TEST(ScreenReading, TextInTheBufferNotOnShowIsNotShown) {
  Screen screen;
  EXPECT_EQ(screen.look(), std::vector{nothing_shown(0)});
  screen.draw(1, kBannerText);
  EXPECT_EQ(screen.look(), std::vector<Event>{}) << "buffer 0 is on show";
  screen.display.show(1);
  EXPECT_EQ(screen.look(), std::vector{banner_shown(0)});
  screen.display.show(0);
  EXPECT_EQ(screen.look(), std::vector{nothing_shown(0)});
}

// Each text is read as the cells show it: its kind from its words, its end at the last
// cell that is not blank, only the cells that fit whole on the screen, and a cell that
// holds no glyph of the font as the byte 0xff.
TEST(ScreenReading, TheTextIsWhatTheCellsShow) {
  const std::string long_path = "ms0:/PSP/GAME_" + std::string(60, 'W');
  struct Case {
    const char* name;
    std::string drawn;
    Event::Message kind;
    std::string read;
  };
  const Case cases[] = {
      {"banner", kBannerText, Event::Message::kBanner, kBannerText},
      {"error", kErrorText, Event::Message::kError, kErrorText},
      {"status", "Switched to: ms0:/X2", Event::Message::kStatus, "Switched to: ms0:/X2"},
      {"any other text", "Hello", Event::Message::kStatus, "Hello"},
      {"blanks at the end", "Switched to:   ", Event::Message::kStatus, "Switched to:"},
      {"blanks within", " a  b", Event::Message::kStatus, " a  b"},
      {"high bytes as their low glyphs", "caf\xc3\xa9", Event::Message::kStatus, "cafC)"},
      {"control glyphs", "a\x01\x1f\x7f", Event::Message::kStatus, "a\x01\x1f\x7f"},
      {"cut at the screen's edge", "Switched to: " + long_path, Event::Message::kStatus,
       ("Switched to: " + long_path).substr(0, (480 - MESSAGE_X) / 8)},
      {"nothing", "", Event::Message::kNone, ""},
      {"blanks only", "   ", Event::Message::kNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.draw(0, c.drawn);
    EXPECT_EQ(screen.look(), std::vector{shown(0, c.kind, c.read)});
  }
  Screen screen;
  screen.draw(0, "AB");
  // A pixel in row 7 of the second cell, which no glyph sets.
  screen.display.video_memory()[(MESSAGE_Y + 7) * 512 + MESSAGE_X + 8 + 2] = 0x00ffffff;
  EXPECT_EQ(screen.look(), std::vector{status_shown(0, "A\xff")});
}

// Every glyph of the font reads back as its character: no two glyphs look alike in the
// rows the overlay draws, so the screen's text is the text drawn, seven bits a byte.
TEST(ScreenReading, EachGlyphReadsAsItsCharacter) {
  for (int code = 1; code < 128; code++) {
    if (code == ' ') continue;
    Screen screen;
    screen.draw(0, std::string(1, static_cast<char>(code)));
    EXPECT_EQ(sim::read_screen_text(screen.display), std::string(1, static_cast<char>(code)))
        << "code " << code;
  }
}

class ScreenPixels : public ModuleTest {};

// The banner shows in frames 0 to 199: in frame 200 the message area holds the menu's
// pixels alone, and the events say that the banner went in that frame.
TEST_F(ScreenPixels, TheBannerIsGoneInFrame200) {
  std::vector<Event> events = boot();
  for (int n = 1; n <= 200; n++) {
    EXPECT_GT(message_area_pixels(handheld().display(), 0), 0) << "frame " << n - 1;
    for (Event& event : frame()) events.push_back(event);
  }
  EXPECT_EQ(message_area_pixels(handheld().display(), 0), 0) << "frame 200";
  EXPECT_EQ(only(events, Event::Kind::kMessage),
            (std::vector{banner_shown(0), nothing_shown(200)}));
}

// Beside a menu that shows its two buffers in turn, the events say a text is on screen in
// just those refreshes whose buffer on show holds the overlay's pixels, through the banner,
// a switch and its status message.
TEST_F(ScreenPixels, EventsFollowTheBufferOnShow) {
  card.switch_list("ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\n");
  card.folder("X");
  card.folder("X2");
  make({}, 2);
  load_only();
  constexpr int kPress = 220;
  Event::Message on_screen = Event::Message::kNone;
  for (int refresh = 0; refresh <= kPress + 20; refresh++) {
    SCOPED_TRACE("refresh " + std::to_string(refresh));
    for (const Event& event : handheld().step_refresh(refresh == kPress ? kChord : 0)) {
      EXPECT_EQ(event.frame, refresh);
      if (event.kind == Event::Kind::kMessage) on_screen = event.message;
    }
    const sim::Display& display = handheld().display();
    const bool lit = message_area_pixels(display, display.shown()) > 0;
    EXPECT_EQ(on_screen != Event::Message::kNone, lit);
    if (refresh < 190) {
      EXPECT_EQ(on_screen, lit ? Event::Message::kBanner : Event::Message::kNone);
    } else if (refresh > kPress + 2) {
      EXPECT_EQ(on_screen, lit ? Event::Message::kStatus : Event::Message::kNone);
    }
  }
}

}  // namespace
}  // namespace pathrotator::testing
