// Fuzzes the module's switch-list reader: the input is the list's bytes. Each piece must
// fit its buffer, each path must end within it, hold no CR or LF and keep to its size, and
// the entries must be those the list's format gives. No stream may stay open.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "conservation/card_state.h"
#include "conservation/stage.h"
#include "native/list_read.h"
#include "native/native_runner.h"
#include "observer/observer.h"
#include "runners.h"

namespace {

using namespace pathrotator;

// Bounds each search for a NUL. The limits 499 and 498 in seen() are written out separately, so
// they must change together with it.
constexpr size_t kBuffer = 500;

// Aborting is what makes the fuzzer record the input as a crash; the list is escaped so that
// control bytes stay legible.
[[noreturn]] void fail(const std::string& what, const std::string& list) {
  std::fprintf(stderr, "switch list %s: %s\n", conservation::escaped(list).c_str(), what.c_str());
  std::abort();
}

// Where a NUL ends `text` within one buffer, or the buffer's size when none does.
size_t length(const char* text) {
  // The search is bounded because strlen would run past a buffer that lacks its NUL. Such a buffer
  // gives 500, which is over every limit that seen() tests.
  const void* nul = std::memchr(text, 0, kBuffer);
  return nul == nullptr ? kBuffer : static_cast<size_t>(static_cast<const char*>(nul) - text);
}

// Collects what the callback sees during one read; a fresh one serves each input.
struct Seen {
  std::vector<conservation::ListEntry> entries;
  std::vector<std::string> faults;
};

// Called back for each piece while the list is still being read. It notes faults instead of
// aborting, since the list's bytes, which fail() prints, are at hand only in the caller.
void seen(void* context, const char* line, const char* active, const char* parked) {
  Seen& out = *static_cast<Seen*>(context);
  const size_t piece = length(line);
  const size_t active_length = length(active);
  const size_t parked_length = length(parked);
  // Taken before the push below, so it is this entry's zero-based number in fault messages.
  const size_t index = out.entries.size();
  auto fault = [&](const std::string& what) {
    out.faults.push_back("entry " + std::to_string(index) + ": " + what);
  };
  if (piece > 499) fault("the piece has no NUL within 500 bytes");
  if (active_length > 499) fault("the active path is longer than 499 bytes");
  if (parked_length > 498) fault("the parked path is longer than 498 bytes");
  const std::string a(active, std::min(active_length, kBuffer));
  const std::string p(parked, std::min(parked_length, kBuffer));
  if (a.find_first_of("\r\n") != std::string::npos) fault("a CR or LF in the active path");
  if (p.find_first_of("\r\n") != std::string::npos) fault("a CR or LF in the parked path");
  // Stored as copies, since the reader may reuse its buffers for the next piece. Faulty entries
  // are kept too, so the count still matches the pieces read.
  out.entries.push_back({a, p});
}

// Member order matters: empty must exist before stage takes its address, and handheld, declared
// after stage, is destroyed before the card folder's owner.
struct Setup {
  Setup() : stage({}, &empty) {
    sim::HandheldOptions options;
    options.ms0 = stage.card();
    options.module = PATHROTATOR_FUZZ_MODULE_PATH;
    options.runner = sim::runner_for(options.module);
    handheld = std::make_unique<sim::ObservedHandheld>(options);
    handheld->boot();
    // The reference cast throws std::bad_cast if the module got a runner of another kind, as only
    // a NativeRunner is used here to look up a symbol.
    auto& runner = dynamic_cast<sim::NativeRunner&>(handheld->runner());
    read = reinterpret_cast<native_list_read_fn>(runner.symbol(NATIVE_LIST_READ_SYMBOL));
    if (read == nullptr) std::abort();
  }
  std::string empty;
  conservation::Stage stage;
  std::unique_ptr<sim::ObservedHandheld> handheld;
  native_list_read_fn read = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and kept for later ones, so the module boots once and the card folder
  // carries over between inputs.
  static Setup setup;
  const std::string list(reinterpret_cast<const char*>(data), size);
  {
    // Truncation removes the previous input's bytes, and binary mode keeps CR and LF as given. The
    // enclosing block closes the stream, so the whole list is written out before the read.
    std::ofstream out(setup.stage.card() / "seplugins" / "pathrotator.txt",
                      std::ios::binary | std::ios::trunc);
    out.write(list.data(), static_cast<std::streamsize>(list.size()));
  }
  Seen out;
  const int pieces = setup.read(&seen, &out);
  // Reported ahead of the comparisons, because a broken buffer explains more than the mismatch it
  // causes.
  for (const std::string& fault : out.faults) fail(fault, list);
  // A negative result can never equal the number of entries, so a read that failed stops here too.
  if (pieces != static_cast<int>(out.entries.size())) fail("the piece count is wrong", list);
  const std::vector<conservation::ListEntry> expected = conservation::list_entries(list);
  // Must precede the loop, which indexes both vectors by the expected size.
  if (out.entries.size() != expected.size()) {
    fail(std::to_string(out.entries.size()) + " entries, not " + std::to_string(expected.size()),
         list);
  }
  for (size_t i = 0; i < expected.size(); i++) {
    if (out.entries[i].active != expected[i].active ||
        out.entries[i].parked != expected[i].parked) {
      fail("entry " + std::to_string(i) + " is " + conservation::escaped(out.entries[i].active) +
               ";" + conservation::escaped(out.entries[i].parked) + ", not " +
               conservation::escaped(expected[i].active) + ";" +
               conservation::escaped(expected[i].parked),
           list);
    }
  }
  // Checked for every input because the handheld is shared: a leaked handle is pinned on the list
  // that caused it.
  if (setup.handheld->card().open_files() != 0) fail("the list's stream stayed open", list);
  return 0;
}
