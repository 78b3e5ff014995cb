// What run takes from the command line about frames: the controller script, "FRAME:BUTTONS"
// entries, each word held from its frame until the next entry's; and the screenshots,
// "FRAME:FILE.png".
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pathrotator::tools {

// The button word of a BUTTONS part: names joined by '+' (SELECT START UP RIGHT DOWN
// LEFT L R TRIANGLE CIRCLE CROSS SQUARE, any case), a hex word such as 0x220, or '-'.
// Throws std::invalid_argument with a message that names the part.
uint32_t parse_buttons(std::string_view text);

class InputScript {
 public:
  // Adds the entries of a text: separated by spaces, tabs or line ends, with '#' starting
  // a comment that runs to the end of its line. Throws std::invalid_argument naming
  // `source` (such as "--input" or the file's name), the line for a text of several, and
  // the entry that is wrong, a frame given twice, or a frame before one given already.
  void add(std::string_view text, std::string_view source);

  // The word that holds in this frame: 0 before the first entry.
  uint32_t at(int frame) const;

  // The last frame with an entry; nothing without entries.
  std::optional<int> last_frame() const;

  bool empty() const { return words_.empty(); }

 private:
  std::map<int, uint32_t> words_;
};

struct Screenshot {
  int frame = 0;
  std::filesystem::path file;
};

// "FRAME:FILE.png". Throws std::invalid_argument for anything else, a file name that does
// not end in ".png" included.
Screenshot parse_screenshot(std::string_view text);

}  // namespace pathrotator::tools
