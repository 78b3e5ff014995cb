// The switch list read as the module reads it, for tools: one loop over the module's own
// stream and reader, built into the module's shared object (and into the checker page's
// WebAssembly program beside the module's sources). Plain C, so that the freestanding
// module side and the host side can both include it.
#ifndef PATHROTATOR_NATIVE_LIST_READ_H
#define PATHROTATOR_NATIVE_LIST_READ_H

extern "C" {

// Called once per line piece with the piece and its reduced active and parked paths, each
// NUL-terminated within a buffer of SWITCH_LINE_SIZE bytes.
typedef void (*native_list_seen)(void* context, const char* line, const char* active,
                                 const char* parked);

// Reads "ms0:/seplugins/pathrotator.txt" from its top with the module's fopen,
// switch_list_read_piece and switch_list_reduce, calling `seen` for each piece. Returns
// the number of pieces, or -1 when the list cannot be opened.
int native_list_read(native_list_seen seen, void* context);
typedef int (*native_list_read_fn)(native_list_seen seen, void* context);
#define NATIVE_LIST_READ_SYMBOL "native_list_read"

}  // extern "C"

#endif  // PATHROTATOR_NATIVE_LIST_READ_H
