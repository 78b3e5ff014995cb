// What happened in a frame, as the tools tell it: the switch, each rename with its result,
// each line added to the event log, and each change of the text on screen. Paths and log
// lines are the module's bytes; a message's text is what the screen shows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "switching/switch_list.h"

namespace pathrotator::sim {

// The status message of a switch that brings in `parked`: "Switched to: " and the parked
// path, cut to the module's buffer for it.
inline std::string status_text(std::string_view parked) {
  std::string text = SWITCH_STATUS_PREFIX;
  text += parked;
  if (text.size() > SWITCH_LINE_SIZE - 1) text.resize(SWITCH_LINE_SIZE - 1);
  return text;
}

struct Event {
  enum class Kind { kSwitch, kRename, kLog, kMessage };
  enum class Message { kNone, kStatus, kError, kBanner };
  Kind kind = Kind::kMessage;
  int frame = 0;
  // kRename
  std::string from;
  std::string to;
  bool ok = false;
  int result = 0;  // sceIoRename's result: 0, or the card's negative reason
  // kLog: the line without its LF; kMessage: the text on screen, "" for none
  std::string text;
  // kMessage
  Message message = Message::kNone;

  bool operator==(const Event&) const = default;
};

}  // namespace pathrotator::sim
