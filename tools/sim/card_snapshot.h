// The card as check sees it: a copy in memory, so that a prediction never writes to the
// user's card.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "card/memory_storage.h"

namespace pathrotator::tools {

// A copy of the card in the host folder `ms0`: every folder and file name as stored
// (links hold their names), with the bytes of the switch list alone; other files are
// empty; an item that the host folder will not rename (a read-only or immutable folder)
// keeps its name on the copy too, with the host's answer. Given `list`, that host file's bytes lie
// at the switch list's path instead, its folder made where missing; when `list` cannot be read, the
// copy has no switch list. Throws std::runtime_error when the card's own switch list is
// there but the host will not let it be read.
std::shared_ptr<sim::MemoryStorage> snapshot_card(const std::filesystem::path& ms0,
                                                  const std::optional<std::filesystem::path>& list);

}  // namespace pathrotator::tools
