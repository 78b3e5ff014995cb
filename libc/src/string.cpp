// Memory and string functions.
#include <stdint.h>
#include <string.h>

// Hides the pointer's progress from the optimiser, so that a loop inside these functions
// is never turned back into a call of memcpy, memmove, memset or strlen: that call would
// be the function itself.
template <typename T>
static inline void keep_loop(T*& p) {
  __asm__("" : "+r"(p));
}

// A 32-bit word that may stand over bytes of any type.
typedef uint32_t __attribute__((may_alias)) libc_word;

static inline int libc_word_aligned(const void* p) {
  return (reinterpret_cast<uintptr_t>(p) & 3) == 0;
}

extern "C" {

// Whole words where both ends are aligned alike: the module copies and clears 500-byte
// buffers for every entry it examines.
void* memcpy(void* dest, const void* src, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dest);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  if (libc_word_aligned(d) && libc_word_aligned(s)) {
    libc_word* dw = reinterpret_cast<libc_word*>(d);
    const libc_word* sw = reinterpret_cast<const libc_word*>(s);
    for (; n >= 4; n -= 4) {
      *dw++ = *sw++;
      keep_loop(dw);
    }
    d = reinterpret_cast<unsigned char*>(dw);
    s = reinterpret_cast<const unsigned char*>(sw);
  }
  for (; n > 0; n--) {
    *d++ = *s++;
    keep_loop(d);
  }
  return dest;
}

void* memmove(void* dest, const void* src, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dest);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  if (reinterpret_cast<uintptr_t>(d) - reinterpret_cast<uintptr_t>(s) >= n) {
    // dest starts before src, or past its end: a forward copy reads each byte first.
    for (; n > 0; n--) {
      *d++ = *s++;
      keep_loop(d);
    }
  } else {
    d += n;
    s += n;
    for (; n > 0; n--) {
      *--d = *--s;
      keep_loop(d);
    }
  }
  return dest;
}

void* memset(void* dest, int c, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dest);
  const unsigned char byte = static_cast<unsigned char>(c);
  for (; n > 0 && !libc_word_aligned(d); n--) {
    *d++ = byte;
    keep_loop(d);
  }
  libc_word* w = reinterpret_cast<libc_word*>(d);
  const uint32_t word = byte * 0x01010101u;
  for (; n >= 4; n -= 4) {
    *w++ = word;
    keep_loop(w);
  }
  d = reinterpret_cast<unsigned char*>(w);
  for (; n > 0; n--) {
    *d++ = byte;
    keep_loop(d);
  }
  return dest;
}

int memcmp(const void* a, const void* b, size_t n) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; i++) {
    if (x[i] != y[i]) {
      return x[i] - y[i];
    }
  }
  return 0;
}

void* memchr(const void* s, int c, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(s);
  for (size_t i = 0; i < n; i++) {
    if (p[i] == static_cast<unsigned char>(c)) {
      return const_cast<unsigned char*>(p + i);
    }
  }
  return NULL;
}

size_t strlen(const char* s) {
  const char* end = s;
  while (*end != '\0') {
    end++;
    keep_loop(end);
  }
  return static_cast<size_t>(end - s);
}

int strcmp(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  while (*x != '\0' && *x == *y) {
    x++;
    y++;
  }
  return *x - *y;
}

int strncmp(const char* a, const char* b, size_t n) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; i++) {
    if (x[i] != y[i] || x[i] == '\0') {
      return x[i] - y[i];
    }
  }
  return 0;
}

char* strchr(const char* s, int c) {
  const char wanted = static_cast<char>(c);
  for (;; s++) {
    if (*s == wanted) {
      return const_cast<char*>(s);
    }
    if (*s == '\0') {
      return NULL;
    }
  }
}

char* strcpy(char* dest, const char* src) {
  char* d = dest;
  while ((*d++ = *src++) != '\0') {
  }
  return dest;
}

char* strncpy(char* dest, const char* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i] != '\0'; i++) {
    dest[i] = src[i];
  }
  for (; i < n; i++) {
    dest[i] = '\0';
  }
  return dest;
}

}  // extern "C"
