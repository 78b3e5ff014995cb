/*
 * Turns message kinds, rename results, press numbers and counts into the English text that run and
 * check print. The functions share no state and build their strings from their arguments alone.
 * presses_words passes each number through with_commas, so large press numbers are grouped like
 * other counts.
 */
#include "words.h"

#include "card/card.h"

namespace pathrotator::check {

const char* message_kind_name(sim::Event::Message kind) {
  switch (kind) {
    case sim::Event::Message::kStatus:
      return "status";
    case sim::Event::Message::kError:
      return "error";
    case sim::Event::Message::kBanner:
      return "banner";
    case sim::Event::Message::kNone:
      // kNone shares the nullptr return with values outside the enumerators, so callers must test
      // the result before printing it.
      break;
  }
  return nullptr;
}

std::string rename_failure(int result) {
  switch (result) {
    case sim::kCardExists:
      return "a folder or file of that name exists already";
    case sim::kCardNoEntry:
      return "there is no folder of the old name";
    case sim::kCardBadDevice:
      return "a path is empty or not on the Memory Stick (it does not start with ms0:/)";
    case sim::kCardInvalid:
      return "the new name is one the card cannot hold";
    case sim::kCardNameTooLong:
      return "the new name has more than " + std::to_string(sim::kFatNameMax) +
             " characters, the most that a name on the card can have";
    case sim::kCardReadOnly:
      return "the PC will not let this copy of the card change there (the folder, or the "
             "folder it lies in, is read-only, immutable or append-only on the PC); this is "
             "about the copy on the PC, not the handheld";
    case sim::kCardIoError:
      return "the card refused the write (it may be locked, read-only or failing)";
    // Results without a sentence of their own keep their number in the text.
    default:
      return "the card gave error " + std::to_string(result);
  }
}

std::string presses_words(const std::vector<int>& presses) {
  std::string out = presses.size() == 1 ? "press " : "presses ";
  for (size_t i = 0; i < presses.size(); i++) {
    // For {1, 3, 5}, i = 1 adds ", " and i = 2, the last, adds " and ". An empty vector yields
    // just "presses ".
    if (i > 0) out += i + 1 == presses.size() ? " and " : ", ";
    out += with_commas(static_cast<size_t>(presses[i]));
  }
  return out;
}

std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

std::string with_commas(size_t count) {
  const std::string digits = std::to_string(count);
  std::string out;
  for (size_t i = 0; i < digits.size(); i++) {
    // A comma goes in where the digits left are a multiple of three: 294357 gets one at i = 3. The
    // i > 0 test keeps one off the front, where six digits are left.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace pathrotator::check
