// The card that the page's names went into (checker_add_names), for the entry points of
// the list builder beside the checker's.
#pragma once

#include "card/card.h"

namespace pathrotator::web {

sim::Card& page_card();

}  // namespace pathrotator::web
