/*
 * Predicts on copies of the card what the next presses would do, then prints the findings. A
 * shared lock comes first and the list file is tested; two handhelds are then booted, one to read
 * the entries and one to run the presses, each over its own snapshot. The report drawn from both
 * is written as text or JSON and gives the exit status. Exceptions of other kinds leave as
 * UsageError, so a caller can tell failures from a finished check by that one type.
 */
#include "check.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "card_lock.h"
#include "card_snapshot.h"
#include "check/check_report.h"
#include "check/report_render.h"
#include "module_file.h"
#include "native/native_runner.h"
#include "observer/observer.h"
#include "runners.h"
#include "runtime/frame_loop.h"
#include "switching/switch_list.h"
#include "usage_error.h"

namespace pathrotator::tools {

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& file, const std::string& name) {
  std::error_code error;
  if (fs::is_directory(file, error)) {
    throw UsageError(name +
                     " is a folder, not a file: --list takes a switch list file, such as "
                     "draft.txt");
  }
  // With `error` given, these tests return false for a missing path instead of throwing, so the
  // user gets this message and not the library's.
  if (!fs::is_regular_file(file, error)) {
    throw UsageError(name + ": no such switch list file. Give --list the path of a list file");
  }
  std::ifstream in(file, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  // A file that could not be opened leaves the stream failed without end-of-file and ends here; an
  // empty file passes and gives an empty string.
  if (!in && !in.eof()) throw UsageError(name + ": cannot read the switch list");
  return bytes;
}

// A powered-on handheld with `module` loaded, on a copy of the card in memory, with the
// file of --list as its switch list when given.
std::unique_ptr<sim::ObservedHandheld> make_handheld(const CheckConfig& config,
                                                     const fs::path& module) {
  sim::HandheldOptions options;
  options.storage = snapshot_card(config.ms0, config.list);
  options.module = module;
  // The runner is chosen from the module path, so that must be set before this line.
  options.runner = sim::runner_for(options.module);
  options.firmware = config.firmware;
  auto handheld = std::make_unique<sim::ObservedHandheld>(std::move(options));
  try {
    handheld->boot();
  } catch (const std::exception& e) {
    // A boot that fails counts as a usage error, which ends the program with status 2.
    throw UsageError(e.what());
  }
  return handheld;
}

// The module's answers: the list read by a shared object's own functions, and the
// presses run by the module of --module on a handheld of their own.
class ModuleOnHandheld final : public check::ModuleOracle {
 public:
  explicit ModuleOnHandheld(const CheckConfig& config) : config_(config) {
    reader_ = make_handheld(config, config.module);
    // Only a native runner will do for reading the entries. When the module runs on another kind,
    // the first handheld is replaced by one with `list_reader`; the presses still go to the module
    // asked for.
    if (dynamic_cast<sim::NativeRunner*>(&reader_->runner()) == nullptr) {
      reader_ = make_handheld(config, config.list_reader);
    }
    presses_ = make_handheld(config_, config_.module);
  }

  // The card as it is before any press.
  sim::Card& card() { return reader_->card(); }

  std::vector<check::ModuleEntry> read_list() override { return module_list_entries(*reader_); }

  check::PressRun press(int frame) override { return check::press_chord(*presses_, frame); }

  sim::Card& pressed_card() override { return presses_->card(); }

 private:
  // Kept by reference: the config must outlive this object.
  const CheckConfig& config_;
  std::unique_ptr<sim::ObservedHandheld> reader_;
  std::unique_ptr<sim::ObservedHandheld> presses_;
};

int check(const CheckConfig& config, std::ostream& out, std::ostream& err) {
  require_card_and_module(config.ms0, config.module);
  if (config.next < 0) throw UsageError("--next must be 0 or more");
  if (const auto why = not_a_memory_stick(config.ms0)) throw UsageError(*why);
  // Held until this function returns, so both snapshots are taken while no exclusive holder can
  // start changing the card.
  const CardLock lock(config.ms0, false);

  std::string name = SWITCH_LIST_PATH;
  if (config.list) {
    name = config.list->string();
    // Called for its errors alone, the bytes are dropped: snapshot_card would take an unreadable
    // list for a missing one and go on.
    read_file(*config.list, name);
  }
  ModuleOnHandheld module(config);
  check::CheckOptions options;
  options.next = config.next;
  const auto start = std::chrono::steady_clock::now();
  bool shown = false;
  // isatty asks about the process's standard error, so `err` must also be that very stream.
  if (isatty(STDERR_FILENO) && &err == &std::cerr) {
    // One total throughout, the most presses there can be; the line ends with the last.
    int most = 0;
    // The first call fixes the total: if it says 12 and a later one says 5, the line still reads
    // "of at most 12", and the line break comes at press 5. Nothing shows in the first two
    // seconds; after one line has been shown, the later ones come without that wait.
    options.progress = [&](int done, int presses) {
      if (most == 0) most = presses;
      if (shown || std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) {
        err << "\rpredicting press " << done << " of at most " << most
            << (done == presses ? "\n" : "") << std::flush;
        shown = true;
      }
    };
  }
  const check::Report report =
      check::make_report(module.card(), SWITCH_LIST_PATH, name, module, options);
  if (config.json) {
    check::write_report_json(report, out);
  } else {
    check::write_report_text(report, config.verbose, out);
  }
  out.flush();
  return check::exit_status(report);
}

}  // namespace

int check_switch_list(const CheckConfig& config, std::ostream& out, std::ostream& err) {
  try {
    return check(config, out, err);
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    throw UsageError(e.what());
  }
}

}  // namespace pathrotator::tools
