// The window into our C library for its tests: the library lives in a shared object of
// its own, beside the host's C library, and shows only these functions. Each libc_probe_X
// is the library's X; the firmware's file calls beneath it go to the table bound last.
#ifndef PATHROTATOR_TESTS_LIBC_PROBE_H
#define PATHROTATOR_TESTS_LIBC_PROBE_H

#include <stddef.h>
#include <stdint.h>

#define LIBC_PROBE_API __attribute__((visibility("default")))

extern "C" {

struct libc_stream;

// The firmware's file calls, with the arguments and results of sceIoOpen and the rest.
struct libc_probe_io {
  int (*open)(const char* file, int flags, int mode);
  int (*read)(int fd, void* data, uint32_t size);
  int (*write)(int fd, const void* data, uint32_t size);
  int64_t (*lseek)(int fd, int64_t offset, int whence);
  int (*close)(int fd);
  int (*rename)(const char* oldname, const char* newname);
};

// Sends the library's file calls to `io`, which must outlive their use.
LIBC_PROBE_API void libc_probe_bind(const libc_probe_io* io);

LIBC_PROBE_API libc_stream* libc_probe_fopen(const char* path, const char* mode);
LIBC_PROBE_API int libc_probe_fclose(libc_stream* stream);
LIBC_PROBE_API char* libc_probe_fgets(char* s, int size, libc_stream* stream);
LIBC_PROBE_API int libc_probe_fputs(const char* s, libc_stream* stream);
LIBC_PROBE_API int libc_probe_fputc(int c, libc_stream* stream);
LIBC_PROBE_API size_t libc_probe_fwrite(const void* data, size_t size, size_t count,
                                        libc_stream* stream);
LIBC_PROBE_API size_t libc_probe_fread(void* data, size_t size, size_t count, libc_stream* stream);
LIBC_PROBE_API int libc_probe_fflush(libc_stream* stream);
LIBC_PROBE_API int libc_probe_fseek(libc_stream* stream, long offset, int whence);
LIBC_PROBE_API long libc_probe_ftell(libc_stream* stream);
LIBC_PROBE_API int libc_probe_feof(libc_stream* stream);
LIBC_PROBE_API int libc_probe_ferror(libc_stream* stream);
LIBC_PROBE_API int libc_probe_rename(const char* oldname, const char* newname);
// The library's vsnprintf, called with these arguments.
LIBC_PROBE_API int libc_probe_snprintf(char* buf, size_t size, const char* format, ...);

LIBC_PROBE_API void* libc_probe_memcpy(void* dest, const void* src, size_t n);
LIBC_PROBE_API void* libc_probe_memmove(void* dest, const void* src, size_t n);
LIBC_PROBE_API void* libc_probe_memset(void* dest, int c, size_t n);
LIBC_PROBE_API int libc_probe_memcmp(const void* a, const void* b, size_t n);
LIBC_PROBE_API void* libc_probe_memchr(const void* s, int c, size_t n);
LIBC_PROBE_API size_t libc_probe_strlen(const char* s);
LIBC_PROBE_API int libc_probe_strcmp(const char* a, const char* b);
LIBC_PROBE_API int libc_probe_strncmp(const char* a, const char* b, size_t n);
LIBC_PROBE_API char* libc_probe_strchr(const char* s, int c);
LIBC_PROBE_API char* libc_probe_strcpy(char* dest, const char* src);
LIBC_PROBE_API char* libc_probe_strncpy(char* dest, const char* src, size_t n);

}  // extern "C"

#endif  // PATHROTATOR_TESTS_LIBC_PROBE_H
