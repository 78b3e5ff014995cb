// The switch list and the two operations that move folders between an entry's active
// and parked paths.
//
// The list "ms0:/seplugins/pathrotator.txt" holds one entry per line piece: the active
// path, a ';', and the parked path. Each operation reads it afresh from the top, renames
// at most one folder, and closes it again before returning.
#ifndef PATHROTATOR_SWITCHING_SWITCH_LIST_H
#define PATHROTATOR_SWITCHING_SWITCH_LIST_H

#include <stdio.h>

#define SWITCH_LIST_PATH "ms0:/seplugins/pathrotator.txt"

// What the status message says before the parked path of the entry brought in.
#define SWITCH_STATUS_PREFIX "Switched to: "

// Size of the line, active and parked buffers and of the status message, NUL included.
#define SWITCH_LINE_SIZE 500

// Results of park_entry and activate_entry besides an entry index (0 or more).
enum {
  SWITCH_NONE = -1,           // no entry could be parked or activated
  SWITCH_RENAME_FAILED = -2,  // the rename failed; the event log says which paths
  SWITCH_LIST_MISSING = -3,   // the switch list could not be opened; logged
};

extern "C" {

// "Switched to: " and the parked path of the entry last activated, cut to 499 characters.
// Empty until the first successful activation.
extern char status_message[SWITCH_LINE_SIZE];

// Reads the next line piece: up to and including the next LF, at most 499 bytes, then a
// NUL. Returns 1 for a piece, 0 when the list has ended or the read failed.
int switch_list_read_piece(FILE* list, char line[SWITCH_LINE_SIZE]);

// Reduces a piece to an entry: the bytes before its first NUL, without any CR or LF,
// split at the first ';' into the active and the parked path. Both buffers are
// zero-filled first.
void switch_list_reduce(const char line[SWITCH_LINE_SIZE], char active[SWITCH_LINE_SIZE],
                        char parked[SWITCH_LINE_SIZE]);

// Whether the path names a directory: the firmware's stat of it succeeds and gives the
// directory type. A file, a missing path and any failure count as no directory.
int dir_exists(const char* path);

// Renames the folder of the first entry whose active path exists and whose parked path
// does not to that parked path. Returns the entry's index, SWITCH_NONE when no entry is
// parkable, SWITCH_RENAME_FAILED or SWITCH_LIST_MISSING.
int park_entry(void);

// From entry `first` on, renames the parked folder of the first entry whose active path
// is free and whose parked path exists to its active path, and writes the status
// message. Returns `first`, SWITCH_NONE when no entry from `first` on is activatable,
// SWITCH_RENAME_FAILED or SWITCH_LIST_MISSING.
int activate_entry(int first);

}  // extern "C"

#endif  // PATHROTATOR_SWITCHING_SWITCH_LIST_H
