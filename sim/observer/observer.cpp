#include "observer/observer.h"

#include <algorithm>

#include "observer/module_check.h"
#include "overlay/overlay.h"
#include "psp_firmware.h"
#include "runtime/frame_loop.h"
#include "switching/event_log.h"
#include "switching/switch_list.h"

namespace pathrotator::sim {

Observer::Observer(Firmware& firmware) : firmware_(firmware), banner_frames_(MESSAGE_FRAMES) {
  firmware_.set_watcher(this);
}

Observer::~Observer() { firmware_.set_watcher(nullptr); }

bool Observer::is_log(std::string_view path) const {
  Card& card = firmware_.card();
  auto target = card.resolve(path);
  return target && target == card.resolve(EVENT_LOG_PATH);
}

void Observer::sampled() {
  passed_ = true;
  call_.reset();
  calls_ = 0;
}

void Observer::gave_frame_buffer(int buffer, int line_width, int pixel_format) {
  frame_buffer_ = FrameBuffer{buffer, line_width, pixel_format};
}

// park_entry looks at each entry's active folder, and at its parked one when the active
// one is there; the entry it parks is the one at which the rename comes.
void Observer::dir_opened(std::string_view path, int result) {
  (void)path;
  if (!call_ || calls_ != 0) return;
  if (!call_->parkable) {
    if (result >= 0) {
      call_->parkable = true;
    } else {
      call_->entry++;
    }
  } else if (result >= 0) {
    call_->parkable = false;
    call_->entry++;
  }
}

void Observer::opened(std::string_view path, int flags, int result) {
  if (flags & kOpenWrite) {
    if (is_log(path)) {
      if (result >= 0) {
        log_handles_[result].clear();
      } else {
        log_failed_ = true;
      }
    }
    return;
  }
  if (!passed_ || path != SWITCH_LIST_PATH) return;
  if (calls_ == 0) switch_at_ = events_.size();
  call_ = ListCall{};
  call_->fd = result;
  if (result < 0) call_ended(SWITCH_LIST_MISSING);
}

void Observer::wrote(int fd, const void* data, size_t size, int result) {
  auto log = log_handles_.find(fd);
  if (log == log_handles_.end()) return;
  if (result < 0) {
    log_failed_ = true;
    return;
  }
  std::string& pending = log->second;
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

void Observer::closed(int fd) {
  log_handles_.erase(fd);
  if (!call_ || call_->fd != fd) return;
  int result = SWITCH_NONE;
  if (call_->rename && *call_->rename < 0) {
    result = SWITCH_RENAME_FAILED;
  } else if (call_->rename) {
    // park_entry gives the entry it parked; activate_entry the entry it began at: the one
    // after the parked entry, then the top.
    result = calls_ == 0 ? call_->entry : calls_ == 1 ? events_[switch_at_].park + 1 : 0;
  }
  call_ended(result);
}

void Observer::renamed(std::string_view from, std::string_view to, int result) {
  Event event;
  event.kind = Event::Kind::kRename;
  event.frame = firmware_.frame();
  event.from = from;
  event.to = to;
  event.ok = result >= 0;
  event.result = result;
  events_.push_back(std::move(event));
  if (call_) {
    call_->rename = result;
    call_->renamed_from = from;
  }
}

void Observer::call_ended(int result) {
  const bool activated = call_->rename && *call_->rename >= 0;
  const std::string parked = std::move(call_->renamed_from);
  call_.reset();
  const bool failed = result == SWITCH_RENAME_FAILED || result == SWITCH_LIST_MISSING;
  if (calls_++ == 0) {
    Event event;
    event.kind = Event::Kind::kSwitch;
    event.frame = firmware_.frame();
    event.park = result;
    events_.insert(events_.begin() + static_cast<std::ptrdiff_t>(switch_at_), std::move(event));
    if (failed) error_frames_ = MESSAGE_FRAMES;
    return;
  }
  events_[switch_at_].activate.push_back(result);
  if (activated) {
    status_text_ = status_text(parked);
  }
  if (result == SWITCH_NONE && calls_ == 2) return;  // the top of the list is next
  (failed ? error_frames_ : status_frames_) = MESSAGE_FRAMES;
}

void Observer::choose_message(Event::Message& kind, std::string& text) {
  if (status_frames_ > 0) {
    status_frames_--;
    kind = Event::Message::kStatus;
    text = status_text_;
  } else if (error_frames_ > 0) {
    error_frames_--;
    kind = Event::Message::kError;
    text = ERROR_MESSAGE;
  } else if (banner_frames_ > 0) {
    banner_frames_--;
    kind = Event::Message::kBanner;
    text = LOAD_BANNER;
  }
  if (kind != Event::Message::kNone && !shows(text)) {
    kind = Event::Message::kNone;
    text.clear();
  }
}

bool Observer::shows(std::string_view text) const {
  if (!frame_buffer_ || frame_buffer_->line_width <= 0 ||
      frame_buffer_->pixel_format != FW_PIXEL_FORMAT_8888) {
    return false;
  }
  const Display& display = firmware_.display();
  const std::vector<uint32_t>& video = display.video_memory();
  const size_t base = display.buffer_offset(frame_buffer_->buffer) / 4;
  const auto line = static_cast<size_t>(frame_buffer_->line_width);
  const size_t cells = std::min(text.size(), static_cast<size_t>(display.settings().width / 8));
  // Every lit pixel of each glyph holds a pixel of the overlay's, whose top byte is 0;
  // the menu's all carry 0xff.
  for (size_t i = 0; i < cells; i++) {
    const uint8_t* glyph = &overlay_font[(static_cast<uint8_t>(text[i]) & 0x7f) * 8];
    for (size_t r = 0; r < 7; r++) {
      for (size_t k = 0; k < 8; k++) {
        if ((glyph[r] & (0x80 >> k)) == 0) continue;
        const size_t at = base + (MESSAGE_Y + r) * line + MESSAGE_X + 8 * i + k;
        if (at >= video.size() || video[at] >> 24 != 0) return false;
      }
    }
  }
  return true;
}

std::vector<Event> Observer::end_frame() {
  Event::Message kind = Event::Message::kNone;
  std::string text;
  if (passed_ && !firmware_.power_lost()) choose_message(kind, text);
  if (!first_frame_reported_ || kind != shown_ || text != shown_text_) {
    Event event;
    event.kind = Event::Kind::kMessage;
    event.frame = firmware_.frame();
    event.message = kind;
    event.text = text;
    events_.push_back(std::move(event));
    first_frame_reported_ = true;
    shown_ = kind;
    shown_text_ = std::move(text);
  }
  passed_ = false;
  call_.reset();
  calls_ = 0;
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
  if (!Handheld::step_refresh(buttons)) return {};
  std::vector<Event> events = observer_.end_frame();
  for (Event& event : events) event.frame = refresh;
  return events;
}

}  // namespace pathrotator::sim
