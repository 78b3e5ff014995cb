// Which text encoding a switch list's bytes are in, where the module reads only bytes: the
// one rule for check's warning, the page's corrected list and the page's refusal of a file
// that is not text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pathrotator::check {

// A list saved as UTF-16 ("Unicode" in Notepad).
struct Utf16 {
  bool little_endian = true;
  bool mark = false;      // it starts with its byte-order mark, FF FE or FE FF
  bool odd_byte = false;  // an odd number of bytes: the last one has no partner
};

// UTF-16 where the bytes start with a byte-order mark, or, without one, where each pair of
// bytes holds one NUL, always in the same place: the high byte (little-endian) or the low
// one (big-endian), as plain text in UTF-16 has. A last byte without its partner is no
// character, and does not keep a file from being UTF-16. Nothing for any other bytes.
std::optional<Utf16> utf16_text(std::string_view bytes);

// UTF-16 as UTF-8, without its byte-order mark and any last byte without a partner;
// nothing where a surrogate is unpaired.
std::optional<std::string> utf16_to_utf8(std::string_view bytes, const Utf16& encoding);

}  // namespace pathrotator::check
