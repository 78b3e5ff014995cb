#include "switching/event_log.h"

#include <stdio.h>

void log_event(const char* message) {
  FILE* log = fopen(EVENT_LOG_PATH, "a");
  if (log == NULL) {
    return;
  }
  // The append flag alone is not relied on: nothing promises that the firmware's file
  // system honours it, and a write at the position the open left (the start) would
  // overwrite the log's first line. With the position set to the end, the line goes after
  // the last one either way; where the flag is honoured, the seek changes nothing.
  fseek(log, 0, SEEK_END);
  fputs(message, log);
  fputc('\n', log);
  fclose(log);
}
