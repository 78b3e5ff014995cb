// The switch list read as the module reads it, for the checker's report: built with the
// module's sources, so the stream, the reader and the reduction are the module's own.
#include "module_list.h"

#include <stdio.h>

#include "switching/switch_list.h"

extern "C" int web_list_read(web_list_seen seen, void* context) {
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
