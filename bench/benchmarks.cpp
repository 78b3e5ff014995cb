// Wall-clock costs of the native module and of the simulated handheld that runs it. These
// are timings of this machine, for comparison between runs; the counted figures that the
// tests hold to their limits are pathrotator-figures'.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "figures.h"
#include "native/native_runner.h"
#include "observer/observer.h"
#include "runners.h"
#include "runtime/frame_loop.h"
#include "switching/switch_list.h"

namespace pathrotator {
namespace {

constexpr double kFramesPerSecond = 59.94;

// The native module on a fresh card laid out as `layout`, powered on and run past its
// load banner, so that the frames that follow draw nothing.
class Bench {
 public:
  explicit Bench(const figures::Layout& layout) {
    figures::lay_out(card_, layout);
    sim::HandheldOptions options;
    options.ms0 = card_.root();
    options.module = figures::native_module();
    options.runner = sim::runner_for(options.module);
    handheld_ = std::make_unique<sim::ObservedHandheld>(std::move(options));
    for (int i = 0; i < MESSAGE_FRAMES; i++) handheld_->step();
  }

  sim::ObservedHandheld& handheld() { return *handheld_; }
  sim::NativeRunner& runner() { return dynamic_cast<sim::NativeRunner&>(handheld_->runner()); }

  // Runs the module's threads for one frame, without the menu's repaint around it.
  void module_frame() { handheld_->runner().run_frame(); }

  // Presses the chord for one frame. On rotation(2) each press swaps the two folders and
  // starts the 60-character status message anew. Returns the text the frame drew: the
  // status message of the folder brought in (the screen shows the 58 cells that fit).
  std::string switch_frame(bool whole_frames) {
    handheld_->set_buttons(CHORD_MASK);
    std::vector<sim::Event> events;
    if (whole_frames) {
      events = handheld_->step();
    } else {
      module_frame();
      events = handheld_->observer().end_frame();
    }
    handheld_->set_buttons(0);
    std::string drawn;
    for (const sim::Event& event : events) {
      if (event.kind == sim::Event::Kind::kRename && event.ok) {
        drawn = SWITCH_STATUS_PREFIX + event.from;
      }
    }
    return drawn;
  }

 private:
  sim::ScratchFolder card_;
  std::unique_ptr<sim::ObservedHandheld> handheld_;
};

void BM_IdleFrame(benchmark::State& state) {
  Bench bench(figures::rotation(2));
  for (auto _ : state) bench.module_frame();
}
BENCHMARK(BM_IdleFrame);

// Frames that draw the status message "Switched to: " and a 47-byte parked path. The
// chord frame that starts the message runs with the timer stopped.
void BM_MessageFrame(benchmark::State& state) {
  Bench bench(figures::rotation(2));
  int left = 0;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      if (bench.switch_frame(false).size() != 60) {
        state.SkipWithError("the switch did not start the 60-character status message");
        break;
      }
      left = MESSAGE_FRAMES - 1;
      state.ResumeTiming();
    }
    bench.module_frame();
    left--;
  }
}
BENCHMARK(BM_MessageFrame);

// One switch, composed as the frame loop composes it, over rotation(entries): parking
// tests every entry and activation wraps to the top. The folders are put back with the
// timer stopped.
void BM_Switch(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  Bench bench(figures::rotation(entries));
  auto* park = bench.runner().function<int()>("park_entry");
  auto* activate = bench.runner().function<int(int)>("activate_entry");
  sim::Card& card = bench.handheld().card();
  const std::string active = "ms0:/PSP/GAME";
  for (auto _ : state) {
    const int parked = park();
    if (activate(parked + 1) == -1) activate(0);
    state.PauseTiming();
    if (parked != entries - 1 || card.rename(active, figures::rotation_parked(0)) < 0 ||
        card.rename(figures::rotation_parked(entries - 1), active) < 0) {
      state.SkipWithError("the switch did not go as laid out");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["entries"] = entries;
}
BENCHMARK(BM_Switch)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Whole frames of the simulated handheld (the menu's repaint, the module, the frame's
// events), as frames run per second and as virtual seconds per second.
void simulator_throughput(benchmark::State& state, bool message) {
  Bench bench(figures::rotation(2));
  int left = 0;
  for (auto _ : state) {
    if (message && left == 0) {
      state.PauseTiming();
      if (bench.switch_frame(true).size() != 60) {
        state.SkipWithError("the switch did not start the 60-character status message");
        break;
      }
      left = MESSAGE_FRAMES - 1;
      state.ResumeTiming();
    }
    bench.handheld().step();
    left--;
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter(frames / kFramesPerSecond, benchmark::Counter::kIsRate);
}

void BM_SimulatorIdle(benchmark::State& state) { simulator_throughput(state, false); }
BENCHMARK(BM_SimulatorIdle);

void BM_SimulatorMessage(benchmark::State& state) { simulator_throughput(state, true); }
BENCHMARK(BM_SimulatorMessage);

}  // namespace
}  // namespace pathrotator

BENCHMARK_MAIN();
