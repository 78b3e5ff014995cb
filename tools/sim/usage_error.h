// A mistake in what the user asked for: one line on stderr, exit status 2.
#pragma once

#include <stdexcept>

namespace pathrotator::tools {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace pathrotator::tools
