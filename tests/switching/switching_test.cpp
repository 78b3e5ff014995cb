// park_entry and activate_entry against real folders: which entry each one picks, what
// it renames, what it logs, and the status message.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "switching/switching_fixture.h"

namespace pathrotator::testing {

// Printed names for the table rows, so that a failure names its row.
template <typename T>
std::string row_name(const ::testing::TestParamInfo<T>& info) {
  return info.param.name;
}

namespace {

// Table rows print as their names.
template <typename Row>
requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

constexpr const char* kNotFound = "ERROR: ms0:/seplugins/pathrotator.txt not found!\n";

std::string rename_failure(const std::string& active, const std::string& parked) {
  return "ERROR: Cannot rename the following:\n" + active + "\n" + parked + "\n";
}

using Switching = SwitchingTest;

// The list cannot be opened, whether it is missing or the card refuses it: every call
// logs the one line and gives -3, and nothing moves.
struct Unopenable {
  const char* name;
  bool list_present;
};

class UnopenableList : public SwitchingTest, public ::testing::WithParamInterface<Unopenable> {};

TEST_P(UnopenableList, EachCallLogsNotFoundAndGivesMinusThree) {
  make_folders(card, {"A", "B"});
  if (GetParam().list_present) {
    card.switch_list("ms0:/A;ms0:/C\nms0:/D;ms0:/B\n");
    faults().unopenable = {kSwitchListPath};
  }
  EXPECT_EQ(park(), -3);
  EXPECT_EQ(card.log(), kNotFound);
  EXPECT_EQ(activate(0), -3);
  EXPECT_EQ(activate(1), -3);
  EXPECT_EQ(card.log(), std::string(kNotFound) + kNotFound + kNotFound);
  EXPECT_EQ(folder_state(card), "A=A B=B");
  EXPECT_EQ(status(), "");
}

INSTANTIATE_TEST_SUITE_P(Lists, UnopenableList,
                         ::testing::Values(Unopenable{"Missing", false},
                                           Unopenable{"RefusedByTheCard", true}),
                         row_name<Unopenable>);

TEST_F(Switching, EmptyListFindsNothing) {
  card.switch_list("");
  make_folders(card, {"A"});
  EXPECT_EQ(park(), -1);
  EXPECT_EQ(activate(0), -1);
  EXPECT_FALSE(card.exists("pathrotator.log"));
  EXPECT_EQ(folder_state(card), "A=A");
}

TEST_F(Switching, OneEntryParksAndComesBack) {
  card.switch_list("ms0:/A;ms0:/B\n");
  make_folders(card, {"A"});
  EXPECT_EQ(park(), 0);
  EXPECT_EQ(folder_state(card), "B=A");
  EXPECT_EQ(status(), "");
  EXPECT_EQ(activate(1), -1);
  EXPECT_EQ(folder_state(card), "B=A");
  EXPECT_EQ(activate(0), 0);
  EXPECT_EQ(folder_state(card), "A=A");
  EXPECT_EQ(status(), "Switched to: ms0:/B");
  EXPECT_FALSE(card.exists("pathrotator.log"));
}

// One call on a list and its folders: the result and where the folders are afterwards.
struct Operation {
  const char* name;
  std::string list;
  std::vector<std::string> folders;
  int first;  // for activate_entry; unused by park_entry
  int result;
  std::string state;
};

class Parking : public SwitchingTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(Parking, ParksTheFirstParkableEntry) {
  const Operation& c = GetParam();
  card.switch_list(c.list);
  for (const std::string& folder : c.folders) make_folders(card, {folder});
  EXPECT_EQ(park(), c.result);
  EXPECT_EQ(folder_state(card), c.state);
  EXPECT_EQ(status(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, Parking,
    ::testing::Values(
        Operation{
            "OnlyTheFirstOfSeveral", "ms0:/A;ms0:/B\nms0:/C;ms0:/D\n", {"A", "C"}, 0, 0, "B=A C=C"},
        Operation{"SkipsEntriesThatAreNotParkable",
                  "ms0:/A;ms0:/B\nms0:/C;ms0:/D\n\nms0:/E;ms0:/F\n",
                  {"A", "B", "E"},
                  0,
                  3,
                  "A=A B=B F=E"},
        Operation{"NothingParkable", "ms0:/A;ms0:/B\nms0:/C;ms0:/D\n", {"B"}, 0, -1, "B=B"},
        Operation{"FoldersInFolders",
                  "ms0:/PSP/GAME/X;ms0:/PSP/GAME/X.off\n",
                  {"PSP/GAME/X"},
                  0,
                  0,
                  "PSP/GAME/X.off=PSP/GAME/X"},
        // A plain file is not a folder: the existence test counts it as absent.
        Operation{"PlainFileAtTheActivePathIsAbsent", "ms0:/A/id;ms0:/B\n", {"A"}, 0, -1, "A=A"},
        // The card matches names without regard to case, as FAT does.
        Operation{"CardMatchesAnyCase", "ms0:/a;ms0:/b\n", {"A"}, 0, 0, "b=A"}),
    row_name<Operation>);

class Activation : public SwitchingTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(Activation, ActivatesTheFirstActivatableEntryFromFirst) {
  const Operation& c = GetParam();
  card.switch_list(c.list);
  for (const std::string& folder : c.folders) make_folders(card, {folder});
  EXPECT_EQ(activate(c.first), c.result);
  EXPECT_EQ(folder_state(card), c.state);
}

constexpr const char* kThree = "ms0:/A;ms0:/B\nms0:/C;ms0:/D\nms0:/E;ms0:/F\n";

INSTANTIATE_TEST_SUITE_P(
    Lists, Activation,
    ::testing::Values(
        // Entry 0 has both folders, entry 1 neither; entry 2 is the one, and the result is
        // still the index the search began at.
        Operation{"SkipsToTheActivatableOne", kThree, {"A", "B", "F"}, 0, 0, "A=A B=B E=F"},
        Operation{"SkipsFromFirst", kThree, {"A", "B", "F"}, 1, 1, "A=A B=B E=F"},
        Operation{"FirstItselfWhenActivatable", kThree, {"B", "D"}, 1, 1, "B=B C=D"},
        Operation{"EarlierEntriesAreNotExamined", kThree, {"B"}, 1, -1, "B=B"},
        Operation{"FirstAtTheLastEntry", kThree, {"B", "F"}, 2, 2, "B=B E=F"},
        Operation{"FirstBeyondTheEnd", kThree, {"B", "D", "F"}, 3, -1, "B=B D=D F=F"},
        Operation{"FirstFarBeyondTheEnd", kThree, {"B"}, 1000, -1, "B=B"},
        Operation{"BlankLinesAreNeverActivated", "\n\nms0:/A;ms0:/B\n", {"B"}, 0, 0, "A=B"},
        Operation{"NothingActivatable", kThree, {"A", "C", "E"}, 0, -1, "A=A C=C E=E"}),
    row_name<Operation>);

// Every existence test closes its handle: with far more entries than the card has
// handles, each tested twice, the last entry is still found.
TEST_F(Switching, ManyEntriesLeaveNoHandleOpen) {
  std::string list;
  for (int i = 0; i < 40; i++) list += "ms0:/A;ms0:/B\n";
  card.switch_list(list + "ms0:/C;ms0:/D\n");
  make_folders(card, {"A", "B", "C"});
  EXPECT_EQ(park(), 40);
  EXPECT_EQ(folder_state(card), "A=A B=B D=C");
  EXPECT_EQ(sim_card().open_directories(), 0);
}

// A parked path of 487 bytes or more does not fit the status message after its 13
// bytes of "Switched to: "; the renames use the whole path all the same.
class LongParkedPath : public SwitchingTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(LongParkedPath, StatusIsCutAt499AndRenamesUseTheWholePath) {
  const size_t parked_length = GetParam();
  const std::string name = "PARKED-" + std::string(100, 'n') + "-END";
  const std::string entry = padded_entry("ms0:/A", name, 7 + parked_length);
  const std::string parked = entry.substr(7);
  ASSERT_EQ(parked.size(), parked_length);
  card.switch_list(entry + "\n");
  make_folders(card, {"A"});

  EXPECT_EQ(park(), 0);
  EXPECT_EQ(folder_state(card), name + "=A");
  EXPECT_EQ(activate(0), 0);
  EXPECT_EQ(folder_state(card), "A=A");
  const std::string shown = status();
  EXPECT_EQ(shown.size(), std::min<size_t>(499, 13 + parked_length));
  EXPECT_EQ(shown, ("Switched to: " + parked).substr(0, 499));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongParkedPath, ::testing::Values(485, 486, 487, 491, 492));

TEST_F(Switching, FailedActivationLogsThreeLinesAndKeepsTheStatus) {
  card.switch_list("ms0:/A;ms0:/B\nms0:/C;ms0:/D\n");
  make_folders(card, {"B", "D"});
  faults().fail_next_rename = true;
  EXPECT_EQ(activate(0), -2);
  EXPECT_EQ(card.log(), rename_failure("ms0:/A", "ms0:/B"));
  EXPECT_EQ(status(), "");
  // No later entry is tried.
  EXPECT_EQ(folder_state(card), "B=B D=D");

  EXPECT_EQ(activate(0), 0);
  EXPECT_EQ(status(), "Switched to: ms0:/B");
  faults().fail_next_rename = true;
  EXPECT_EQ(activate(1), -2);
  EXPECT_EQ(status(), "Switched to: ms0:/B");
  EXPECT_EQ(card.log(), rename_failure("ms0:/A", "ms0:/B") + rename_failure("ms0:/C", "ms0:/D"));
  EXPECT_EQ(folder_state(card), "A=B D=D");
}

TEST_F(Switching, FailedParkLogsThreeLinesAndTriesNoLaterEntry) {
  card.switch_list("ms0:/A;ms0:/B\nms0:/C;ms0:/D\n");
  make_folders(card, {"A", "C"});
  faults().fail_next_rename = true;
  EXPECT_EQ(park(), -2);
  EXPECT_EQ(card.log(), rename_failure("ms0:/A", "ms0:/B"));
  EXPECT_EQ(folder_state(card), "A=A C=C");
  EXPECT_EQ(status(), "");
}

// A renaming the card refuses fails like any other: here the parked folder's new name
// would be the empty last part of an empty parked path.
TEST_F(Switching, LineWithoutSemicolonParksToTheEmptyPath) {
  card.switch_list("ms0:/A\n");
  make_folders(card, {"A"});
  EXPECT_EQ(park(), -2);
  EXPECT_EQ(card.log(), rename_failure("ms0:/A", ""));
  EXPECT_EQ(folder_state(card), "A=A");
}

// A read of the list that fails ends the list there; the piece it cut short is no entry.
struct ReadFailure {
  const char* name;
  uint64_t limit;
  int park;
  int activate;  // from entry 2
  std::string state;
};

class ListReadFailure : public SwitchingTest, public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(ListReadFailure, EndsTheList) {
  // Entry 1 is the only parkable one and entry 2 the only activatable one.
  card.switch_list("ms0:/A;ms0:/B\nms0:/C;ms0:/D\nms0:/E;ms0:/F\n");
  make_folders(card, {"C", "F"});
  faults().read_limits[kSwitchListPath] = GetParam().limit;
  EXPECT_EQ(park(), GetParam().park);
  EXPECT_EQ(activate(2), GetParam().activate);
  EXPECT_EQ(folder_state(card), GetParam().state);
  EXPECT_FALSE(card.exists("pathrotator.log"));
}

INSTANTIATE_TEST_SUITE_P(Limits, ListReadFailure,
                         ::testing::Values(ReadFailure{"AtTheStart", 0, -1, -1, "C=C F=F"},
                                           ReadFailure{"AfterTheFirstLine", 14, -1, -1, "C=C F=F"},
                                           ReadFailure{"InsideTheSecondLine", 20, -1, -1,
                                                       "C=C F=F"},
                                           ReadFailure{"AfterTheSecondLine", 28, 1, -1, "D=C F=F"},
                                           ReadFailure{"AtTheEnd", 42, 1, 2, "D=C E=F"}),
                         row_name<ReadFailure>);

}  // namespace
}  // namespace pathrotator::testing
