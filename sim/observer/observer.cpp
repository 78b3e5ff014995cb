#include "observer/observer.h"

#include <algorithm>
#include <stdexcept>

#include "runtime/frame_loop.h"
#include "switching/event_log.h"

namespace pathrotator::sim {

namespace {

Event::Message classify(std::string_view text) {
  if (text == ERROR_MESSAGE) return Event::Message::kError;
  if (text == LOAD_BANNER) return Event::Message::kBanner;
  return Event::Message::kStatus;
}

}  // namespace

Observer::Observer(Firmware& firmware) : firmware_(firmware) { firmware_.set_watcher(this); }

Observer::~Observer() { firmware_.set_watcher(nullptr); }

bool Observer::is_log(std::string_view path) const {
  Card& card = firmware_.card();
  auto target = card.resolve(path);
  return target && target == card.resolve(EVENT_LOG_PATH);
}

void Observer::sampled() { switch_mark_ = events_.size(); }

void Observer::opened(int fd, std::string_view path, int flags) {
  if ((flags & kOpenWrite) && is_log(path)) {
    log_handles_[fd].clear();
  }
}

void Observer::wrote(int fd, const void* data, size_t size) {
  auto log = log_handles_.find(fd);
  if (log == log_handles_.end()) return;
  std::string& pending = log->second;
  pending.append(static_cast<const char*>(data), size);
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

void Observer::traced(TracedCall call, int arg, int result, std::string_view text) {
  (void)arg;
  switch (call) {
    case TracedCall::kPark: {
      Event event;
      event.kind = Event::Kind::kSwitch;
      event.frame = firmware_.frame();
      event.park = result;
      const size_t at = std::min(switch_mark_, events_.size());
      events_.insert(events_.begin() + static_cast<std::ptrdiff_t>(at), std::move(event));
      open_switch_ = at;
      break;
    }
    case TracedCall::kActivate:
      if (open_switch_) {
        events_[*open_switch_].activate.push_back(result);
      }
      break;
    case TracedCall::kDraw:
      drew_ = result >= 0;
      if (drew_) {
        drawn_ = classify(text);
        drawn_text_ = text;
      }
      break;
  }
}

std::vector<Event> Observer::end_frame() {
  const Event::Message kind = drew_ ? drawn_ : Event::Message::kNone;
  const std::string text = drew_ ? drawn_text_ : std::string();
  if (!first_frame_reported_ || kind != shown_ || text != shown_text_) {
    Event event;
    event.kind = Event::Kind::kMessage;
    event.frame = firmware_.frame();
    event.message = kind;
    event.text = text;
    events_.push_back(std::move(event));
    first_frame_reported_ = true;
    shown_ = kind;
    shown_text_ = text;
  }
  drew_ = false;
  open_switch_.reset();
  switch_mark_ = 0;
  std::vector<Event> out;
  out.swap(events_);
  return out;
}

ObservedHandheld::ObservedHandheld(HandheldOptions options)
    : Handheld(std::move(options)), observer_(firmware()) {}

void ObservedHandheld::boot() {
  Handheld::boot();
  if (const std::string missing = runner().missing_probes(); !missing.empty()) {
    throw std::runtime_error(options().module.string() + ": " + missing);
  }
}

std::vector<Event> ObservedHandheld::step() {
  if (!booted()) boot();
  Handheld::step();
  return observer_.end_frame();
}

}  // namespace pathrotator::sim
