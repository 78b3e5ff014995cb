// Included before every source of the module and of our C library in the browser build.
//
// There the module, our C library and the simulated handheld's C++ are linked into one
// WebAssembly program, beside Emscripten's own C library. Our C library's functions get
// names of their own here, so that the module calls ours and the handheld calls
// Emscripten's, as the shared object's hidden symbols keep them apart on a PC.
#ifndef PATHROTATOR_WEB_MODULE_NAMES_H
#define PATHROTATOR_WEB_MODULE_NAMES_H

#define fopen pathrotator_libc_fopen
#define fclose pathrotator_libc_fclose
#define fgets pathrotator_libc_fgets
#define fputs pathrotator_libc_fputs
#define fputc pathrotator_libc_fputc
#define fwrite pathrotator_libc_fwrite
#define fread pathrotator_libc_fread
#define fflush pathrotator_libc_fflush
#define fseek pathrotator_libc_fseek
#define ftell pathrotator_libc_ftell
#define feof pathrotator_libc_feof
#define ferror pathrotator_libc_ferror
#define rename pathrotator_libc_rename
#define snprintf pathrotator_libc_snprintf
#define vsnprintf pathrotator_libc_vsnprintf
#define memcpy pathrotator_libc_memcpy
#define memmove pathrotator_libc_memmove
#define memset pathrotator_libc_memset
#define memcmp pathrotator_libc_memcmp
#define memchr pathrotator_libc_memchr
#define strlen pathrotator_libc_strlen
#define strcmp pathrotator_libc_strcmp
#define strncmp pathrotator_libc_strncmp
#define strchr pathrotator_libc_strchr
#define strcpy pathrotator_libc_strcpy
#define strncpy pathrotator_libc_strncpy

#endif  // PATHROTATOR_WEB_MODULE_NAMES_H
