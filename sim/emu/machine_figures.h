// The counting behind MachineStats: what the emulated processor tells as it runs the
// module, summed into the figures, and each frame sorted by what it did.
#pragma once

#include <cstdint>

#include "handheld/firmware.h"

namespace pathrotator::sim::emu {

class MachineFigures {
 public:
  // A block of `count` instructions is about to run.
  void instructions(uint32_t count) { stats_.instructions += count; }
  // The module read or wrote a word of the frame buffer.
  void frame_buffer_access(bool write) { (write ? stats_.fb_writes : stats_.fb_reads)++; }
  // switch_list_reduce was entered.
  void entry_examined() { stats_.examined_entries++; }
  // park_entry returned: the frame runs a switch.
  void switch_ran() { frame_switched_ = true; }
  // overlay_draw_text returned this many characters drawn.
  void text_drawn(int32_t characters);

  // A frame's start and end: the instructions between them go to the switch frames, the
  // drawing frames (a text drawn, no switch) or the idle ones.
  void begin_frame();
  void end_frame();

  uint64_t instruction_count() const { return stats_.instructions; }
  // The figures so far; the worker's stack is the runner's to add.
  const MachineStats& stats() const { return stats_; }

 private:
  MachineStats stats_{};
  uint64_t frame_start_ = 0;
  bool frame_switched_ = false;
  int64_t frame_characters_ = 0;
};

}  // namespace pathrotator::sim::emu
