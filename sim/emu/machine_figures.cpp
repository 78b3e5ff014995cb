/*
 * Splits the instruction total by frame: begin_frame notes the running count, and end_frame books
 * the difference as switch, drawing or idle.
 */
#include "emu/machine_figures.h"

namespace pathrotator::sim::emu {

void MachineFigures::text_drawn(int32_t characters) {
  stats_.draws++;
  if (characters > 0) frame_characters_ += characters;
}

void MachineFigures::begin_frame() {
  frame_start_ = stats_.instructions;
  frame_switched_ = false;
  frame_characters_ = 0;
}

void MachineFigures::end_frame() {
  const uint64_t spent = stats_.instructions - frame_start_;
  // A switch outranks drawing: a frame that did both counts only here, and its characters are
  // dropped.
  if (frame_switched_) {
    stats_.switches++;
    stats_.switch_instructions += spent;
  } else if (frame_characters_ > 0) {
    stats_.drawing_frames++;
    stats_.drawing_instructions += spent;
    stats_.drawn_characters += static_cast<uint64_t>(frame_characters_);
  } else {
    stats_.idle_frames++;
    stats_.idle_instructions += spent;
  }
}

}  // namespace pathrotator::sim::emu
