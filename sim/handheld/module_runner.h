// How a module file's code runs on the simulated handheld: natively (its shared object),
// on the emulated processor (its PRX) or inside the checker page's program. A runner
// loads the module, runs its threads frame by frame and serves their firmware calls
// from the Firmware; how the arguments cross and how a thread waits are its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pathrotator::sim {

// Figures that only the emulated processor can measure.
struct MachineStats {
  uint64_t worker_stack_used = 0;  // deepest stack of the worker thread, in bytes
  uint64_t worker_stack_size = 0;
  uint64_t instructions = 0;  // all instructions executed so far
  uint64_t idle_frames = 0;   // frames that drew nothing and ran no switch
  uint64_t idle_instructions = 0;
  uint64_t drawing_frames = 0;  // frames that drew a message and ran no switch
  uint64_t drawing_instructions = 0;
  uint64_t drawn_characters = 0;  // characters drawn in those frames
  uint64_t draws = 0;             // calls of overlay_draw_text, in every frame
  uint64_t switches = 0;
  uint64_t switch_instructions = 0;  // frames with a switch, all of their instructions
  uint64_t examined_entries = 0;     // entries examined by the switches' calls
  uint64_t fb_reads = 0;             // 32-bit accesses of the frame buffer by the module
  uint64_t fb_writes = 0;
};

class ModuleRunner {
 public:
  virtual ~ModuleRunner() = default;

  // The emulated processor's figures; nothing for a module that runs natively. Those of
  // the module's own functions (switches, drawings, examined entries) need the PRX's
  // symbols, and stay 0 without them.
  virtual std::optional<MachineStats> stats() const { return std::nullopt; }

  // Loads the module, checks its information record and calls module_start on a
  // thread of the loader's with the start argument (a NUL-terminated text). Throws
  // std::runtime_error with a clear message when the file cannot be loaded.
  virtual void load(const std::filesystem::path& file, std::string_view start_argument) = 0;

  // Runs the module's threads until the worker waits for the next vertical blank.
  // Returns false when no thread can run (none was started, or power was lost).
  virtual bool run_frame() = 0;

  // What module_start returned, once load() has called it.
  std::optional<int32_t> start_result() const { return start_result_; }

 protected:
  // Records module_start's result. A negative one fails the load, as the handheld's
  // loader fails it: throws std::runtime_error naming the file and the result.
  void record_start_result(const std::filesystem::path& file, int32_t result);

 private:
  std::optional<int32_t> start_result_;
};

}  // namespace pathrotator::sim
