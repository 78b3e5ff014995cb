// The switch list opened with the module's own streams, for the checker, which reads it
// with switch_list_read_piece as the module does. Built with the module's sources.
#include <stdio.h>

extern "C" {

// NULL when the list cannot be opened. Close it with web_list_close.
FILE* web_list_open(const char* path) { return fopen(path, "r"); }

void web_list_close(FILE* list) { fclose(list); }

}  // extern "C"
