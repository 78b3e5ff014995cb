// Formatted output into a caller's buffer, in integers only.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

// Where the output goes: the caller's buffer, of which the last byte is kept for the NUL,
// and the length that the whole output has so far.
struct format_sink {
  char* buf;
  size_t size;
  size_t length;
};

// One conversion's flags, width and precision.
struct format_spec {
  int left;       // '-': pad on the right
  int zero;       // '0': pad numbers with zeros after their sign or prefix
  int width;      // the least field width
  int precision;  // -1 when none was given
};

// Large enough for every digit of an unsigned long in base 10 or 16.
enum { FORMAT_DIGITS = 3 * sizeof(unsigned long) };

// The largest width or precision that is read from the format.
enum { FORMAT_FIELD_MAX = 0x7fff };

static void format_put(format_sink* out, char c) {
  if (out->length + 1 < out->size) {
    out->buf[out->length] = c;
  }
  out->length++;
}

static void format_repeat(format_sink* out, char c, int count) {
  for (; count > 0; count--) {
    format_put(out, c);
  }
}

// Writes `length` bytes of text, padded to the conversion's width.
static void format_text(format_sink* out, const format_spec* spec, const char* text,
                        size_t length) {
  int pad = spec->width > static_cast<int>(length) ? spec->width - static_cast<int>(length) : 0;
  if (!spec->left) {
    format_repeat(out, ' ', pad);
  }
  for (size_t i = 0; i < length; i++) {
    format_put(out, text[i]);
  }
  if (spec->left) {
    format_repeat(out, ' ', pad);
  }
}

// Writes value in base 10 or 16 behind prefix ("-", "0x" or ""), with at least the conversion's
// precision in digits, padded to its width.
static void format_number(format_sink* out, const format_spec* spec, unsigned long value,
                          unsigned base, const char* digit_set, const char* prefix) {
  char digits[FORMAT_DIGITS];
  int count = 0;
  if (value != 0 || spec->precision != 0) {
    do {
      digits[count++] = digit_set[value % base];
      value /= base;
    } while (value != 0);
  }
  int prefix_length = static_cast<int>(strlen(prefix));
  int zeros = spec->precision > count ? spec->precision - count : 0;
  int body = prefix_length + zeros + count;
  int pad = spec->width > body ? spec->width - body : 0;
  if (spec->zero && !spec->left && spec->precision < 0) {
    zeros += pad;
    pad = 0;
  }
  if (!spec->left) {
    format_repeat(out, ' ', pad);
  }
  for (int i = 0; i < prefix_length; i++) {
    format_put(out, prefix[i]);
  }
  format_repeat(out, '0', zeros);
  while (count > 0) {
    format_put(out, digits[--count]);
  }
  if (spec->left) {
    format_repeat(out, ' ', pad);
  }
}

// Reads a decimal field of the format, stopping at FORMAT_FIELD_MAX.
static int format_field(const char** format) {
  int value = 0;
  for (; **format >= '0' && **format <= '9'; (*format)++) {
    value = value * 10 + (**format - '0');
    if (value > FORMAT_FIELD_MAX) {
      value = FORMAT_FIELD_MAX;
    }
  }
  return value;
}

extern "C" {

int vsnprintf(char* buf, size_t size, const char* format, va_list args) {
  static const char lower_digits[] = "0123456789abcdef";
  static const char upper_digits[] = "0123456789ABCDEF";
  format_sink out = {buf, size, 0};
  while (*format != '\0') {
    if (*format != '%') {
      format_put(&out, *format++);
      continue;
    }
    const char* conversion_start = format++;
    format_spec spec = {0, 0, 0, -1};
    for (;; format++) {
      if (*format == '-') {
        spec.left = 1;
      } else if (*format == '0') {
        spec.zero = 1;
      } else {
        break;
      }
    }
    if (*format == '*') {
      format++;
      spec.width = va_arg(args, int);
      if (spec.width < 0) {
        spec.left = 1;
        spec.width = spec.width < -FORMAT_FIELD_MAX ? FORMAT_FIELD_MAX : -spec.width;
      } else if (spec.width > FORMAT_FIELD_MAX) {
        spec.width = FORMAT_FIELD_MAX;
      }
    } else {
      spec.width = format_field(&format);
    }
    if (*format == '.') {
      format++;
      if (*format == '*') {
        format++;
        spec.precision = va_arg(args, int);
        if (spec.precision > FORMAT_FIELD_MAX) {
          spec.precision = FORMAT_FIELD_MAX;
        } else if (spec.precision < 0) {
          spec.precision = -1;
        }
      } else {
        spec.precision = format_field(&format);
      }
    }
    char length = 0;
    if (*format == 'l' || *format == 'z') {
      length = *format++;
    }

    switch (*format) {
      case 'd':
      case 'i': {
        long value;
        if (length == 'l') {
          value = va_arg(args, long);
        } else if (length == 'z') {
          value = static_cast<long>(va_arg(args, size_t));
        } else {
          value = va_arg(args, int);
        }
        unsigned long magnitude = static_cast<unsigned long>(value);
        if (value < 0) {
          magnitude = 0UL - magnitude;
        }
        format_number(&out, &spec, magnitude, 10, lower_digits, value < 0 ? "-" : "");
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        unsigned long value;
        if (length == 'l') {
          value = va_arg(args, unsigned long);
        } else if (length == 'z') {
          value = va_arg(args, size_t);
        } else {
          value = va_arg(args, unsigned int);
        }
        format_number(&out, &spec, value, *format == 'u' ? 10 : 16,
                      *format == 'X' ? upper_digits : lower_digits, "");
        break;
      }
      case 'p': {
        uintptr_t address = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        format_number(&out, &spec, address, 16, lower_digits, "0x");
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        format_text(&out, &spec, &c, 1);
        break;
      }
      case 's': {
        const char* text = va_arg(args, const char*);
        if (text == NULL) {
          text = "(null)";
        }
        size_t text_length;
        if (spec.precision >= 0) {
          const void* nul = memchr(text, '\0', static_cast<size_t>(spec.precision));
          text_length = nul != NULL ? static_cast<size_t>(static_cast<const char*>(nul) - text)
                                    : static_cast<size_t>(spec.precision);
        } else {
          text_length = strlen(text);
        }
        format_text(&out, &spec, text, text_length);
        break;
      }
      case '%':
        format_put(&out, '%');
        break;
      default:
        // Not a conversion: the text from the '%' on is written as it stands.
        format = conversion_start;
        format_put(&out, *format);
        break;
    }
    if (*format != '\0') {
      format++;
    }
  }
  if (size > 0) {
    out.buf[out.length < size ? out.length : size - 1] = '\0';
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
