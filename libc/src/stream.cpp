// Buffered file streams over the firmware's file calls: a fixed table of streams, each
// with its own static buffer that holds either bytes read ahead or bytes not yet written.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "psp_firmware.h"

// Each stream's buffer. A read fetches this many bytes of the switch list at most.
enum { STREAM_BUFFER_SIZE = 128 };

// Bits of a stream's state.
enum {
  STREAM_IN_USE = 0x01,
  STREAM_READABLE = 0x02,
  STREAM_WRITABLE = 0x04,
  STREAM_AT_END = 0x08,
  STREAM_FAILED = 0x10,
};

// What the buffer holds.
enum { BUFFER_EMPTY, BUFFER_READ, BUFFER_WRITE };

struct libc_stream {
  int fd;
  int state;     // STREAM_* bits; 0 for a free slot
  int buffered;  // BUFFER_*
  int start;     // BUFFER_READ: the next byte to hand out
  int end;       // BUFFER_READ: the bytes read ahead; BUFFER_WRITE: the bytes to write
  unsigned char buffer[STREAM_BUFFER_SIZE];
};

static FILE streams[FOPEN_MAX];

static int stream_usable(const FILE* stream) {
  return stream != NULL && (stream->state & STREAM_IN_USE) != 0;
}

static void stream_empty(FILE* stream) {
  stream->buffered = BUFFER_EMPTY;
  stream->start = 0;
  stream->end = 0;
}

// Writes out the bytes waiting in the buffer, which is empty afterwards even when a write
// fails. Returns 0, EOF on failure.
static int stream_write_out(FILE* stream) {
  if (stream->buffered != BUFFER_WRITE) {
    return 0;
  }
  int result = 0;
  for (int done = 0; done < stream->end;) {
    int written =
        sceIoWrite(stream->fd, stream->buffer + done, static_cast<uint32_t>(stream->end - done));
    if (written <= 0) {
      stream->state |= STREAM_FAILED;
      result = EOF;
      break;
    }
    done += written;
  }
  stream_empty(stream);
  return result;
}

// Drops the bytes read ahead and moves the file back to the first of them that was not
// handed out, so that a write lands where the reader stopped. Returns 0, EOF on failure.
static int stream_give_back(FILE* stream) {
  if (stream->buffered != BUFFER_READ) {
    return 0;
  }
  int unread = stream->end - stream->start;
  stream_empty(stream);
  if (unread > 0 && sceIoLseek(stream->fd, -static_cast<int64_t>(unread), FW_SEEK_CUR) < 0) {
    stream->state |= STREAM_FAILED;
    return EOF;
  }
  return 0;
}

// Makes sure that the buffer holds bytes read ahead, reading the next block when it has
// none left. Returns the count it holds, 0 at the end of the file, EOF on failure.
static int stream_fill(FILE* stream) {
  if (stream->buffered == BUFFER_READ && stream->start < stream->end) {
    return stream->end - stream->start;
  }
  if ((stream->state & STREAM_READABLE) == 0 || stream_write_out(stream) != 0) {
    stream->state |= STREAM_FAILED;
    return EOF;
  }
  stream_empty(stream);
  int count = sceIoRead(stream->fd, stream->buffer, STREAM_BUFFER_SIZE);
  if (count < 0) {
    stream->state |= STREAM_FAILED;
    return EOF;
  }
  if (count == 0) {
    stream->state |= STREAM_AT_END;
    return 0;
  }
  stream->buffered = BUFFER_READ;
  stream->end = count < STREAM_BUFFER_SIZE ? count : STREAM_BUFFER_SIZE;
  return stream->end;
}

// Makes room in the buffer for at least one byte to write. Returns the room, EOF on
// failure.
static int stream_make_room(FILE* stream) {
  if ((stream->state & STREAM_WRITABLE) == 0 || stream_give_back(stream) != 0) {
    stream->state |= STREAM_FAILED;
    return EOF;
  }
  if (stream->buffered == BUFFER_WRITE && stream->end == STREAM_BUFFER_SIZE &&
      stream_write_out(stream) != 0) {
    return EOF;
  }
  stream->buffered = BUFFER_WRITE;
  return STREAM_BUFFER_SIZE - stream->end;
}

// The firmware's open flags for a mode of fopen, 0 when the mode is not one.
static int stream_open_flags(const char* mode) {
  int flags;
  switch (mode[0]) {
    case 'r':
      flags = FW_O_RDONLY;
      break;
    case 'w':
      flags = FW_O_WRONLY | FW_O_CREAT | FW_O_TRUNC;
      break;
    case 'a':
      flags = FW_O_WRONLY | FW_O_CREAT | FW_O_APPEND;
      break;
    default:
      return 0;
  }
  for (const char* rest = mode + 1; *rest != '\0'; rest++) {
    if (*rest == '+') {
      flags |= FW_O_RDWR;
    } else if (*rest != 'b') {
      return 0;
    }
  }
  return flags;
}

