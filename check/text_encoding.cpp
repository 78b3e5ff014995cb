#include "text_encoding.h"

#include <cstdint>

namespace pathrotator::check {

namespace {

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::optional<Utf16> utf16_text(std::string_view bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const bool odd = bytes.size() % 2 != 0;
  if (bytes.starts_with("\xFF\xFE")) return Utf16{true, true, odd};
  if (bytes.starts_with("\xFE\xFF")) return Utf16{false, true, odd};
  bool low_nul = true;
  bool high_nul = true;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    low_nul = low_nul && bytes[i] == '\0' && bytes[i + 1] != '\0';
    high_nul = high_nul && bytes[i + 1] == '\0' && bytes[i] != '\0';
  }
  if (high_nul) return Utf16{true, false, odd};
  if (low_nul) return Utf16{false, false, odd};
  return std::nullopt;
}

std::optional<std::string> utf16_to_utf8(std::string_view bytes, const Utf16& encoding) {
  const auto unit = [&](size_t i) {
    const auto a = static_cast<uint8_t>(bytes[i]);
    const auto b = static_cast<uint8_t>(bytes[i + 1]);
    return static_cast<char32_t>(encoding.little_endian ? a | (b << 8) : (a << 8) | b);
  };
  std::string out;
  for (size_t i = encoding.mark ? 2 : 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xDC00 && c < 0xE000) return std::nullopt;
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      const char32_t low = unit(i + 2);
      if (low < 0xDC00 || low >= 0xE000) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    append_utf8(c, out);
  }
  return out;
}

}  // namespace pathrotator::check
