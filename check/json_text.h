// JSON strings for the module's bytes: valid UTF-8 passes as it is, and every byte that
// is not part of valid UTF-8 is written as the lone surrogate \udcXX of its value XX, as
// Python's "surrogateescape" error handler does, so that 0xFF and a real 'ÿ' (\u00ff, or
// its two UTF-8 bytes) stay apart.
#pragma once

#include <string>
#include <string_view>

namespace pathrotator::check {

// The bytes as a JSON string literal, quotes included.
std::string json_string(std::string_view bytes);

// The bytes with those that do not print shown escaped (\xNN, \r, \n, \t, \\), for text
// output.
std::string printable(std::string_view bytes);

}  // namespace pathrotator::check
