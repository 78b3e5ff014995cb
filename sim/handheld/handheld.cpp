/*
 * Ties the card, display, firmware and module runner into one machine that moves on a frame at a
 * time. A step brings the clock to the next vertical blank, lets the menu catch up on the
 * refreshes that went by, then runs the module's pass. Refreshes are numbered from the blank at or
 * before frame 0's sample.
 */
#include "handheld/handheld.h"

#include <stdexcept>
#include <string>

namespace pathrotator::sim {

// The initializers read options_, not the parameter, which has been moved from by then. The
// firmware keeps references to the card and display, so both are made before it and outlive it.
Handheld::Handheld(HandheldOptions options)
    : options_(std::move(options)),
      card_(
          std::make_unique<Card>(options_.storage ? options_.storage : ms0_storage(options_.ms0))),
      display_(std::make_unique<Display>(options_.display)),
      firmware_(std::make_unique<Firmware>(*card_, *display_, options_.firmware)) {
  if (options_.menu_buffers != 1 && options_.menu_buffers != 2) {
    throw std::invalid_argument("the menu draws with 1 or 2 frame buffers, not " +
                                std::to_string(options_.menu_buffers));
  }
  if (options_.menu_buffers == 2 && !display_->second_buffer_fits()) {
    throw std::invalid_argument(
        "a second frame buffer does not fit in video memory after the "
        "first: give a smaller line width or frame-buffer offset");
  }
  if (options_.menu_sets_buffer_at < 0) {
    throw std::invalid_argument("the menu sets its frame buffer in refresh 0 or later, not " +
                                std::to_string(options_.menu_sets_buffer_at));
  }
  firmware_->set_memory_stick(options_.memory_stick);
  if (options_.backdrop) {
    display_->set_backdrop(*options_.backdrop);
  }
}

Handheld::~Handheld() {
  // The module goes first: its threads end and it is unloaded before the card closes.
  runner_.reset();
}

void Handheld::boot() {
  if (booted_) {
    throw std::logic_error("the handheld is already on");
  }
  booted_ = true;
  for (int buffer = 0; buffer < options_.menu_buffers; buffer++) {
    display_->repaint(buffer);
  }
  // Settled before the module loads, so that its setup already sees whether a buffer is set.
  display_->set_has_frame_buffer(options_.menu_sets_buffer_at == 0);
  if (!options_.runner) {
    throw std::logic_error("the handheld's options give no runner for the module");
  }
  runner_ = options_.runner(*firmware_);
  runner_->load(options_.module, options_.start_argument);
}

bool Handheld::step() {
  if (!booted_) {
    boot();
  }
  if (frames_ > 0) {
    firmware_->advance_to(firmware_->next_vblank_ns());
    // The clock now stands on a blank, so the next pass counts one too many, hence the - 1. With
    // first_vblank_ 0 and a pass that ended at 40,000,000 ns, the clock moves to blank 3 and the
    // menu draws up to refresh 3.
    menu_refreshes_to(next_pass_refresh() - 1);
  }
  firmware_->set_frame(frames_);
  const uint64_t samples = firmware_->counters().ctrl;
  const bool ran = runner_->run_frame();
  const bool sampled = firmware_->counters().ctrl != samples;
  if (frames_ == 0) {
    // The sample's time is preferred because a long first pass may end several blanks later.
    first_vblank_ = (sampled ? firmware_->sampled_ns() : firmware_->now_ns()) / kVblankPeriodNs;
  }
  last_pass_ns_ = sampled ? firmware_->now_ns() - firmware_->sampled_ns() : 0;
  last_pass_emulator_ns_ = sampled ? last_pass_ns_ - firmware_->model_only_since_sample_ns() : 0;
  frames_++;
  return ran;
}

void Handheld::menu_refreshes_to(int refresh) {
  // Goes through the refreshes one by one, so the equality test below cannot skip the one that
  // sets the buffer.
  for (; menu_refresh_ < refresh; menu_refresh_++) {
    if (menu_refresh_ + 1 == options_.menu_sets_buffer_at) display_->set_has_frame_buffer(true);
    if (options_.menu_buffers == 1) {
      display_->repaint();
    } else {
      const int next = menu_refresh_ + 1;
      display_->show(next % 2);
      display_->repaint(1 - next % 2);
    }
  }
}

int Handheld::next_pass_refresh() const {
  if (frames_ == 0) return 0;
  return static_cast<int>(firmware_->next_vblank_ns() / kVblankPeriodNs - first_vblank_);
}

bool Handheld::step_refresh(uint32_t buttons) {
  const int refresh = refreshes_++;
  // If the pass of refresh 0 ended at 40,000,000 ns, refreshes 1 and 2 return here and 3 runs the
  // next pass. Buttons given for a missed refresh never reach the firmware.
  if (next_pass_refresh() > refresh) {
    menu_refreshes_to(refresh);
    return false;
  }
  set_buttons(buttons);
  step();
  return true;
}

}  // namespace pathrotator::sim
