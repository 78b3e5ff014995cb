// Wall-clock costs of pathrotator-sim's own work, as a user meets it: check over a list,
// run over a card, and idle frames. Each card holds 50,000 names in ms0:/PSP, the list's
// folders and files of no entry's, so that what a lookup costs shows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "card/scratch_folder.h"
#include "check.h"
#include "figures.h"
#include "run.h"

namespace pathrotator {
namespace {

constexpr int kCardNames = 50'000;
constexpr int kRunFrames = 10'000;
constexpr int kPressEvery = 1'000;  // frames between the presses of a run

// Drops what it is given: the tools' output.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::ostream& null_stream() {
  static NullBuffer buffer;
  static std::ostream out(&buffer);
  return out;
}

// rotation(entries) with empty files up to kCardNames names in ms0:/PSP, made once a
// process for each size.
const sim::ScratchFolder& card_of(int entries) {
  static std::map<int, std::unique_ptr<sim::ScratchFolder>> cards;
  auto& card = cards[entries];
  if (!card) {
    card = std::make_unique<sim::ScratchFolder>();
    figures::lay_out(*card, figures::rotation(entries));
    for (int i = entries; i < kCardNames; i++) {
      char name[32];
      std::snprintf(name, sizeof name, "PSP/OTHER_%05d.BIN", i);
      card->file(name, "");
    }
  }
  return *card;
}

// check on a list of N lines: the card read into memory, the list's warnings, and the
// whole rotation predicted, N presses, the first of which tests both paths of every entry.
void BM_Check(benchmark::State& state) {
  tools::CheckConfig config;
  config.ms0 = card_of(static_cast<int>(state.range(0))).root();
  config.module = figures::native_module();
  config.list_reader = figures::native_module();
  std::ostringstream err;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tools::check_switch_list(config, null_stream(), err));
  }
  state.counters["lines"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_Check)->Arg(10)->Arg(1'000)->Arg(3'000)->Unit(benchmark::kMillisecond);

tools::RunConfig run_config(const sim::ScratchFolder& card, const std::filesystem::path& module,
                            int frames, bool presses) {
  tools::RunConfig config;
  config.ms0 = card.root();
  config.module = module;
  config.frames = frames;
  if (presses) {
    std::string input;
    for (int frame = kPressEvery / 2; frame < frames; frame += kPressEvery) {
      input += std::to_string(frame) + ":R+RIGHT " + std::to_string(frame + 1) + ":- ";
    }
    config.input.add(input, "--input");
  }
  return config;
}

// Puts rotation(entries) back as it was laid out, the last entry in, after presses.
void put_back(const sim::ScratchFolder& card, int entries) {
  const auto host = [&](const std::string& path) { return card.root() / path.substr(5); };
  const std::filesystem::path active = card.root() / "PSP/GAME";
  for (int i = 0; i < entries - 1; i++) {
    if (std::filesystem::exists(host(figures::rotation_parked(i)))) continue;
    std::filesystem::rename(active, host(figures::rotation_parked(i)));
    std::filesystem::rename(host(figures::rotation_parked(entries - 1)), active);
    return;
  }
}

// run for 10,000 frames over N entries, the last one in, with a press every 1,000 frames.
// The first press parks the last entry and wraps to the top, so it tests every entry's two
// paths and runs on the Memory Stick for N x 3.3 ms of virtual time; the presses that fall
// in that time are missed, and those after it bring in the next entry. The layout is put
// back between runs with the timer stopped.
void BM_Run(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const sim::ScratchFolder& card = card_of(entries);
  const auto config = run_config(card, figures::native_module(), kRunFrames, true);
  for (auto _ : state) {
    tools::run_module(config, null_stream());
    state.PauseTiming();
    put_back(card, entries);
    state.ResumeTiming();
  }
  state.counters["entries"] = entries;
}
BENCHMARK(BM_Run)->Arg(10)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// A run of frames with nothing pressed, on the module's shared object or its PRX on the
// emulated processor: frames/s over the whole run, its start included.
void idle_run(benchmark::State& state, const std::filesystem::path& module, int frames) {
  static sim::ScratchFolder card;
  card.folder("PSP");
  const auto config = run_config(card, module, frames, false);
  for (auto _ : state) tools::run_module(config, null_stream());
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                                                  benchmark::Counter::kIsRate);
}

void BM_IdleRunNative(benchmark::State& state) {
  idle_run(state, figures::native_module(), 1'000'000);
}
BENCHMARK(BM_IdleRunNative)->Unit(benchmark::kMillisecond);

void BM_IdleRunEmulated(benchmark::State& state) {
  const auto prx = figures::prx_module();
  if (!prx) {
    state.SkipWithError("this build made no pathrotator.prx, or cannot run it");
    return;
  }
  idle_run(state, *prx, 100'000);
}
BENCHMARK(BM_IdleRunEmulated)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pathrotator
