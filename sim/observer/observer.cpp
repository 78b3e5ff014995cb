/*
 * Turns the firmware's callbacks and the pixels on show into one list of events for each frame.
 * The constructor registers the observer as the firmware's watcher; from then on the callbacks
 * append to events_ while the handheld runs. end_frame compares the text read back from the screen
 * with the last one, adds a message event if it changed, clears the flags of the frame and hands
 * the list over. Both step methods boot the handheld if needed, run it, and then end the frame, so
 * what the callbacks add during a boot comes out with the first step.
 */
#include "observer/observer.h"

#include <algorithm>
#include <array>

#include "observer/module_check.h"
#include "overlay/overlay.h"
#include "psp_firmware.h"
#include "runtime/frame_loop.h"
#include "switching/event_log.h"
#include "switching/switch_list.h"

namespace pathrotator::sim {

namespace {

constexpr int kCell = 8;
constexpr char kNoGlyph = '\xff';

// A cell's pixels, one byte a row, bit 7 the leftmost: set where the text's pixels lie.
using Cell = std::array<uint8_t, kCell>;

// The font's glyphs as the overlay draws them: rows 0 to 6, row 7 left clear.
Cell drawn_glyph(int code) {
  Cell cell{};
  for (int r = 0; r < kCell - 1; r++) cell[r] = overlay_font[code * kCell + r];
  return cell;
}

// The character whose glyph a cell shows: ' ' for a blank one, kNoGlyph when it shows none.
char glyph_of(const Cell& cell) {
  static const std::array<Cell, 128> glyphs = [] {
    std::array<Cell, 128> all{};
    for (int code = 0; code < 128; code++) all[code] = drawn_glyph(code);
    return all;
  }();
  if (cell == Cell{}) return ' ';
  // Codes are tried from 1 upwards, so of two codes with the same glyph the lower is given.
  for (int code = 1; code < 128; code++) {
    if (glyphs[code] == cell) return static_cast<char>(code);
  }
  return kNoGlyph;
}

// The cells of 8 x 8 pixels from (10, 10) that lie whole within a display `width` wide.
int screen_cells(int width) { return std::max(width - MESSAGE_X, 0) / kCell; }

}  // namespace

std::string read_screen_text(const Display& display) {
  const DisplaySettings& settings = display.settings();
  // Without a frame buffer in the pixel format it shows, the screen shows the backdrop.
  if (settings.line_width < settings.width || settings.pixel_format != FW_PIXEL_FORMAT_8888 ||
      MESSAGE_Y + kCell > settings.height) {
    return "";
  }
  const std::vector<uint32_t>& video = display.video_memory();
  // The offset counts bytes and the vector holds 32-bit pixels, hence the division by 4.
  const size_t base = display.buffer_offset(display.shown()) / 4;
  const auto line = static_cast<size_t>(settings.line_width);
  const int cells = screen_cells(settings.width);
  std::string text;
  for (int i = 0; i < cells; i++) {
    Cell cell{};
    for (int r = 0; r < kCell; r++) {
      for (int k = 0; k < kCell; k++) {
        const size_t at = base + (MESSAGE_Y + r) * line + MESSAGE_X + kCell * i + k;
        // Column 0 sets 0x80 and column 7 sets 0x01, the bit order of the font. A pixel past the
        // end of video memory counts as not text.
        if (at < video.size() && video[at] >> 24 == 0) cell[r] |= 0x80 >> k;
      }
    }
    text += glyph_of(cell);
  }
  // When there is nothing but spaces, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
  // whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string shown_text(std::string_view drawn, int width) {
  std::string text(drawn.substr(0, static_cast<size_t>(screen_cells(width))));
  for (char& c : text) {
    c = static_cast<char>(c & 0x7f);
    if (c == '\0') c = ' ';  // glyph 0 is blank, as the space's is
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

Event::Message message_of(std::string_view text) {
  if (text.empty()) return Event::Message::kNone;
  if (text == LOAD_BANNER) return Event::Message::kBanner;
  if (text == ERROR_MESSAGE) return Event::Message::kError;
  return Event::Message::kStatus;
}

Observer::Observer(Firmware& firmware) : firmware_(firmware) { firmware_.set_watcher(this); }

Observer::~Observer() { firmware_.set_watcher(nullptr); }

bool Observer::is_log(std::string_view path) const {
  Card& card = firmware_.card();
  auto target = card.resolve(path);
  // Both paths go through the card, so any spelling of the log's path matches. The first test
  // keeps two paths that both fail to resolve from counting as equal.
  return target && target == card.resolve(EVENT_LOG_PATH);
}

void Observer::sampled() { passed_ = true; }

// A pass that opens the switch list runs a switch.
void Observer::opened(std::string_view path, int flags, int result) {
  if (flags & kOpenWrite) {
    if (is_log(path)) {
      if (result >= 0) {
        // Makes the entry for the handle, or empties it, so that a reused number starts without an
        // old partial line.
        log_handles_[result].clear();
      } else {
        log_failed_ = true;
      }
    }
    return;
  }
  if (!passed_ || switched_ || path != SWITCH_LIST_PATH) return;
  switched_ = true;
  Event event;
  event.kind = Event::Kind::kSwitch;
  event.frame = firmware_.frame();
  events_.push_back(std::move(event));
}

void Observer::wrote(int fd, const void* data, size_t size, int result) {
  auto log = log_handles_.find(fd);
  if (log == log_handles_.end()) return;
  if (result < 0) {
    log_failed_ = true;
    return;
  }
  std::string& pending = log->second;
  // A short write adds just the bytes the card took; a line is told once its LF arrives, perhaps
  // several writes later.
  pending.append(static_cast<const char*>(data), std::min(size, static_cast<size_t>(result)));
  size_t end;
  while ((end = pending.find('\n')) != std::string::npos) {
    Event event;
    event.kind = Event::Kind::kLog;
    event.frame = firmware_.frame();
    event.text = pending.substr(0, end);
    events_.push_back(std::move(event));
    pending.erase(0, end + 1);
  }
}

void Observer::closed(int fd) { log_handles_.erase(fd); }

void Observer::renamed(std::string_view from, std::string_view to, int result) {
  Event event;
  event.kind = Event::Kind::kRename;
  event.frame = firmware_.frame();
  event.from = from;
  event.to = to;
  event.ok = result >= 0;
  event.result = result;
  events_.push_back(std::move(event));
}

std::vector<Event> Observer::end_frame() {
  // A handheld whose power went off shows nothing.
  std::string text = firmware_.power_lost() ? "" : read_screen_text(firmware_.display());
  // shown_ starts empty, so without the flag a blank first frame would give no event.
  if (!first_frame_reported_ || text != shown_) {
    Event event;
    event.kind = Event::Kind::kMessage;
    event.frame = firmware_.frame();
    event.message = message_of(text);
    event.text = text;
    events_.push_back(std::move(event));
    first_frame_reported_ = true;
    shown_ = std::move(text);
  }
  passed_ = false;
  switched_ = false;
  std::vector<Event> out;
  out.swap(events_);
  return out;
}

ObservedHandheld::ObservedHandheld(HandheldOptions options)
    : Handheld(std::move(options)), observer_(firmware()) {
  firmware().set_module_check(&check_module_info);
}

std::vector<Event> ObservedHandheld::step() {
  if (!booted()) boot();
  Handheld::step();
  return observer_.end_frame();
}

std::vector<Event> ObservedHandheld::step_refresh(uint32_t buttons) {
  if (!booted()) boot();
  const int refresh = refreshes();
  Handheld::step_refresh(buttons);
  std::vector<Event> events = observer_.end_frame();
  // Replaces the firmware's frame number with the refresh count taken before the step.
  for (Event& event : events) event.frame = refresh;
  return events;
}

}  // namespace pathrotator::sim
