// A simulated day in the system menu: 5.2 million frames in virtual time, with the chord
// pressed every 5 seconds on a list of 100 entries that share one active path, and the
// messages drawn as on the handheld. After it nothing has leaked (card handles and
// streams, the process's open files, memory) and the card holds every folder once, the
// right one at the active path.
//
// PATHROTATOR_SOAK_FRAMES=<n> runs n frames instead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "conservation/cases.h"
#include "observer/observer.h"
#include "runners.h"
#include "support/module_fixture.h"

namespace pathrotator::conservation {
namespace {

using testing::kChord;
using testing::test_module;

// AddressSanitizer holds freed memory back on purpose, so resident memory grows under
// it; its own leak check runs at exit instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHoldsFreedMemory = true;
#else
constexpr bool kHoldsFreedMemory = false;
#endif

constexpr int kEntries = 100;
constexpr int kPressEvery = 300;  // frames: 5 seconds at 59.94 frames a second

// A day at 59.94 frames a second; a tenth of it on the emulated processor.
int soak_frames() {
  if (const char* frames = std::getenv("PATHROTATOR_SOAK_FRAMES"); frames != nullptr) {
    return std::atoi(frames);
  }
  return std::getenv("PATHROTATOR_TEST_MODULE") != nullptr ? 520'000 : 5'200'000;
}

int open_fds() {
  int count = 0;
  for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    count++;
  }
  return count;
}

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string slot(int i) {
  return "ms0:/PSP/SAVEDATA/SLOT" + std::to_string(i / 10) + std::to_string(i % 10);
}

TEST(Soak, ADayOfSwitchesLeaksNothingAndLosesNothing) {
  std::string list;
  std::vector<TreeItem> tree;
  for (int i = 0; i < kEntries; i++) {
    list += "ms0:/PSP/SAVEDATA/ACTIVE;" + slot(i) + (i % 7 == 3 ? "\r\n" : "\n");
    if (i != 0) tree.push_back(TreeItem{TreeItem::Kind::kFolder, slot(i).substr(5), slot(i)});
  }
  tree.push_back(TreeItem{TreeItem::Kind::kFolder, "PSP/SAVEDATA/ACTIVE", slot(0)});
  Stage stage(tree, &list);
  Watch watch(stage, list);

  sim::HandheldOptions options = testing::module_options(stage.card(), test_module());
  sim::ObservedHandheld handheld(options);
  handheld.boot();
  const int frames = soak_frames();
  const int warm_up = std::min(frames / 10, 60'000);
  int fds = 0;
  long resident = 0;
  int switches = 0;
  int renames = 0;
  for (int frame = 0; frame < frames; frame++) {
    if (frame == warm_up) {
      fds = open_fds();
      resident = resident_kib();
    }
    const bool press = frame % kPressEvery == kPressEvery - 1;
    handheld.set_buttons(press ? kChord : 0);
    for (const sim::Event& event : handheld.step()) {
      switches += event.kind == sim::Event::Kind::kSwitch;
      renames += event.kind == sim::Event::Kind::kRename && event.ok;
    }
    if (press) {
      ASSERT_EQ(handheld.card().open_directories(), 0) << "frame " << frame;
      ASSERT_EQ(handheld.card().open_files(), 0) << "frame " << frame;
    }
  }

  const int presses = frames / kPressEvery;
  EXPECT_EQ(switches, presses);
  EXPECT_EQ(renames, 2 * presses);
  EXPECT_EQ(open_fds(), fds);
  // Room for the allocator's own growth, far less than a leak per switch would take.
  if (!kHoldsFreedMemory) {
    EXPECT_LT(resident_kib() - resident, 1024) << "resident memory grew, in KiB";
  }
  for (const std::string& fault : watch.check(handheld.card())) ADD_FAILURE() << fault;
  EXPECT_EQ(stage.log(), "");
  // The folder of entry presses % 100 is the one at the active path.
  const std::string active_save = stage.card().string() + "/PSP/SAVEDATA/ACTIVE/DATA.BIN";
  std::ifstream in(active_save, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, slot(presses % kEntries));
  std::printf("%d frames, %d switches\n", frames, switches);
}

}  // namespace
}  // namespace pathrotator::conservation
