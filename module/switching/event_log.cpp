#include "switching/event_log.h"

#include <stdio.h>

void log_event(const char* message) {
  FILE* log = fopen(EVENT_LOG_PATH, "a");
  if (log == NULL) {
    return;
  }
  fseek(log, 0, SEEK_END);
  fputs(message, log);
  fputc('\n', log);
  fclose(log);
}
