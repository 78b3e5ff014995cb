// The checker page's entry points, called from page.js. A program serves one check: fill
// the card with names, put the switch list's bytes in, run, then read the report, the
// screens and the mended list.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "card/card.h"
#include "card/memory_storage.h"
#include "check/check_report.h"
#include "check/json_text.h"
#include "check/list_fix.h"
#include "check/report_render.h"
#include "check/text_encoding.h"
#include "native/fiber_runner.h"
#include "native/list_read.h"
#include "observer/observer.h"
#include "page_card.h"
#include "runtime/frame_loop.h"
#include "switching/switch_list.h"

namespace pathrotator {

namespace {

struct Check {
  std::shared_ptr<sim::MemoryStorage> storage = std::make_shared<sim::MemoryStorage>();
  sim::Card card{storage};
  std::string list;  // the switch list's bytes
  std::string text;
  std::string json;
  std::string fixes;
  check::FixedList fixed;
  // The mendable warnings that the mended list still gets, checked again on the card.
  std::vector<check::Warning> left_over;
  std::vector<std::vector<uint8_t>> screens;  // RGBA, one per press shown
};

Check& page_check() {
  static Check instance;
  return instance;
}

std::vector<uint8_t> rgba(const sim::Display& display) {
  const std::vector<uint8_t> rgb = display.screen_rgb();
  std::vector<uint8_t> out(rgb.size() / 3 * 4);
  for (size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
    out[j] = rgb[i];
    out[j + 1] = rgb[i + 1];
    out[j + 2] = rgb[i + 2];
    out[j + 3] = 255;
  }
  return out;
}

std::string fixes_json(const check::FixedList& fixed,
                       const std::vector<check::Warning>& left_over) {
  const auto strings = [](const std::vector<std::string>& texts) {
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); i++) out += (i ? "," : "") + check::json_string(texts[i]);
    return out + "]";
  };
  std::string out = "{\"file\":" + strings(fixed.whole) + ",\"lines\":[";
  for (size_t i = 0; i < fixed.changes.size(); i++) {
    const check::ListChange& change = fixed.changes[i];
    out += (i ? "," : "") + std::string("{\"line\":") + std::to_string(change.line) +
           ",\"before\":" + check::json_string(change.before) +
           ",\"after\":" + check::json_string(change.after) +
           ",\"deleted\":" + (change.deleted ? "true" : "false") +
           ",\"what\":" + strings(change.what) + "}";
  }
  std::ostringstream left;
  for (size_t i = 0; i < left_over.size(); i++) {
    left << (i ? "," : "");
    check::write_warning_json(left_over[i], left);
  }
  return out + "],\"left_over\":[" + left.str() + "]}";
}

// The module's answers for check's report: the list read by its own functions, and the
// presses run by its own threads on the page's handheld, with the screen of each press
// that the page shows: the first `shown`.
class ModuleInPage final : public check::ModuleOracle {
 public:
  ModuleInPage(sim::ObservedHandheld& handheld, std::vector<std::vector<uint8_t>>& screens,
               int shown)
      : handheld_(handheld), screens_(screens), shown_(static_cast<size_t>(std::max(shown, 0))) {}

  std::vector<check::ModuleEntry> read_list() override {
    std::vector<check::ModuleEntry> entries;
    const auto seen = [](void* context, const char* line, const char* active, const char* parked) {
      static_cast<std::vector<check::ModuleEntry>*>(context)->push_back({line, active, parked});
    };
    if (native_list_read(seen, &entries) < 0) {
      throw std::runtime_error("the module cannot open the switch list");
    }
    return entries;
  }

  check::PressRun press(int frame) override {
    return check::press_chord(handheld_, frame, [&] {
      if (screens_.size() < shown_) screens_.push_back(rgba(handheld_.display()));
    });
  }

  sim::Card& pressed_card() override { return handheld_.card(); }

 private:
  sim::ObservedHandheld& handheld_;
  std::vector<std::vector<uint8_t>>& screens_;
  size_t shown_;
};

}  // namespace

sim::Card& web::page_card() { return page_check().card; }

namespace sim {

// The page's cards are names in memory, never a folder of its own.
std::shared_ptr<Storage> ms0_storage(const std::filesystem::path& ms0) {
  throw std::runtime_error(ms0.string() + ": the page reads no folders of its own");
}

}  // namespace sim

}  // namespace pathrotator

using pathrotator::page_check;

