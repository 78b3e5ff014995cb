// Formatted output into a caller's buffer, of the one conversion the module makes: %s.
#include <stdarg.h>
#include <stdio.h>

// Where the output goes: the caller's buffer, of which the last byte is kept for the NUL,
// and the length that the whole output has so far.
struct format_sink {
  char* buf;
  size_t size;
  size_t length;
};

static void format_put(format_sink* out, char c) {
  if (out->length + 1 < out->size) {
    out->buf[out->length] = c;
  }
  out->length++;
}

extern "C" {

int vsnprintf(char* buf, size_t size, const char* format, va_list args) {
  format_sink out = {buf, size, 0};
  for (; *format != '\0'; format++) {
    if (format[0] == '%' && format[1] == 's') {
      const char* text = va_arg(args, const char*);
      for (text = text == NULL ? "(null)" : text; *text != '\0'; text++) {
        format_put(&out, *text);
      }
      format++;
    } else if (format[0] == '%' && format[1] == '%') {
      format_put(&out, '%');
      format++;
    } else {
      // Text, and a '%' that starts no conversion, as it stands.
      format_put(&out, *format);
    }
  }
  if (size > 0) {
    buf[out.length < size ? out.length : size - 1] = '\0';
  }
  return out.length > static_cast<size_t>(__INT_MAX__) ? -1 : static_cast<int>(out.length);
}

int snprintf(char* buf, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = vsnprintf(buf, size, format, args);
  va_end(args);
  return length;
}

}  // extern "C"
