// Fuzzes whole switches: the input is decoded into a switch list, a small card tree and
// frames of button words and card faults, run on the simulated handheld with the module,
// and checked after every frame as the conservation tests check: nothing lost, merged,
// replaced or moved, nothing outside the card changed, the log only grown by whole lines,
// no handle left open.
//
// The input: a 16-bit little-endian list length and that many list bytes (a length of
// 0xffff: no list); a tree count and, per item, a byte (bits 0-1 the kind: folder, file,
// link, folder; bits 2-7 the path) and a length-prefixed content; then one byte per frame
// (bits 0-2 the buttons; bit 3 sets the faults from this frame on: bit 4 the next rename
// fails, bit 5 the list cannot be opened, bit 6 the log cannot be opened, bit 7 list
// reads stop at the next byte times 3).
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "conservation/cases.h"
#include "support/inputs.h"

namespace {

using namespace pathrotator;
using conservation::TreeItem;

constexpr std::array kPaths = {"A",           "B",
                               "C",           "a",
                               "PSP/GAME/X",  "PSP/GAME/X1",
                               "PSP/GAME/X2", "PSP/GAME/x1",
                               "OTHER/A",     "OTHER/B",
                               "seplugins",   "PSP",
                               "PSP/GAME",    "pathrotator.log"};
constexpr std::array<uint32_t, 8> kButtons = {0, 0x220, 0x200, 0x020, 0x4220, 0x4000, 0x220, 0};
constexpr size_t kMaxFrames = 48;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string bytes(size_t n) {
    n = std::min(n, size_ - std::min(at_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

conservation::Case decode(Input& in) {
  conservation::Case c;
  const size_t length = in.byte() | size_t{in.byte()} << 8;
  c.list_present = length != 0xffff;
  if (c.list_present) {
    std::string list = in.bytes(length);
    for (size_t start = 0; start < list.size();) {
      size_t end = list.find('\n', start);
      end = end == std::string::npos ? list.size() : end + 1;
      c.lines.push_back(list.substr(start, end - start));
      start = end;
    }
  }
  for (int items = in.byte() % 9; items > 0; items--) {
    const uint8_t item = in.byte();
    constexpr std::array kKinds = {TreeItem::Kind::kFolder, TreeItem::Kind::kFile,
                                   TreeItem::Kind::kLink, TreeItem::Kind::kFolder};
    TreeItem tree_item{kKinds[item & 3], kPaths[(item >> 2) % kPaths.size()], ""};
    tree_item.bytes = in.bytes(in.byte() % 32);
    if (tree_item.kind == TreeItem::Kind::kLink) {
      tree_item.bytes = tree_item.bytes.empty() ? "outer" : "sentinel";
    }
    c.tree.push_back(std::move(tree_item));
  }
  while (!in.empty() && c.steps.size() < kMaxFrames) {
    const uint8_t step = in.byte();
    conservation::Step s{kButtons[step & 7], std::nullopt};
    if (step & 0x08) {
      sim::CardFaults faults;
      faults.fail_next_rename = (step & 0x10) != 0;
      if (step & 0x20) faults.unopenable.push_back(testing::kSwitchListPath);
      if (step & 0x40) faults.unopenable.push_back(testing::kEventLogPath);
      if (step & 0x80) faults.read_limits[testing::kSwitchListPath] = uint64_t{in.byte()} * 3;
      s.faults = faults;
    }
    c.steps.push_back(s);
  }
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One handheld for the whole run: the fuzzer's coverage counters of the module must
  // stay mapped, so the module is loaded once and never unloaded.
  static conservation::Stage stage({}, nullptr);
  static sim::ObservedHandheld* handheld = [] {
    sim::HandheldOptions options;
    options.ms0 = stage.card();
    options.module = PATHROTATOR_NATIVE_MODULE_PATH;
    options.runner = sim::runner_for(options.module);
    auto* h = new sim::ObservedHandheld(options);
    h->boot();
    return h;
  }();
  Input in(data, size);
  const conservation::Case c = decode(in);
  if (auto fault = conservation::run_case_on(c, stage, *handheld)) {
    std::fprintf(stderr, "%s%s\n", conservation::describe(c).c_str(), fault->c_str());
    std::abort();
  }
  return 0;
}
