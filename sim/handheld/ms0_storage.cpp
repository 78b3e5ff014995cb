/*
 * Supplies ms0 storage backed by the given host folder, through host_folder.
 */
#include "card/host_folder_storage.h"
#include "handheld/handheld.h"

namespace pathrotator::sim {

std::shared_ptr<Storage> ms0_storage(const std::filesystem::path& ms0) { return host_folder(ms0); }

}  // namespace pathrotator::sim
