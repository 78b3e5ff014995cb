// Buffered file streams, rename and formatted output: the part of the C standard
// library that pathrotator uses, over the firmware's file calls.
//
// Streams come from a small fixed table and use static buffers; nothing is allocated.
#ifndef PATHROTATOR_LIBC_STDIO_H
#define PATHROTATOR_LIBC_STDIO_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct libc_stream FILE;

#define EOF (-1)
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

// The number of streams that can be open at once: the module holds at most two, the
// switch list and the event log.
#define FOPEN_MAX 2

// Opens a stream. Modes: "r" (read), "a" (append, created when missing), "w" (write,
// created or truncated); a 'b' or '+' after the letter is accepted and '+' also allows
// the other direction. Returns NULL when the file cannot be opened or no stream is free.
FILE* fopen(const char* path, const char* mode);

// Writes out what is buffered and releases the stream. Returns 0, EOF on a failed write
// or close; the stream is released in either case.
int fclose(FILE* stream);

// Reads at most size - 1 bytes into s, stopping after a LF, and ends them with a NUL.
// NUL bytes in the file are read like any other. Returns s, or NULL when nothing was read
// before the end of the file or when the read failed.
char* fgets(char* s, int size, FILE* stream);

// Writes the bytes of s up to its NUL. Returns a non-negative value, EOF on failure.
int fputs(const char* s, FILE* stream);

// Writes one byte. Returns it as an unsigned char, EOF on failure.
int fputc(int c, FILE* stream);

// Writes count items of size bytes. Returns the number of whole items written.
size_t fwrite(const void* data, size_t size, size_t count, FILE* stream);

// Reads count items of size bytes. Returns the number of whole items read.
size_t fread(void* data, size_t size, size_t count, FILE* stream);

// Writes out what is buffered for writing. Returns 0, EOF on failure.
int fflush(FILE* stream);

// Moves the position, after writing out what is buffered. Returns 0, -1 on failure.
int fseek(FILE* stream, long offset, int whence);

// The current position, -1 on failure.
long ftell(FILE* stream);

// Whether the end of the file, or a failure, has been met.
int feof(FILE* stream);
int ferror(FILE* stream);

// Renames oldname to newname. Returns 0, -1 on failure.
int rename(const char* oldname, const char* newname);

// Formats into buf, writing at most size bytes including the NUL (none when size is 0,
// and buf may then be NULL). Conversions: %s and %%, the ones the module makes; a NULL %s
// gives "(null)", and a '%' that starts no conversion (flags, widths and the other
// letters included) is written as it stands. Returns the length that the whole output
// would have.
int snprintf(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vsnprintf(char* buf, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

#ifdef __cplusplus
}
#endif

#endif  // PATHROTATOR_LIBC_STDIO_H
