// Building the handheld's events for comparisons, printing them in failures, and
// picking them out of a run.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "handheld/firmware.h"
#include "observer/events.h"
#include "support/event_print.h"

namespace pathrotator::testing {

inline constexpr const char* kBannerText = "PATHRotator PSP 1.0 by Vorn loaded";
inline constexpr const char* kErrorText = "There has been an ERROR! Check logs for details.";
inline constexpr const char* kNotFoundLine = "ERROR: ms0:/seplugins/pathrotator.txt not found!";
// Logged as a line of its own; the two paths follow as separate log events, in the order of the
// list entry. A refused rename of ms0:/X2 to ms0:/X logs ms0:/X first.
inline constexpr const char* kCannotRename = "ERROR: Cannot rename the following:";

inline sim::Event switched(int frame) {
  sim::Event event;
  event.kind = sim::Event::Kind::kSwitch;
  event.frame = frame;
  return event;
}

inline sim::Event renamed(int frame, std::string from, std::string to) {
  sim::Event event;
  event.kind = sim::Event::Kind::kRename;
  event.frame = frame;
  event.from = std::move(from);
  event.to = std::move(to);
  event.ok = true;
  return event;
}

// A rename that the card refused with `result`, a firmware error code.
inline sim::Event refused(int frame, std::string from, std::string to, uint32_t result) {
  // Starts from a successful rename and overrides the outcome, so both kinds fill the paths alike.
  sim::Event event = renamed(frame, std::move(from), std::move(to));
  event.ok = false;
  // Firmware error codes have the top bit set, so the stored int is negative: 0x80010005 becomes
  // -2147418107.
  event.result = static_cast<int>(result);
  return event;
}

// The line carries no newline, although the log file ends each line with one.
inline sim::Event logged(int frame, std::string line) {
  sim::Event event;
  event.kind = sim::Event::Kind::kLog;
  event.frame = frame;
  event.text = std::move(line);
  return event;
}

// Marks the frame in which the screen's message changes, not each frame it stays up: a banner over
// frames 0 to 199 is one event at 0, then nothing_shown(200).
inline sim::Event shown(int frame, sim::Event::Message message, std::string text = "") {
  sim::Event event;
  event.kind = sim::Event::Kind::kMessage;
  event.frame = frame;
  event.message = message;
  event.text = std::move(text);
  return event;
}

inline sim::Event banner_shown(int frame) {
  return shown(frame, sim::Event::Message::kBanner, kBannerText);
}
inline sim::Event error_shown(int frame) {
  return shown(frame, sim::Event::Message::kError, kErrorText);
}
// Takes the whole text on screen, prefix included, as in "Switched to: ms0:/X2".
inline sim::Event status_shown(int frame, std::string text) {
  return shown(frame, sim::Event::Message::kStatus, std::move(text));
}
inline sim::Event nothing_shown(int frame) { return shown(frame, sim::Event::Message::kNone); }

// The events of one kind, in order.
inline std::vector<sim::Event> only(const std::vector<sim::Event>& events, sim::Event::Kind kind) {
  // Holds copies, so a caller may pass a temporary run and keep the result; with no match it stays
  // empty.
  std::vector<sim::Event> out;
  for (const sim::Event& event : events) {
    if (event.kind == kind) out.push_back(event);
  }
  return out;
}

}  // namespace pathrotator::testing
