// The copy of the card in memory that check predicts on: what it holds of the host
// folder, where the --list file goes, and that the host folder never changes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "card/card.h"
#include "card_snapshot.h"
#include "support/inputs.h"
#include "support/temp_card.h"

namespace pathrotator {
namespace {

namespace fs = std::filesystem;
using testing::kSwitchListPath;
using testing::TempCard;

// The whole file at `path` read through `card`, or nothing when it does not open.
std::optional<std::string> contents(sim::Card& card, const std::string& path) {
  // A negative descriptor becomes an empty optional, so a test can tell a file that does not open
  // from one that opens and holds no bytes, which gives "".
  const int fd = card.open(path, sim::kOpenRead, 0);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[64];
  int n;
  while ((n = card.read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, n);
  // An expectation rather than an assertion, because gtest's fatal ASSERT macros need a function
  // that returns void.
  EXPECT_EQ(card.close(fd), 0);
  return out;
}

class Snapshot : public ::testing::Test {
 protected:
  // The save gets real bytes on the host, so an empty result from the copy shows that they were
  // left out, not that there were none.
  void SetUp() override {
    card.file("ISO/Game/save.bin", "save");
    card.folder("PSP/GAME/Empty");
    list_file = elsewhere.root() / "draft.txt";
    std::ofstream(list_file, std::ios::binary) << "draft\n";
  }

  TempCard card;
  // A second temporary root keeps the list file and the link's target outside the card folder, so
  // neither turns up in a copy of `card`.
  TempCard elsewhere;
  fs::path list_file;
};

// The host's save.bin holds four bytes but reads as "" here. The switch list is written in another
// case than in the tests below, so its bytes are kept only if the path is matched without regard
// to case.
TEST_F(Snapshot, HoldsEveryNameAndTheSwitchListsBytesAlone) {
  card.file("SEPLUGINS/PathRotator.TXT", "own\n");
  auto copy = tools::snapshot_card(card.root(), std::nullopt);
  EXPECT_EQ(copy->type("ISO/Game"), sim::StoredType::kFolder);
  EXPECT_EQ(copy->type("PSP/GAME/Empty"), sim::StoredType::kFolder);
  EXPECT_EQ(copy->bytes("ISO/Game/save.bin"), "");
  EXPECT_EQ(copy->bytes("SEPLUGINS/PathRotator.TXT"), "own\n");
}

// The link's target exists on the host, so a failing dopen is not just a dangling link. The rename
// to LINK must collide with link, which shows that the name still takes up its place and that case
// does not matter.
TEST_F(Snapshot, KeepsLinksAsNamesThatNeverOpen) {
  fs::create_directory_symlink(elsewhere.root(), card.host("link"));
  auto copy = tools::snapshot_card(card.root(), std::nullopt);
  EXPECT_EQ(copy->type("link"), sim::StoredType::kLink);
  sim::Card snapshot(copy);
  EXPECT_LT(snapshot.dopen("ms0:/link"), 0);
  EXPECT_EQ(snapshot.rename("ms0:/ISO", "ms0:/LINK"), sim::kCardExists);
}

// The card has its own list with other bytes, so reading "draft\n" proves that the given file took
// its place.
TEST_F(Snapshot, TheListFileStandsAtTheSwitchListsPathInAnySpelling) {
  card.file("seplugins/pathrotator.txt", "own\n");
  sim::Card snapshot(tools::snapshot_card(card.root(), list_file));
  for (const char* path : {kSwitchListPath, "MS0:/SEPLUGINS//PathRotator.txt"}) {
    EXPECT_EQ(contents(snapshot, path), "draft\n") << path;
  }
}

TEST_F(Snapshot, TheListFileNeedsNoSepluginsFolder) {
  // The order matters: both rounds share one card, and the plain file made in the second round
  // stays there. With true first, no round would run without seplugins.
  for (bool seplugins_is_a_file : {false, true}) {
    SCOPED_TRACE(seplugins_is_a_file);
    if (seplugins_is_a_file) card.file("seplugins", "not a folder");
    sim::Card snapshot(tools::snapshot_card(card.root(), list_file));
    EXPECT_EQ(contents(snapshot, kSwitchListPath), "draft\n");
  }
}

// The host's own list is present on purpose: the missing-entry code shows that the copy does not
// fall back to it when the given file is absent.
TEST_F(Snapshot, AMissingListFileIsAMissingSwitchList) {
  card.file("seplugins/pathrotator.txt", "own\n");
  sim::Card snapshot(tools::snapshot_card(card.root(), elsewhere.root() / "absent.txt"));
  EXPECT_EQ(snapshot.open(kSwitchListPath, sim::kOpenRead, 0), sim::kCardNoEntry);
}

TEST_F(Snapshot, WhatIsDoneOnTheCopyNeverReachesTheHostFolder) {
  card.file("seplugins/pathrotator.txt", "own\n");
  card.file("pathrotator.log", "old\n");
  // Taken after the last change to the host folder and before the copy is made, so any difference
  // at the end comes from work on the copy.
  const auto before = card.tree();
  sim::Card snapshot(tools::snapshot_card(card.root(), list_file));
  EXPECT_EQ(snapshot.rename("ms0:/ISO/Game", "ms0:/ISO/Game_A"), 0);
  EXPECT_EQ(contents(snapshot, "ms0:/iso/game_a/SAVE.BIN"), "");
  // Opened without the create flag, so this relies on the copy already holding the log's name.
  const int log = snapshot.open("ms0:/pathrotator.log", sim::kOpenWrite | sim::kOpenAppend, 0);
  ASSERT_GE(log, 0);
  EXPECT_EQ(snapshot.write(log, "new\n", 4), 4);
  EXPECT_EQ(snapshot.close(log), 0);
  const int made = snapshot.open("ms0:/made.txt", sim::kOpenWrite | sim::kOpenCreate, 0);
  ASSERT_GE(made, 0);
  EXPECT_EQ(snapshot.close(made), 0);
  EXPECT_EQ(card.tree(), before);
  // The list file lies outside `card`, so the tree comparison above does not cover it and its
  // bytes are read directly from the host.
  std::ifstream in(list_file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "draft\n");
}

}  // namespace
}  // namespace pathrotator
