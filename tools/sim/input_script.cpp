/*
 * Turns the command line's texts about frames into data: controller scripts into a map from frame
 * to button word, screenshot requests into a frame and a file. An InputScript can be filled by
 * several add() calls, and because they share one map, the rules on frame order and on one entry
 * for a frame hold across the calls too. at() then finds the word in force. Texts that break the
 * rules end in std::invalid_argument, with the faulty part quoted.
 */
#include "input_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <utility>

namespace pathrotator::tools {

namespace {

// Each name has a bit of its own, so joined names can be ORed: R+RIGHT is 0x0200 | 0x0020 =
// 0x0220.
constexpr std::pair<std::string_view, uint32_t> kButtons[] = {
    {"SELECT", 0x0001},   {"START", 0x0008},  {"UP", 0x0010},    {"RIGHT", 0x0020},
    {"DOWN", 0x0040},     {"LEFT", 0x0080},   {"L", 0x0100},     {"R", 0x0200},
    {"TRIANGLE", 0x1000}, {"CIRCLE", 0x2000}, {"CROSS", 0x4000}, {"SQUARE", 0x8000},
};

// The cast to unsigned char matters: toupper is undefined for negative values, which bytes above
// 127 can be as plain char.
std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

}  // namespace

uint32_t parse_buttons(std::string_view text) {
  if (text == "-") return 0;
  // A bare "0x" is too short for this branch and is refused below as an unknown button.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint32_t word = 0;
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data() + 2, end, word, 16);
    // `ptr != end` refuses trailing characters, as in "0x22g"; a value of more than 32 bits sets
    // `error`.
    if (error != std::errc() || ptr != end) {
      throw std::invalid_argument("'" + std::string(text) + "' is not a hex button word");
    }
    return word;
  }
  uint32_t word = 0;
  size_t start = 0;
  while (true) {
    const size_t plus = text.find('+', start);
    // For the last name `plus` is npos; the count is then larger than what is left, and substr
    // stops at the end of the text.
    const std::string name = upper(text.substr(start, plus - start));
    auto found = std::find_if(std::begin(kButtons), std::end(kButtons),
                              [&](const auto& button) { return button.first == name; });
    // An empty name, as in "R+" or "+R", matches no button and ends here too.
    if (found == std::end(kButtons)) {
      throw std::invalid_argument(
          "'" + std::string(text) + "': unknown button '" + name +
          "' (buttons: SELECT START UP RIGHT DOWN LEFT L R TRIANGLE CIRCLE CROSS SQUARE, "
          "a hex word such as 0x220, or - for none)");
    }
    word |= found->second;
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return word;
}

