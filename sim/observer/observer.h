// The tools' view of a run: watches the simulated handheld's firmware and tells what the
// module did in each frame as events, in the module's own terms. This is where the
// module's facts meet the handheld (its event-log path, its messages), so that the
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

  // Ends the frame: records what was drawn and returns the frame's events, in order.
  std::vector<Event> end_frame();

  void sampled() override;
  void opened(int fd, std::string_view path, int flags) override;
  void wrote(int fd, const void* data, size_t size) override;
  void closed(int fd) override;
  void renamed(std::string_view from, std::string_view to, int result) override;
  void traced(TracedCall call, int arg, int result, std::string_view text) override;

 private:
  bool is_log(std::string_view path) const;

  Firmware& firmware_;
  std::vector<Event> events_;
  std::optional<size_t> open_switch_;  // index in events_ of the switch being run
  size_t switch_mark_ = 0;             // where this frame's switch, if any, begins
  bool drew_ = false;
  Event::Message drawn_ = Event::Message::kNone;
  std::string drawn_text_;
  bool first_frame_reported_ = false;
  Event::Message shown_ = Event::Message::kNone;
  std::string shown_text_;
  std::map<int, std::string> log_handles_;  // open handles of the event log, with partial lines
};

// The simulated handheld with the module loaded and an Observer on its firmware: what
// the tools and tests step.
class ObservedHandheld : public Handheld {
 public:
  explicit ObservedHandheld(HandheldOptions options);

  // Boots the handheld (Handheld::boot). Throws std::runtime_error when the runner does
  // not watch the module's calls, as for a PRX without its symbols: the events need them.
  void boot();

  // Runs one frame (Handheld::step) and returns its events, in order.
  std::vector<Event> step();

  Observer& observer() { return observer_; }

 private:
  Observer observer_;
};

}  // namespace pathrotator::sim