extern "C" {

// Names of the card, one a line: "d PATH" for a folder, "f PATH" for a file (empty until
// checker_put_file), PATH below the card's top folder with '/' between names.
EMSCRIPTEN_KEEPALIVE void checker_add_names(const char* text, int size) {
  std::string_view lines(text, static_cast<size_t>(size));
  while (!lines.empty()) {
    const size_t end = std::min(lines.find('\n'), lines.size());
    const std::string_view line = lines.substr(0, end);
    lines.remove_prefix(std::min(end + 1, lines.size()));
    if (line.size() < 3) continue;
    if (line[0] == 'd') {
      page_check().storage->add_folder(line.substr(2));
    } else {
      page_check().storage->add_file(line.substr(2), "");
    }
  }
}

// What the card's rules find at a card path: "folder", "file", "other" or "none".
EMSCRIPTEN_KEEPALIVE const char* checker_kind(const char* card_path) {
  const auto type = page_check().card.type(card_path);
  if (!type) return "none";
  switch (*type) {
    case pathrotator::sim::StoredType::kFolder:
      return "folder";
    case pathrotator::sim::StoredType::kFile:
      return "file";
    default:
      return "other";
  }
}

// The stored path of the card's switch list, "" when the card has no such file.
EMSCRIPTEN_KEEPALIVE const char* checker_list_path() {
  static std::string path;
  const auto stored = page_check().card.resolve(SWITCH_LIST_PATH);
  const bool file = page_check().card.type(SWITCH_LIST_PATH) == pathrotator::sim::StoredType::kFile;
  path = stored && file ? *stored : "";
  return path.c_str();
}

// The bytes of the file at a stored path; only the switch list's are ever given.
EMSCRIPTEN_KEEPALIVE void checker_put_file(const char* path, const char* bytes, int size) {
  page_check().list.assign(bytes, static_cast<size_t>(size));
  page_check().storage->add_file(path, page_check().list);
}

// A list to check in place of the card's own: it becomes the card's switch list, in the
// card's "seplugins" folder, which is made when missing.
EMSCRIPTEN_KEEPALIVE void checker_put_list(const char* bytes, int size) {
  auto& card = page_check().card;
  if (card.type("ms0:/seplugins") != pathrotator::sim::StoredType::kFolder) {
    page_check().storage->add_folder("seplugins");
  }
  const auto stored = card.resolve(SWITCH_LIST_PATH);
  checker_put_file(stored ? stored->c_str() : "seplugins/pathrotator.txt", bytes, size);
}

// Returns nothing: a fiber swap inside an export loses the export's result.
// `firmware` names the custom firmware that runs the menu, as `check --firmware` takes it.
EMSCRIPTEN_KEEPALIVE void checker_run(const char* list_name, int presses, const char* firmware) {
  using namespace pathrotator;
  sim::HandheldOptions options;
  options.storage = page_check().storage;
  options.firmware = sim::firmware_named(firmware).value_or(sim::kDefaultFirmware);
  options.module = "pathrotator";
  // The module is linked into the page's program: it runs on fibers, whatever the file.
  options.runner = [](sim::Firmware& firmware) {
    return std::make_unique<sim::FiberRunner>(firmware);
  };
  sim::ObservedHandheld handheld(std::move(options));
  handheld.boot();
  ModuleInPage module(handheld, page_check().screens, presses);
  check::CheckOptions check_options;
  check_options.next = presses;
  const check::Report report =
      check::make_report(handheld.card(), SWITCH_LIST_PATH, list_name, module, check_options);
  std::ostringstream text;
  check::write_report_text(report, false, text);
  page_check().text = text.str();
  std::ostringstream json;
  check::write_report_json(report, json);
  page_check().json = json.str();
  page_check().fixed = check::fix_list(page_check().list);
  page_check().left_over.clear();
  if (!page_check().fixed.whole.empty() || !page_check().fixed.changes.empty()) {
    // The mended list, checked again in place of the list on the card the presses ran on:
    // its mendable warnings are about the list's bytes alone, whatever the presses moved.
    auto& card = handheld.card();
    const auto stored = card.resolve(SWITCH_LIST_PATH);
    page_check().storage->add_file(stored ? *stored : "seplugins/pathrotator.txt",
                                   page_check().fixed.bytes);
    for (check::Warning& warning :
         check::list_warnings(card, SWITCH_LIST_PATH, list_name, module)) {
      if (check::mendable(warning.kind)) page_check().left_over.push_back(std::move(warning));
    }
  }
  page_check().fixes = fixes_json(page_check().fixed, page_check().left_over);
}

// 1 when the bytes are a list saved as UTF-16, as check tells it; else 0.
EMSCRIPTEN_KEEPALIVE int checker_utf16(const char* bytes, int size) {
  return pathrotator::check::utf16_text(std::string_view(bytes, static_cast<size_t>(size))) ? 1 : 0;
}

// The report as check prints it: its text (0) or its JSON (1).
EMSCRIPTEN_KEEPALIVE const char* checker_report(int json) {
  return json ? page_check().json.c_str() : page_check().text.c_str();
}

EMSCRIPTEN_KEEPALIVE int checker_presses() { return static_cast<int>(page_check().screens.size()); }

// The screen after a press's frame: 480 x 272 RGBA pixels, row-major.
EMSCRIPTEN_KEEPALIVE const uint8_t* checker_screen(int press) {
  return page_check().screens.at(static_cast<size_t>(press)).data();
}

// The mends of the list, as JSON: {"file": [...], "lines": [{"line", "before", "after",
// "deleted", "what": [...]}], "left_over": [warnings of the report's JSON]}.
EMSCRIPTEN_KEEPALIVE const char* checker_fixes() { return page_check().fixes.c_str(); }

// The mended list's bytes.
EMSCRIPTEN_KEEPALIVE const char* checker_fixed_list() { return page_check().fixed.bytes.data(); }
EMSCRIPTEN_KEEPALIVE int checker_fixed_size() {
  return static_cast<int>(page_check().fixed.bytes.size());
}

// The text of a C++ exception that reached the page, given the value thrown.
EMSCRIPTEN_KEEPALIVE const char* checker_error_text(void* thrown) {
  return static_cast<std::exception*>(thrown)->what();
}

}  // extern "C"
