// The list builder's entry points, called from builder.js on a program whose card holds
// the page's names (checker_add_names). The list written here is then checked like any
// other: checker_put_list and checker_run.
#include <emscripten.h>

#include <string>
#include <string_view>
#include <vector>

#include "check/json_text.h"
#include "check/list_builder.h"
#include "page_card.h"

namespace pathrotator::web {

namespace {

using check::RotationChoice;
using check::SetFolder;

std::string choice_json(const RotationChoice& choice) {
  std::string out = "{\"active\":" + check::json_string(choice.active) +
                    ",\"occupied\":" + (choice.occupied ? "true" : "false") +
                    ",\"current\":" + check::json_string(choice.current) + ",\"folders\":[";
  for (size_t i = 0; i < choice.folders.size(); i++) {
    const SetFolder& folder = choice.folders[i];
    out += (i ? "," : "") + std::string("{\"path\":") + check::json_string(folder.path) +
           ",\"name\":" + check::json_string(folder.name) +
           ",\"proposed\":" + (folder.proposed ? "true" : "false") + "}";
  }
  return out + "]}";
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    if (end > 0) lines.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

std::string& answer() {
  static std::string text;
  return text;
}

}  // namespace

}  // namespace pathrotator::web

using namespace pathrotator::web;
using namespace pathrotator::check;

extern "C" {

// The active paths that the card's folders offer, as JSON: [{"active", "occupied",
// "current", "folders": [{"path", "name", "proposed"}]}].
EMSCRIPTEN_KEEPALIVE const char* builder_choices() {
  std::string out = "[";
  for (const RotationChoice& choice : rotation_choices(page_card())) {
    out += (out.size() > 1 ? "," : "") + choice_json(choice);
  }
  answer() = out + "]";
  return answer().c_str();
}

// The same for one active path, as one JSON object.
EMSCRIPTEN_KEEPALIVE const char* builder_choice(const char* active) {
  answer() = choice_json(rotation_choice(page_card(), active));
  return answer().c_str();
}

// A path as the card spells what it names ("ms0:/psp/game/" as "ms0:/PSP/GAME"), or as
// it stands where the card places nothing.
EMSCRIPTEN_KEEPALIVE const char* builder_spelled(const char* path) {
  const auto stored = page_card().resolve(path);
  answer() = stored ? "ms0:/" + *stored : std::string(path);
  return answer().c_str();
}

// A list for the active path, the sets' parked paths one a line, and the current set's
// parked path or name: {"list": TEXT} or {"reasons": [TEXT, ...]}.
EMSCRIPTEN_KEEPALIVE const char* builder_write(const char* active, const char* sets,
                                               const char* current) {
  const BuiltList built = build_list(page_card(), {active, lines_of(sets), current});
  if (built.reasons.empty()) {
    answer() = "{\"list\":" + pathrotator::check::json_string(built.list) + "}";
  } else {
    answer() = "{\"reasons\":[";
    for (size_t i = 0; i < built.reasons.size(); i++) {
      answer() += (i ? "," : "") + pathrotator::check::json_string(built.reasons[i]);
    }
    answer() += "]}";
  }
  return answer().c_str();
}

}  // extern "C"
