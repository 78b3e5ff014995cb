// The tools' view of a run: watches the simulated handheld's firmware and tells what the
// module did in each frame as events, in the module's own terms. Everything comes from
// what a PSP sees of the module: its firmware calls with their results, the bytes it
// writes and the frame buffer. This is where the module's facts meet the handheld (its
// list and event-log paths, its calls' order, its messages and font), so that the
// handheld itself knows no module.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handheld/handheld.h"
#include "observer/events.h"

namespace pathrotator::sim {

class Observer : public FirmwareWatcher {
 public:
  // Watches `firmware` from now on, over its card.
  explicit Observer(Firmware& firmware);
  ~Observer() override;
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

  // Ends the frame: tells what the screen shows and returns the frame's events, in order.
  std::vector<Event> end_frame();

  // Whether the module failed to open or write its event log at some point, so that the
  // log lacks lines.
  bool log_failed() const { return log_failed_; }

  void sampled() override;
  void gave_frame_buffer(int buffer, int line_width, int pixel_format) override;
  void statted(std::string_view path, int result, int32_t mode) override;
  void opened(std::string_view path, int flags, int result) override;
  void wrote(int fd, const void* data, size_t size, int result) override;
  void closed(int fd) override;
  void renamed(std::string_view from, std::string_view to, int result) override;

 private:
  // One of a switch's calls that read the switch list: park_entry, then activate_entry
  // once, or twice when the first finds nothing. Each opens the list, looks at its
  // entries' folders, renames at most one and closes the list again.
  struct ListCall {
    int fd = -1;
    int entry = 0;              // park_entry's: the entry whose folders it looks at
    bool parkable = false;      // that entry's active folder is there; its parked one is next
    std::optional<int> rename;  // the rename's result
    std::string renamed_from;
  };
  // The frame buffer that the display gave the module in this pass, and how it is laid
  // out: the module asks for the one on show before it draws.
  struct FrameBuffer {
    int buffer = 0;  // -1 while the menu has set none
    int line_width = 0;
    int pixel_format = 0;
  };

  bool is_log(std::string_view path) const;
  // The call in progress has given `result`, as the module's function returns it.
  void call_ended(int result);
  // What the module draws in this pass, as its message counters have it.
  void choose_message(Event::Message& kind, std::string& text);
  // Whether the frame buffer given in this pass holds the text's glyphs where the module
  // draws it.
  bool shows(std::string_view text) const;

  Firmware& firmware_;
  std::vector<Event> events_;
  std::map<int, std::string> log_handles_;  // open handles of the event log, with partial lines
  bool log_failed_ = false;

  // This frame's pass and its switch.
  bool passed_ = false;
  std::optional<ListCall> call_;
  int calls_ = 0;         // list calls of this pass that have ended
  size_t switch_at_ = 0;  // the index in events_ of the switch's event, once park_entry ended

  // The module's messages: frames left for each, and the status text.
  int status_frames_ = 0;
  int error_frames_ = 0;
  int banner_frames_;
  std::string status_text_;
  std::optional<FrameBuffer> frame_buffer_;
  bool first_frame_reported_ = false;
  Event::Message shown_ = Event::Message::kNone;
  std::string shown_text_;
};

// The simulated handheld with the module loaded and an Observer on its firmware: what
// the tools and tests step.
class ObservedHandheld : public Handheld {
 public:
  explicit ObservedHandheld(HandheldOptions options);

  // Runs one frame (Handheld::step) and returns its events, in order.
  std::vector<Event> step();

  // Runs one refresh (Handheld::step_refresh) and returns the events of the pass that ran
  // in it, each labelled with this refresh as its frame; nothing when no pass began.
  std::vector<Event> step_refresh(uint32_t buttons);

  Observer& observer() { return observer_; }

 private:
  Observer observer_;
};

}  // namespace pathrotator::sim
