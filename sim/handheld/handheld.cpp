#include "handheld/handheld.h"

#include <stdexcept>

namespace pathrotator::sim {

Handheld::Handheld(HandheldOptions options)
    : options_(std::move(options)),
      card_(
          std::make_unique<Card>(options_.storage ? options_.storage : ms0_storage(options_.ms0))),
      display_(std::make_unique<Display>(options_.display)),
      firmware_(std::make_unique<Firmware>(*card_, *display_)) {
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
  display_->repaint();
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
    display_->repaint();
  }
  firmware_->set_frame(frames_);
  const uint64_t samples = firmware_->counters().ctrl;
  const bool ran = runner_->run_frame();
  const bool sampled = firmware_->counters().ctrl != samples;
  if (frames_ == 0) {
    first_vblank_ = (sampled ? firmware_->sampled_ns() : firmware_->now_ns()) / kVblankPeriodNs;
  }
  last_pass_ns_ = sampled ? firmware_->now_ns() - firmware_->sampled_ns() : 0;
  frames_++;
  return ran;
}

int Handheld::next_pass_refresh() const {
  if (frames_ == 0) return 0;
  return static_cast<int>(firmware_->next_vblank_ns() / kVblankPeriodNs - first_vblank_);
}

bool Handheld::step_refresh(uint32_t buttons) {
  const int refresh = refreshes_++;
  if (next_pass_refresh() > refresh) return false;
  set_buttons(buttons);
  step();
  return true;
}

}  // namespace pathrotator::sim