extern "C" {

FILE* fopen(const char* path, const char* mode) {
  if (path == NULL || mode == NULL) {
    return NULL;
  }
  int flags = stream_open_flags(mode);
  if (flags == 0) {
    return NULL;
  }
  FILE* stream = NULL;
  for (int i = 0; i < FOPEN_MAX && stream == NULL; i++) {
    if (streams[i].state == 0) {
      stream = &streams[i];
    }
  }
  if (stream == NULL) {
    return NULL;
  }
  int fd = sceIoOpen(path, flags, 0777);
  if (fd < 0) {
    return NULL;
  }
  stream->fd = fd;
  stream->state = STREAM_IN_USE;
  if ((flags & FW_O_RDONLY) != 0) {
    stream->state |= STREAM_READABLE;
  }
  if ((flags & FW_O_WRONLY) != 0) {
    stream->state |= STREAM_WRITABLE;
  }
  stream_empty(stream);
  return stream;
}

int fclose(FILE* stream) {
  if (!stream_usable(stream)) {
    return EOF;
  }
  int result = stream_write_out(stream);
  if (sceIoClose(stream->fd) < 0) {
    result = EOF;
  }
  stream->state = 0;
  stream_empty(stream);
  return result;
}

char* fgets(char* s, int size, FILE* stream) {
  if (s == NULL || size <= 0 || !stream_usable(stream)) {
    return NULL;
  }
  int length = 0;
  while (length < size - 1) {
    int available = stream_fill(stream);
    if (available == EOF) {
      return NULL;
    }
    if (available == 0) {
      break;
    }
    int chunk = size - 1 - length < available ? size - 1 - length : available;
    const unsigned char* from = stream->buffer + stream->start;
    const void* line_end = memchr(from, '\n', static_cast<size_t>(chunk));
    if (line_end != NULL) {
      chunk = static_cast<int>(static_cast<const unsigned char*>(line_end) - from) + 1;
    }
    memcpy(s + length, from, static_cast<size_t>(chunk));
    stream->start += chunk;
    length += chunk;
    if (line_end != NULL) {
      break;
    }
  }
  if (length == 0 && size > 1) {
    return NULL;
  }
  s[length] = '\0';
  return s;
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  if (!stream_usable(stream) || size == 0 || count == 0 || count > SIZE_MAX / size) {
    return 0;
  }
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  size_t total = size * count;
  size_t done = 0;
  while (done < total) {
    int room = stream_make_room(stream);
    if (room == EOF) {
      break;
    }
    size_t chunk = total - done < static_cast<size_t>(room) ? total - done : room;
    memcpy(stream->buffer + stream->end, bytes + done, chunk);
    stream->end += static_cast<int>(chunk);
    done += chunk;
  }
  return done / size;
}

// Byte by byte into the buffer, which fwrite would fill no faster for the event log's
// few short lines; so the module, which writes nothing else, links no fwrite.
int fputs(const char* s, FILE* stream) {
  if (!stream_usable(stream)) {
    return EOF;
  }
  for (; *s != '\0'; s++) {
    if (fputc(*s, stream) == EOF) {
      return EOF;
    }
  }
  return 0;
}

int fputc(int c, FILE* stream) {
  if (!stream_usable(stream) || stream_make_room(stream) == EOF) {
    return EOF;
  }
  stream->buffer[stream->end++] = static_cast<unsigned char>(c);
  return static_cast<unsigned char>(c);
}

size_t fread(void* data, size_t size, size_t count, FILE* stream) {
  if (!stream_usable(stream) || size == 0 || count == 0 || count > SIZE_MAX / size) {
    return 0;
  }
  unsigned char* bytes = static_cast<unsigned char*>(data);
  size_t total = size * count;
  size_t done = 0;
  while (done < total) {
    int available = stream_fill(stream);
    if (available == EOF || available == 0) {
      break;
    }
    size_t chunk = total - done < static_cast<size_t>(available) ? total - done : available;
    memcpy(bytes + done, stream->buffer + stream->start, chunk);
    stream->start += static_cast<int>(chunk);
    done += chunk;
  }
  return done / size;
}

int fflush(FILE* stream) {
  if (stream == NULL) {
    int result = 0;
    for (int i = 0; i < FOPEN_MAX; i++) {
      if (stream_usable(&streams[i]) && stream_write_out(&streams[i]) != 0) {
        result = EOF;
      }
    }
    return result;
  }
  if (!stream_usable(stream)) {
    return EOF;
  }
  return stream_write_out(stream);
}

int fseek(FILE* stream, long offset, int whence) {
  if (!stream_usable(stream)) {
    return -1;
  }
  int fw_whence;
  switch (whence) {
    case SEEK_SET:
      fw_whence = FW_SEEK_SET;
      break;
    case SEEK_CUR:
      fw_whence = FW_SEEK_CUR;
      break;
    case SEEK_END:
      fw_whence = FW_SEEK_END;
      break;
    default:
      return -1;
  }
  int64_t target = offset;
  if (whence == SEEK_CUR && stream->buffered == BUFFER_READ) {
    target -= stream->end - stream->start;
  }
  int written = stream_write_out(stream);
  stream_empty(stream);
  if (written != 0 || sceIoLseek(stream->fd, target, fw_whence) < 0) {
    return -1;
  }
  stream->state &= ~STREAM_AT_END;
  return 0;
}

long ftell(FILE* stream) {
  if (!stream_usable(stream)) {
    return -1;
  }
  int64_t position = sceIoLseek(stream->fd, 0, FW_SEEK_CUR);
  if (position < 0) {
    return -1;
  }
  if (stream->buffered == BUFFER_READ) {
    position -= stream->end - stream->start;
  } else if (stream->buffered == BUFFER_WRITE) {
    position += stream->end;
  }
  if (position > __LONG_MAX__) {
    return -1;
  }
  return static_cast<long>(position);
}

int feof(FILE* stream) { return stream_usable(stream) && (stream->state & STREAM_AT_END) != 0; }

int ferror(FILE* stream) { return stream_usable(stream) && (stream->state & STREAM_FAILED) != 0; }

int rename(const char* oldname, const char* newname) {
  return sceIoRename(oldname, newname) < 0 ? -1 : 0;
}

}  // extern "C"
