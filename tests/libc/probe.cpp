// Built like our C library and linked with it into the probe's shared object: the
// firmware's file calls as thunks into the bound table, and the exported wrappers.
#include "probe.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "psp_firmware.h"

// Routes the C library's file traffic through a caller-supplied table, so a test can stand in for
// the firmware. A call enters at a libc_probe_ wrapper, runs the library's own function, and any
// sceIo call beneath comes back to the thunks here, which go through this one shared pointer. It
// starts out null and the thunks don't check it, so bind a table before any call that reaches a
// file.
static const libc_probe_io* probe_io;

extern "C" {

// The table's result goes back unaltered, so an error code chosen by a test reaches the library as
// it is.
int sceIoOpen(const char* file, int flags, int mode) { return probe_io->open(file, flags, mode); }
int sceIoRead(int fd, void* data, uint32_t size) { return probe_io->read(fd, data, size); }
int sceIoWrite(int fd, const void* data, uint32_t size) { return probe_io->write(fd, data, size); }
int64_t sceIoLseek(int fd, int64_t offset, int whence) {
  return probe_io->lseek(fd, offset, whence);
}
int sceIoClose(int fd) { return probe_io->close(fd); }
int sceIoRename(const char* oldname, const char* newname) {
  return probe_io->rename(oldname, newname);
}

// Keeps the pointer, not a copy: a member changed later takes effect at the next call. After a
// rebind, descriptors opened through the old table go to the new one.
void libc_probe_bind(const libc_probe_io* io) { probe_io = io; }

// FILE has to be the library's name for libc_stream, or this definition would conflict with the
// declaration in probe.h.
FILE* libc_probe_fopen(const char* path, const char* mode) { return fopen(path, mode); }
int libc_probe_fclose(FILE* stream) { return fclose(stream); }
char* libc_probe_fgets(char* s, int size, FILE* stream) { return fgets(s, size, stream); }
int libc_probe_fputs(const char* s, FILE* stream) { return fputs(s, stream); }
int libc_probe_fputc(int c, FILE* stream) { return fputc(c, stream); }
size_t libc_probe_fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  return fwrite(data, size, count, stream);
}
size_t libc_probe_fread(void* data, size_t size, size_t count, FILE* stream) {
  return fread(data, size, count, stream);
}
int libc_probe_fflush(FILE* stream) { return fflush(stream); }
int libc_probe_fseek(FILE* stream, long offset, int whence) {
  return fseek(stream, offset, whence);
}
long libc_probe_ftell(FILE* stream) { return ftell(stream); }
int libc_probe_feof(FILE* stream) { return feof(stream); }
int libc_probe_ferror(FILE* stream) { return ferror(stream); }
int libc_probe_rename(const char* oldname, const char* newname) { return rename(oldname, newname); }

// Variable arguments can't be passed on as they are, hence the va_list. The result is unchanged:
// by the C standard, "abcdef" with size 4 stores "abc" and returns 6.
int libc_probe_snprintf(char* buf, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = vsnprintf(buf, size, format, args);
  va_end(args);
  return length;
}

// From here on no call needs a bound table, as these functions work on memory alone.
void* libc_probe_memcpy(void* dest, const void* src, size_t n) { return memcpy(dest, src, n); }
void* libc_probe_memmove(void* dest, const void* src, size_t n) { return memmove(dest, src, n); }
void* libc_probe_memset(void* dest, int c, size_t n) { return memset(dest, c, n); }
int libc_probe_memcmp(const void* a, const void* b, size_t n) { return memcmp(a, b, n); }
void* libc_probe_memchr(const void* s, int c, size_t n) { return memchr(s, c, n); }
size_t libc_probe_strlen(const char* s) { return strlen(s); }
int libc_probe_strcmp(const char* a, const char* b) { return strcmp(a, b); }
int libc_probe_strncmp(const char* a, const char* b, size_t n) { return strncmp(a, b, n); }
char* libc_probe_strchr(const char* s, int c) { return strchr(s, c); }
char* libc_probe_strcpy(char* dest, const char* src) { return strcpy(dest, src); }
char* libc_probe_strncpy(char* dest, const char* src, size_t n) { return strncpy(dest, src, n); }

}  // extern "C"
