// Lists whose paths send a folder out of reach: nothing is lost, every file is still on
// the card, but the folder ends up where no path of the list names it, or takes the
// switch list or the menu's folders with it. The paths are used as written and the card
// renames an item in the folder where it lies, so these follow from the list alone.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/module_fixture.h"

namespace pathrotator::testing {
namespace {

class OutOfReach : public ModuleTest {};

// The parked path lies in another folder: the rename gives the folder the parked path's
// last part beside its active path. No entry names that path, so the rotation never
// brings it back.
TEST_F(OutOfReach, ParkedPathInAnotherFolderStrandsTheFolderBesideItsActivePath) {
  card.file("PSP/GAME/X/EBOOT.PBP", "game");
  card.folder("PSP/SAVE");
  card.switch_list("ms0:/PSP/GAME/X;ms0:/PSP/SAVE/X1\n");
  boot();
  press_chord();
  EXPECT_EQ(card.read("PSP/GAME/X1/EBOOT.PBP"), "game");
  EXPECT_FALSE(card.exists("PSP/SAVE/X1"));
  press_chord();
  press_chord();
  EXPECT_EQ(card.read("PSP/GAME/X1/EBOOT.PBP"), "game");
  EXPECT_FALSE(card.exists("PSP/GAME/X"));
}

// An active path that names the list's own folder: the first switch renames "seplugins",
// and every later switch finds no list. The list is not lost, but only a hand on the
// card brings it back.
TEST_F(OutOfReach, ActivePathOfTheListsOwnFolderEndsTheRotation) {
  card.folder("plugins");
  card.switch_list("ms0:/seplugins;ms0:/plugins-off\nms0:/plugins;ms0:/plugins-off\n");
  boot();
  press_chord();
  EXPECT_FALSE(card.exists("seplugins"));
  EXPECT_TRUE(card.exists("plugins-off/pathrotator.txt"));
  press_chord();
  EXPECT_EQ(card.log(),
            "ERROR: ms0:/seplugins/pathrotator.txt not found!\n"
            "ERROR: ms0:/seplugins/pathrotator.txt not found!\n");
  EXPECT_TRUE(card.exists("plugins"));
}

// A parked path that ends in "..": it names the folder above, which is present, so the
// entry is activatable and the whole folder above is renamed, with every game in it.
TEST_F(OutOfReach, ParkedPathEndingInDotDotRenamesTheFolderAbove) {
  card.file("PSP/GAME/X/EBOOT.PBP", "game");
  card.file("PSP/GAME/Y/EBOOT.PBP", "other game");
  card.switch_list("ms0:/PSP/OLD;ms0:/PSP/GAME/X/..\n");
  boot();
  press_chord();
  EXPECT_FALSE(card.exists("PSP/GAME"));
  EXPECT_EQ(card.read("PSP/OLD/X/EBOOT.PBP"), "game");
  EXPECT_EQ(card.read("PSP/OLD/Y/EBOOT.PBP"), "other game");
}

// A trailing '/' names the folder itself: its parked path's last part renames it beside
// itself, here the list's own folder under the name of the list.
TEST_F(OutOfReach, TrailingSlashRenamesTheFolderToTheParkedPathsLastPart) {
  card.switch_list("ms0:/seplugins/;ms0:/seplugins/pathrotator.txt\n");
  boot();
  press_chord();
  EXPECT_TRUE(card.exists("pathrotator.txt/pathrotator.txt"));
  EXPECT_FALSE(card.exists("seplugins"));
}

// A parked path that names the event log, before there is one: the folder takes the log's
// name, and from then on every message is lost, since the log cannot be opened.
TEST_F(OutOfReach, FolderParkedUnderTheLogsNameSilencesTheLog) {
  card.file("A/save.bin", "save");
  card.file("A2/other.bin", "other save");
  card.switch_list("ms0:/A;ms0:/pathrotator.log\nms0:/A;ms0:/A2\n");
  boot();
  press_chord();
  EXPECT_EQ(card.read("pathrotator.log/save.bin"), "save");
  EXPECT_EQ(card.read("A/other.bin"), "other save");
  sim_card().faults().fail_next_rename = true;
  press_chord();
  EXPECT_EQ(card.tree(),
            (std::map<std::string, std::string>{
                {"A", "/"},
                {"A/other.bin", "other save"},
                {"pathrotator.log", "/"},
                {"pathrotator.log/save.bin", "save"},
                {"seplugins", "/"},
                {"seplugins/pathrotator.txt", "ms0:/A;ms0:/pathrotator.log\nms0:/A;ms0:/A2\n"}}))
      << "the failed park's three lines reached no log";
}

}  // namespace
}  // namespace pathrotator::testing
