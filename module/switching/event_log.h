// The event log: the module's record of what went wrong, one message per line.
#ifndef PATHROTATOR_SWITCHING_EVENT_LOG_H
#define PATHROTATOR_SWITCHING_EVENT_LOG_H

#define EVENT_LOG_PATH "ms0:/pathrotator.log"

extern "C" {

// Appends the message and one LF to the event log, creating the file when it is missing.
// The message is written byte for byte. A log that cannot be opened loses the message;
// no failure reaches the caller.
void log_event(const char* message);

}  // extern "C"

#endif  // PATHROTATOR_SWITCHING_EVENT_LOG_H
