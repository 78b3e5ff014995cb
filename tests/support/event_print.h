// Events as a failing comparison shows them: one line each.
#pragma once

#include <ostream>

#include "handheld/firmware.h"
#include "observer/events.h"

namespace pathrotator::sim {

// There is no default case, so compilers can warn about an unhandled enumerator; the "?" covers
// values outside the enum.
inline const char* message_name(Event::Message message) {
  switch (message) {
    case Event::Message::kNone:
      return "none";
    case Event::Message::kStatus:
      return "status";
    case Event::Message::kError:
      return "error";
    case Event::Message::kBanner:
      return "banner";
  }
  return "?";
}

// One line per event, as a failing comparison shows it.
inline void PrintTo(const Event& event, std::ostream* out) {
  *out << "{frame " << event.frame << ": ";
  switch (event.kind) {
    case Event::Kind::kSwitch:
      *out << "switch";
      break;
    case Event::Kind::kRename:
      *out << "rename \"" << event.from << "\" -> \"" << event.to << "\" "
           << (event.ok ? "done" : "failed") << " (" << event.result << ")";
      break;
    case Event::Kind::kLog:
      *out << "log \"" << event.text << "\"";
      break;
    case Event::Kind::kMessage:
      *out << message_name(event.message) << " \"" << event.text << "\"";
      break;
  }
  *out << "}";
}

}  // namespace pathrotator::sim
