// The tools' view of a run: watches the simulated handheld's firmware and tells what a
// PSP owner could see of the module in each frame, as events: the card's renames with
// their results, the lines added to the event log, and the text on the screen, read from
// the frame buffer on show in the module's font. It keeps no model of the module's logic.
// This is where the module's facts meet the handheld (its list and event-log paths, the
// place and font of its text, its messages), so that the handheld itself knows no module.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "handheld/handheld.h"
#include "observer/events.h"

namespace pathrotator::sim {

// The text that the buffer on show holds at the module's place: the cells of 8 x 8 pixels
// from (10, 10) that lie whole within the visible width, each read as the font's glyph that
// its pixels draw, up to the last cell that is not blank. A pixel belongs to the text when
// its top byte is 0, as the overlay stores it; the menu's all carry 0xff. A cell whose
// pixels draw no glyph of the font reads as the byte 0xff. "" when no text is on show.
std::string read_screen_text(const Display& display);

// What read_screen_text reads back once the module has drawn `drawn` on a display `width`
// pixels wide: each byte as its low seven bits (the overlay draws the glyph of that code),
// the cells that lie whole within the width, and no blank cells at its end.
std::string shown_text(std::string_view drawn, int width = DisplaySettings{}.width);

// The kind of message that `text`, as the screen shows it, is.
Event::Message message_of(std::string_view text);

class Observer : public FirmwareWatcher {
 public:
  // Watches `firmware` from now on, over its card.
  explicit Observer(Firmware& firmware);
  ~Observer() override;
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

  // Ends the frame: reads the screen and returns the frame's events, in order, with a
  // message event when the text on screen changed (and in the first frame).
  std::vector<Event> end_frame();

  // Whether the module failed to open or write its event log at some point, so that the
  // log lacks lines.
  bool log_failed() const { return log_failed_; }

  void sampled() override;
  void opened(std::string_view path, int flags, int result) override;
  void wrote(int fd, const void* data, size_t size, int result) override;
  void closed(int fd) override;
  void renamed(std::string_view from, std::string_view to, int result) override;

 private:
  bool is_log(std::string_view path) const;

  Firmware& firmware_;
  std::vector<Event> events_;
  std::map<int, std::string> log_handles_;  // open handles of the event log, with partial lines
  bool log_failed_ = false;

  bool passed_ = false;    // a pass of the module's loop began in this frame
  bool switched_ = false;  // and it opened the switch list: a switch
  bool first_frame_reported_ = false;
  std::string shown_;  // the text on screen at the last look
};

// The simulated handheld with the module loaded and an Observer on its firmware: what
// the tools and tests step.
class ObservedHandheld : public Handheld {
 public:
  explicit ObservedHandheld(HandheldOptions options);

  // Runs one frame (Handheld::step) and returns its events, in order.
  std::vector<Event> step();

  // Runs one refresh (Handheld::step_refresh) and returns its events, each labelled with
  // this refresh as its frame: those of the pass that began in it, if one did, and the text
  // on screen when it changed.
  std::vector<Event> step_refresh(uint32_t buttons);

  Observer& observer() { return observer_; }

 private:
  Observer observer_;
};

}  // namespace pathrotator::sim
