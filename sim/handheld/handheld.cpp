#include "handheld/handheld.h"

#include <stdexcept>

namespace pathrotator::sim {

Handheld::Handheld(HandheldOptions options)
    : options_(std::move(options)),
      card_(
          std::make_unique<Card>(options_.storage ? options_.storage : ms0_storage(options_.ms0))),
      display_(std::make_unique<Display>(options_.display)),
      firmware_(std::make_unique<Firmware>(*card_, *display_)) {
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
  runner_ = make_runner(options_.module, *firmware_);
  runner_->load(options_.module, options_.start_argument);
}

std::vector<Event> Handheld::step() {
  if (!booted_) {
    boot();
  }
  if (frames_ > 0) {
    firmware_->advance_to(firmware_->next_vblank_ns());
    display_->repaint();
  }
  firmware_->set_frame(frames_);
  runner_->run_frame();
  frames_++;
  return firmware_->end_frame();
}

}  // namespace pathrotator::sim
