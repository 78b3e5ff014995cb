// The seam between the checker and the module's own list reading, in the page's program.
// Plain C: the module's side is built freestanding.
#ifndef PATHROTATOR_WEB_MODULE_LIST_H
#define PATHROTATOR_WEB_MODULE_LIST_H

extern "C" {

// Called once per line piece with the piece and its reduced active and parked paths,
// each within a buffer of SWITCH_LINE_SIZE bytes.
typedef void (*web_list_seen)(void* context, const char* line, const char* active,
                              const char* parked);

// Reads the switch list from its top with the module's own stream and reader. Returns the
// number of pieces, or -1 when the list cannot be opened.
int web_list_read(web_list_seen seen, void* context);

}  // extern "C"

#endif  // PATHROTATOR_WEB_MODULE_LIST_H
