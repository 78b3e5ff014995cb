// Fuzzes the emulated handheld's reading of a module file, which any file given to
// `--module` reaches: the input is the file. Loading it must give a clear error, a
// std::runtime_error whose text names the cause, or a module whose module_start ran and
// returned; never a crash, another exception or a hang. Module files with their symbols
// (.sym.prx) come as one file, as the emulated handheld reads them too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "card/card.h"
#include "card/host_folder_storage.h"
#include "card/scratch_folder.h"
#include "emu/prx_runner.h"
#include "handheld/display.h"
#include "handheld/firmware.h"
#include "observer/events.h"

namespace {

using namespace pathrotator;

// Every error names the file it was reading, and the reason after it.
void check_error(const std::string& text, const std::filesystem::path& file) {
  if (text.find(file.filename().string()) == std::string::npos ||
      text.size() <= file.string().size() + 2) {
    std::fprintf(stderr, "an error that names no file or no cause: \"%s\"\n", text.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sim::ScratchFolder folder;
  static const std::filesystem::path file = folder.host("module.prx");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  sim::Card card(sim::host_folder(folder.root()));
  sim::Display display;
  sim::Firmware firmware(card, display);
  sim::PrxRunner runner(firmware);
  try {
    runner.load(file, "ms0:/seplugins/pathrotator.prx");
    if (!runner.start_result()) {
      std::fprintf(stderr, "a load that ran no module_start\n");
      std::abort();
    }
  } catch (const std::runtime_error& error) {
    check_error(error.what(), file);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "not a load error: %s\n", error.what());
    std::abort();
  }
  return 0;
}
