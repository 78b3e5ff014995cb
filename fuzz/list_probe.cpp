// Inside the fuzz copy of the module: reads the switch list with the module's own stream
// and reader, so that a fuzz target on the host can see each piece and its entry.
#include <stdio.h>

#include "switching/switch_list.h"

extern "C" {

// Called once per line piece with the piece and its reduced active and parked paths.
typedef void (*list_probe_seen)(void* context, const char* line, const char* active,
                                const char* parked);

// Reads the switch list from its top, as the switching operations do. Returns the number
// of pieces, or -1 when the list cannot be opened.
__attribute__((visibility("default"))) int list_probe_read(list_probe_seen seen, void* context) {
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
    seen(context, line, active, parked);
    pieces++;
  }
  fclose(list);
  return pieces;
}

}  // extern "C"
