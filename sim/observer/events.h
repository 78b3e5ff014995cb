// What happened in a frame, as the tools tell it: the switch, each rename with its result,
// each line added to the event log, and each change of the text on screen. Paths and log
// lines are the module's bytes; a message's text is what the screen shows.
#pragma once

#include <string>

namespace pathrotator::sim {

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
