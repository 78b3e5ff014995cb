/*
 * Hands each piece of the switch list to a callback, raw and reduced.
 */
#include "list_read.h"

#include <stdio.h>

#include "switching/switch_list.h"

extern "C" {

__attribute__((visibility("default"))) int native_list_read(native_list_seen seen, void* context) {
  FILE* list = fopen(SWITCH_LIST_PATH, "r");
  if (list == NULL) {
    return -1;
  }
  char line[SWITCH_LINE_SIZE];
  char active[SWITCH_LINE_SIZE];
  char parked[SWITCH_LINE_SIZE];
  int pieces = 0;
  while (switch_list_read_piece(list, line)) {
    switch_list_reduce(line, active, parked);
    // The next piece overwrites all three buffers, so the callback must copy what it keeps.
    seen(context, line, active, parked);
    pieces++;
  }
  fclose(list);
  return pieces;
}

}  // extern "C"
