// Reading the switch list: line pieces of at most 499 bytes, each reduced to an active
// and a parked path, and counted from 0 whether or not they name anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <span>
#include <string>

#include "switching/switching_fixture.h"

namespace pathrotator::testing {
namespace {

using namespace std::string_literals;

// Table rows print as their names.
template <typename Row>
requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

struct Reduced {
  const char* name;
  std::string line;  // the piece as read, NUL bytes included
  std::string active;
  std::string parked;
};

using SwitchListReduce = SwitchingTest;

TEST_F(SwitchListReduce, SplitsAtTheFirstSemicolonAfterDroppingCrAndLf) {
  const Reduced cases[] = {
      {"a plain line", "ms0:/A;ms0:/B\n", "ms0:/A", "ms0:/B"},
      {"CR LF", "ms0:/A;ms0:/B\r\n", "ms0:/A", "ms0:/B"},
      {"a CR in the middle", "a\r;b\n", "a", "b"},
      {"CR and LF anywhere", "\ra\n;\rb\r", "a", "b"},
      {"later semicolons", "a;b;c\n", "a", "b;c"},
      {"no semicolon", "ms0:/A\n", "ms0:/A", ""},
      {"nothing before the semicolon", ";b\n", "", "b"},
      {"nothing after the semicolon", "a;\n", "a", ""},
      {"a blank line", "\n", "", ""},
      {"a NUL in the parked path", "a;b\0c;d\n"s, "a", "b"},
      {"a NUL before the semicolon", "a\0;b\n"s, "a", ""},
      {"a byte-order mark",
       "\xef\xbb\xbf"
       "a;b\n",
       "\xef\xbb\xbf"
       "a",
       "b"},
      {"spaces and tabs", " a \t; \tb \n", " a \t", " \tb "},
      {"a full piece", std::string(250, 'x') + ";" + std::string(248, 'y'), std::string(250, 'x'),
       std::string(248, 'y')},
  };
  auto reduce = function<void(const char*, char*, char*)>("switch_list_reduce");
  for (const Reduced& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<char, 500> line{};
    std::copy(c.line.begin(), c.line.end(), line.begin());
    // The active buffer's 500 bytes, and bytes of something else after them, which the
    // parked path must not take in: a read past the buffer shows in the parked one.
    std::array<char, 500 + 8> active_and_after;
    std::array<char, 500> parked;
    active_and_after.fill('Z');
    parked.fill('Z');
    const auto active = std::span(active_and_after).first<500>();
    reduce(line.data(), active.data(), parked.data());
    EXPECT_EQ(std::string(active.data()), c.active);
    EXPECT_EQ(std::string(parked.data()), c.parked);
    // Both buffers are zero-filled before the piece goes in: past the bytes it kept (the
    // active path, its ';' and the parked path) the active buffer holds only NULs.
    const std::string kept = c.line.substr(0, c.line.find('\0'));
    const auto kept_length =
        std::count_if(kept.begin(), kept.end(), [](char b) { return b != '\r' && b != '\n'; });
    EXPECT_TRUE(
        std::all_of(active.begin() + kept_length, active.end(), [](char b) { return b == 0; }));
    EXPECT_TRUE(
        std::all_of(parked.begin() + c.parked.size(), parked.end(), [](char b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(active_and_after.begin() + 500, active_and_after.end(),
                            [](char b) { return b == 'Z'; }));
  }
}

// What a list's bytes make of the entry that park_entry finds: its index and the folder
// it moved. Each list ends in an entry that parks A; the lines before it show how the
// pieces are counted.
struct Listed {
  const char* name;
  std::string list;
  int index;
  std::string state;  // after the park, the folder made as A having started at A
};

class SwitchListReading : public SwitchingTest, public ::testing::WithParamInterface<Listed> {};

TEST_P(SwitchListReading, ParkFindsTheEntryAtItsPieceIndex) {
  card.switch_list(GetParam().list);
  make_folders(card, {"A"});
  EXPECT_EQ(park(), GetParam().index);
  EXPECT_EQ(folder_state(card), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SwitchListReading,
    ::testing::Values(
        Listed{"CrLf", "ms0:/X;ms0:/Y\r\nms0:/A;ms0:/B\r\n", 1, "B=A"},
        Listed{"CrInTheMiddle", "ms0:/A\r;ms0:/B\n", 0, "B=A"},
        // Were the NUL not to end the kept part, the parked name would hold a ':'.
        Listed{"NulEndsTheKeptPart", "ms0:/A;ms0:/B\0;ms0:/C\n"s, 0, "B=A"},
        // The bytes after the NUL are still part of the first piece, not an entry.
        Listed{"NulLineIsOneEntry", "x\0ms0:/A;ms0:/C\nms0:/A;ms0:/B\n"s, 1, "B=A"},
        Listed{"BlankLinesCount", "\n\n\nms0:/A;ms0:/B\n", 3, "B=A"},
        Listed{"LineOf498BytesIsOnePiece", std::string(498, 'x') + "\nms0:/A;ms0:/B\n", 1, "B=A"},
        Listed{"LineOf499BytesIsTwoPieces", std::string(499, 'x') + "\nms0:/A;ms0:/B\n", 2, "B=A"},
        Listed{"LineOf1200BytesIsThreePieces", std::string(1200, 'x') + "\nms0:/A;ms0:/B\n", 3,
               "B=A"},
        Listed{"LastLineWithoutLf", "\nms0:/A;ms0:/B", 1, "B=A"},
        Listed{"LaterSemicolonsArePartOfTheParkedPath", "ms0:/A;ms0:/B;c\n", 0, "B;c=A"},
        // The mark is part of the first active path, which is then no path on the card.
        Listed{"ByteOrderMarkBelongsToTheActivePath", "\xef\xbb\xbfms0:/A;ms0:/C\nms0:/A;ms0:/B\n",
               1, "B=A"},
        Listed{"SpacesBelongToThePaths", "ms0:/A ;ms0:/C\nms0:/A;ms0:/ B\n", 1, " B=A"},
        Listed{"EqualPathsAreNeverParkable", "ms0:/A;ms0:/A\n;\n", -1, "A=A"},
        Listed{"EmptyListParksNothing", "", -1, "A=A"}),
    [](const auto& info) { return std::string(info.param.name); });

// The status message for a parked path: "Switched to: " and the path, cut to 499 bytes.
std::string switched_to(const std::string& parked) {
  return ("Switched to: " + parked).substr(0, 499);
}

// The pieces of a 1,200-byte line are 499, 499 and 202 bytes long, and each is an entry
// of its own: here each one names a parked folder to bring to its own active path.
TEST_F(SwitchListReduce, LongLineIsCutInto499ByteEntries) {
  const std::string line = padded_entry("ms0:/Y0", "P0", 499) + padded_entry("ms0:/Y1", "P1", 499) +
                           padded_entry("ms0:/Y2", "P2", 202);
  ASSERT_EQ(line.size(), 1200u);
  card.switch_list(line + "\nms0:/A;ms0:/B\n");
  make_folders(card, {"P0", "P1", "P2", "B"});

  EXPECT_EQ(activate(2), 2);
  EXPECT_EQ(folder_state(card), "B=B P0=P0 P1=P1 Y2=P2");
  EXPECT_EQ(status(), switched_to(line.substr(998 + 8)));
  EXPECT_EQ(activate(1), 1);
  EXPECT_EQ(status(), switched_to(line.substr(499 + 8, 499 - 8)));
  EXPECT_EQ(activate(0), 0);
  EXPECT_EQ(folder_state(card), "B=B Y0=P0 Y1=P1 Y2=P2");
  EXPECT_EQ(activate(4), -1);
  EXPECT_EQ(activate(3), 3);
  EXPECT_EQ(folder_state(card), "A=B Y0=P0 Y1=P1 Y2=P2");
}

// A piece of exactly 499 bytes is a whole entry; its LF is a piece of its own.
TEST_F(SwitchListReduce, LineOf499BytesKeepsItsEntryWhole) {
  const std::string line = padded_entry("ms0:/Y", "P", 499);
  card.switch_list(line + "\nms0:/A;ms0:/B\n");
  make_folders(card, {"P"});
  EXPECT_EQ(activate(0), 0);
  EXPECT_EQ(folder_state(card), "Y=P");
  EXPECT_EQ(status(), switched_to(line.substr(7)));

  make_folders(card, {"B"});
  EXPECT_EQ(activate(3), -1);
  EXPECT_EQ(activate(2), 2);
  EXPECT_EQ(folder_state(card), "A=B Y=P");
}

}  // namespace
}  // namespace pathrotator::testing
