/*
 * Turns arbitrary bytes into text that still tells one byte sequence from another. json_string
 * asks utf8_sequence at each position whether to copy a whole character or escape a single byte,
 * while printable judges every byte alone. Both share append_hex for the numeric escapes and keep
 * no state between calls.
 */
#include "json_text.h"

#include <cstdint>
#include <cstdio>

namespace pathrotator::check {

namespace {

// The length of the valid UTF-8 sequence that starts at `at`, or 0 when the byte there
// does not start one.
size_t utf8_sequence(std::string_view s, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(at);
  size_t length;
  uint32_t code;
  if (lead < 0x80) return 1;
  // 0xc0 and 0xc1 are no leads: they could only start overlong forms of codes below 0x80.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > s.size()) return 0;
  for (size_t i = 1; i < length; i++) {
    if ((byte(at + i) & 0xc0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20ac.
    code = code << 6 | (byte(at + i) & 0x3f);
  }
  // Overlong forms, codes past 0x10ffff and encoded surrogates are refused, so ED A0 80 (0xd800)
  // does not pass as a character.
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10ffff ||
      (code >= 0xd800 && code <= 0xdfff)) {
    return 0;
  }
  return length;
}

void append_hex(std::string& out, const char* format, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

}  // namespace

std::string json_string(std::string_view bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<uint8_t>(bytes[i]);
    const size_t length = utf8_sequence(bytes, i);
    if (length == 0) {
      append_hex(out, "\\udc%02x", c);
      // Only one byte is passed over, so a valid sequence right after a stray byte is still found.
      i++;
      continue;
    }
    if (length > 1) {
      out.append(bytes.substr(i, length));
      i += length;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          append_hex(out, "\\u%04x", c);
        } else {
          out += static_cast<char>(c);
        }
    }
    i++;
  }
  out += '"';
  return out;
}

std::string printable(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Bytes from 0x7f up are escaped even inside valid UTF-8: C3 A9 becomes \xc3\xa9.
        if (c < 0x20 || c >= 0x7f) {
          append_hex(out, "\\x%02x", c);
        } else {
          out += ch;
        }
    }
  }
  return out;
}

}  // namespace pathrotator::check
