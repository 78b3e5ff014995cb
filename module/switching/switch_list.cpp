#include "switching/switch_list.h"

#include <stdio.h>
#include <string.h>

#include "psp_firmware.h"
#include "switching/event_log.h"

char status_message[SWITCH_LINE_SIZE];

static const char not_found_line[] = "ERROR: " SWITCH_LIST_PATH " not found!";

// A line of 500 bytes or more, its LF included, arrives as several pieces, each of which takes an
// index of its own.
int switch_list_read_piece(FILE* list, char line[SWITCH_LINE_SIZE]) {
  return fgets(line, SWITCH_LINE_SIZE, list) != NULL;
}

void switch_list_reduce(const char line[SWITCH_LINE_SIZE], char active[SWITCH_LINE_SIZE],
                        char parked[SWITCH_LINE_SIZE]) {
  memset(active, 0, SWITCH_LINE_SIZE);
  int length = 0;
  for (int i = 0; line[i] != '\0'; i++) {
    if (line[i] != '\r' && line[i] != '\n') {
      active[length++] = line[i];
    }
  }

  memset(parked, 0, SWITCH_LINE_SIZE);
  int split = 0;
  while (split < length && active[split] != ';') {
    split++;
  }
  if (split == length) {
    return;
  }
  active[split] = '\0';
  // For "ms0:/A;ms0:/B" the length is 13 and the split 6, so 13 - 6 - 1 = 6 bytes are copied; the
  // zero fill supplies the NUL.
  memcpy(parked, active + split + 1, length - split - 1);
}

int dir_exists(const char* path) {
  FwIoStat stat;
  if (sceIoGetstat(path, &stat) != 0) {
    return 0;
  }
  return (stat.mode & FW_STAT_TYPE_MASK) == FW_STAT_DIRECTORY;
}

// Writes the three lines that name a rename that failed.
static void log_rename_failure(const char* active, const char* parked) {
  log_event("ERROR: Cannot rename the following:");
  log_event(active);
  log_event(parked);
}

int park_entry(void) {
  FILE* list = fopen(SWITCH_LIST_PATH, "r");
  if (list == NULL) {
    log_event(not_found_line);
    return SWITCH_LIST_MISSING;
  }

  char line[SWITCH_LINE_SIZE];
  char active[SWITCH_LINE_SIZE];
  char parked[SWITCH_LINE_SIZE];
  for (int index = 0; switch_list_read_piece(list, line); index++) {
    switch_list_reduce(line, active, parked);
    if (!dir_exists(active) || dir_exists(parked)) {
      continue;
    }
    if (rename(active, parked) != 0) {
      log_rename_failure(active, parked);
      fclose(list);
      return SWITCH_RENAME_FAILED;
    }
    fclose(list);
    return index;
  }
  fclose(list);
  return SWITCH_NONE;
}

int activate_entry(int first) {
  FILE* list = fopen(SWITCH_LIST_PATH, "r");
  if (list == NULL) {
    log_event(not_found_line);
    return SWITCH_LIST_MISSING;
  }

  char line[SWITCH_LINE_SIZE];
  char active[SWITCH_LINE_SIZE];
  char parked[SWITCH_LINE_SIZE];
  for (int index = 0; switch_list_read_piece(list, line); index++) {
    // Skipped pieces must still be read, because the index counts reads from the top of the list.
    if (index < first) {
      continue;
    }
    switch_list_reduce(line, active, parked);
    if (dir_exists(active) || !dir_exists(parked)) {
      continue;
    }
    if (rename(parked, active) != 0) {
      log_rename_failure(active, parked);
      fclose(list);
      return SWITCH_RENAME_FAILED;
    }
    fclose(list);
    snprintf(status_message, SWITCH_LINE_SIZE, SWITCH_STATUS_PREFIX "%s", parked);
    return first;
  }
  fclose(list);
  return SWITCH_NONE;
}