void InputScript::add(std::string_view text, std::string_view source) {
  const bool lines = text.find('\n') != std::string_view::npos;
  size_t at = 0;
  int line = 1;
  // Builds the exception and leaves the throw to the caller. `line` is captured by reference, so
  // the message has the line reached by then.
  auto wrong = [&](const std::string& what) {
    return std::invalid_argument(std::string(source) +
                                 (lines ? ", line " + std::to_string(line) : std::string()) + ": " +
                                 what);
  };
  while (at < text.size()) {
    const char c = text[at];
    if (c == '#') {
      // Stops on the line end, not after it, so the whitespace branch below still counts the line.
      at = text.find('\n', at);
      if (at == std::string_view::npos) break;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (c == '\n') line++;
      at++;
      continue;
    }
    size_t end = at;
    // A '#' ends an entry even without a space before it: "100:R#jump" is the entry "100:R" and a
    // comment.
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
           text[end] != '#') {
      end++;
    }
    const std::string_view entry = text.substr(at, end - at);
    std::string quoted = "'";
    quoted += entry;
    quoted += '\'';
    at = end;
    const size_t colon = entry.find(':');
    if (colon == std::string_view::npos) {
      throw wrong(quoted + " is not FRAME:BUTTONS, such as 120:R+RIGHT");
    }
    int frame = 0;
    const std::string_view number = entry.substr(0, colon);
    auto [ptr, error] = std::from_chars(number.data(), number.data() + number.size(), frame);
    // For an empty number `ptr` equals the end as well, hence the separate test for emptiness.
    const bool whole = ptr == number.data() + number.size() && !number.empty();
    // from_chars moves `ptr` past all the digits even when the value does not fit, so `whole`
    // tells 99999999999 from 99999999999x. A number with a minus sign gets the general message
    // below.
    if (error == std::errc::result_out_of_range && whole && number[0] != '-') {
      throw wrong(quoted + ": the frame is too large: the last frame there can be is " +
                  std::to_string(std::numeric_limits<int>::max() - 1));
    }
    if (error != std::errc() || !whole || frame < 0) {
      throw wrong(quoted + ": the frame must be a whole number, 0 or more");
    }
    uint32_t word = 0;
    try {
      word = parse_buttons(entry.substr(colon + 1));
    } catch (const std::invalid_argument& e) {
      throw wrong(quoted + ": " + e.what());
    }
    // The map is sorted, so its last key is the highest frame so far. An equal frame passes here
    // and is caught by the emplace below.
    if (!words_.empty() && words_.rbegin()->first > frame) {
      throw wrong(quoted + ": frame " + std::to_string(frame) + " is given after frame " +
                  std::to_string(words_.rbegin()->first) +
                  "; give the entries in the order of their frames");
    }
    if (!words_.emplace(frame, word).second) {
      throw wrong(quoted + ": frame " + std::to_string(frame) +
                  " has buttons already; give each frame one entry, with its buttons joined "
                  "by '+'");
    }
  }
}

uint32_t InputScript::at(int frame) const {
  // upper_bound finds the first entry after `frame`, so the one before it holds. With "100:R+RIGHT
  // 101:-", frame 99 gives 0, frame 100 gives 0x220 and frame 150 gives 0 from the entry at 101.
  auto next = words_.upper_bound(frame);
  if (next == words_.begin()) return 0;
  return std::prev(next)->second;
}

std::optional<int> InputScript::last_frame() const {
  if (words_.empty()) return std::nullopt;
  return words_.rbegin()->first;
}

Screenshot parse_screenshot(std::string_view text) {
  const size_t colon = text.find(':');
  // Stays -1 without a colon, so that one test below refuses both a missing and a malformed frame.
  int frame = -1;
  if (colon != std::string_view::npos) {
    auto [ptr, error] = std::from_chars(text.data(), text.data() + colon, frame);
    if (error == std::errc::result_out_of_range && ptr == text.data() + colon && text[0] != '-') {
      throw std::invalid_argument("--screenshot '" + std::string(text) +
                                  "': the frame is too large: the last frame there can be is " +
                                  std::to_string(std::numeric_limits<int>::max() - 1));
    }
    // "12x:a.png" would leave 12 in `frame`, so a number that stops short of the colon is reset.
    if (error != std::errc() || ptr != text.data() + colon) frame = -1;
  }
  // `frame < 0` is tested first and covers the missing colon, for which `colon + 1` would wrap to
  // 0. "121:" fails the second test, having no file name.
  if (frame < 0 || colon + 1 >= text.size()) {
    throw std::invalid_argument("--screenshot '" + std::string(text) +
                                "' is not FRAME:FILE.png, such as 121:after.png");
  }
  const std::filesystem::path file(text.substr(colon + 1));
  std::string extension = file.extension().string();
  // Only this copy is lowered: "A.PNG" is accepted and keeps its spelling in the result.
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != ".png") {
    throw std::invalid_argument("--screenshot '" + std::string(text) +
                                "': a screenshot is saved as PNG: give a file name that ends in "
                                ".png, such as " +
                                std::string(text.substr(0, colon)) + ":" +
                                std::filesystem::path(file).replace_extension(".png").string());
  }
  return {frame, file};
}

}  // namespace pathrotator::tools
