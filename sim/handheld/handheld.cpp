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
  const bool ran = runner_->run_frame();
  frames_++;
  return ran;
}

}  // namespace pathrotator::sim
