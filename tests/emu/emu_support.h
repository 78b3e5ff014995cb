// What the emulator's tests share: the built files, a firmware over a fresh card, and the
// printing of events in failures.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "card/host_folder_storage.h"
#include "handheld/firmware.h"
#include "observer/events.h"
#include "support/event_print.h"
#include "support/module_fixture.h"
#include "support/temp_card.h"

namespace pathrotator::testing {

// The build's pathrotator.prx and pathrotator.sym.prx beside it, and the PRX tool's ELF
// fixtures.
std::filesystem::path built_prx();
std::filesystem::path built_prx_symbols();
std::filesystem::path elf_fixture(const char* name);

bool have_prx();
#define SKIP_WITHOUT_PRX() \
  if (!::pathrotator::testing::have_prx()) GTEST_SKIP() << "this build made no pathrotator.prx"

// A firmware over a fresh card and the default display, for runners made by hand.
struct Bench {
  TempCard card;
  sim::Card sim_card{sim::host_folder(card.root())};
  sim::Display display;
  sim::Firmware firmware{sim_card, display};
};

std::vector<uint8_t> read_bytes(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

}  // namespace pathrotator::testing
