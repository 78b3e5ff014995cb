/*
 * Builds the simulated handheld in two lazy steps, so a test may call a helper first and still
 * reach a loaded module. load_only is the gate for this: stepping a frame, looking up a symbol,
 * calling a function and reading a text go through it, and booted_ limits the boot to one per
 * handheld. Direct access then depends on the runner behind the handheld, the native one or, where
 * built in, the emulated one.
 */
#include "support/module_fixture.h"

#include <cstdlib>
#include <string_view>

#include "native/native_runner.h"
#if PATHROTATOR_TEST_HAVE_EMU
#include "emu/prx_runner.h"
#endif

namespace pathrotator::testing {

std::filesystem::path native_module() { return PATHROTATOR_NATIVE_MODULE_PATH; }

std::filesystem::path test_module() {
  // A variable that is set but empty counts as unset.
  if (const char* module = std::getenv("PATHROTATOR_TEST_MODULE"); module && *module) {
    return module;
  }
  return native_module();
}

sim::HandheldOptions module_options(const std::filesystem::path& ms0,
                                    const std::filesystem::path& module) {
  sim::HandheldOptions options;
  options.ms0 = ms0;
  options.module = module;
  options.runner = sim::runner_for(module);
  return options;
}

GoldenMode golden_mode() {
  const char* update = std::getenv("PATHROTATOR_UPDATE_GOLDEN");
  // Only the exact value "1" asks for new files; "0" or "true" still compares.
  if (update == nullptr || std::string_view(update) != "1") return GoldenMode::kCompare;
  return test_module().extension() == ".prx" ? GoldenMode::kLeaveToNative : GoldenMode::kWrite;
}

void ModuleTest::make(sim::DisplaySettings display, int menu_buffers, int menu_sets_buffer_at) {
  sim::HandheldOptions options = module_options(card.root(), test_module());
  options.display = display;
  options.menu_buffers = menu_buffers;
  options.menu_sets_buffer_at = menu_sets_buffer_at;
  handheld_ = std::make_unique<sim::ObservedHandheld>(std::move(options));
  // A second make replaces the handheld but keeps the card's folder, so the new one must boot
  // again.
  booted_ = false;
}

void ModuleTest::load_only() {
  if (!handheld_) make();
  if (!booted_) {
    handheld_->boot();
    booted_ = true;
  }
}

std::vector<sim::Event> ModuleTest::boot() {
  load_only();
  return frame(0);
}

std::vector<sim::Event> ModuleTest::frame(uint32_t buttons) {
  load_only();
  handheld_->set_buttons(buttons);
  return handheld_->step();
}

std::vector<sim::Event> ModuleTest::frames(int n, uint32_t buttons) {
  std::vector<sim::Event> out;
  for (int i = 0; i < n; i++) {
    auto events = frame(buttons);
    out.insert(out.end(), events.begin(), events.end());
  }
  return out;
}

std::vector<sim::Event> ModuleTest::press_chord() {
  auto events = frame(kChord);
  // The release frame's events are dropped, and a press therefore advances the handheld by two
  // frames.
  frame(0);
  return events;
}

void* ModuleTest::symbol(const char* name) {
  load_only();
  auto* native = dynamic_cast<sim::NativeRunner*>(&handheld_->runner());
  if (native == nullptr) {
    // ADD_FAILURE records the failure without leaving the function, hence the explicit null
    // return.
    ADD_FAILURE() << "direct calls need the native module";
    return nullptr;
  }
  return native->symbol(name);
}

int ModuleTest::call(const char* name, int argument) {
  load_only();
#if PATHROTATOR_TEST_HAVE_EMU
  // The emulated runner is tried first because symbol() fails the test on any runner but the
  // native one.
  if (auto* prx = dynamic_cast<sim::PrxRunner*>(&handheld_->runner())) {
    return prx->call(name, static_cast<uint32_t>(argument));
  }
#endif
  return function<int(int)>(name)(argument);
}

std::string ModuleTest::text(const char* name) {
  load_only();
#if PATHROTATOR_TEST_HAVE_EMU
  if (auto* prx = dynamic_cast<sim::PrxRunner*>(&handheld_->runner())) return prx->text_of(name);
#endif
  return function<char>(name);
}

void ModuleTest::TearDown() {
  // Without a boot there is no run to check for leaked handles.
  if (handheld_ && booted_) {
    EXPECT_EQ(handheld_->card().open_directories(), 0) << "a directory handle was left open";
    EXPECT_EQ(handheld_->card().open_files(), 0) << "a stream was left open";
  }
  handheld_.reset();
}

}  // namespace pathrotator::testing
