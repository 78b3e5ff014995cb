// The mechanical mends that the checker page offers: what each changes, what it leaves
// alone, and the line-by-line account it shows before the download.
#include "check/list_fix.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pathrotator::check {
namespace {

// One row of the table. Text goes in as std::string because UTF-16 rows hold NUL bytes, and
// changed_lines counts from 1 in the input, so a deleted line still uses up its number.
struct Case {
  const char* name;
  std::string list;
  std::string fixed;
  std::vector<int> changed_lines;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The suite below is instantiated under the name Cases/ListFix, so the plain TEST(ListFix, ...)
// cases further down can share the name without a clash of fixtures.
class ListFix : public ::testing::TestWithParam<Case> {};

// A row whose text is already in order must also yield an empty list of changes, so a mend that
// reports work it did not do fails here even if the bytes match.
TEST_P(ListFix, MendsOnlyWhatTheModuleTripsOver) {
  const Case& c = GetParam();
  const FixedList result = fix_list(c.list);
  EXPECT_EQ(result.bytes, c.fixed);
  std::vector<int> lines;
  // Comparing whole vectors fixes the order and allows one entry per line, however many mends it
  // got: " \tms0:/A;ms0:/B \t\r\n" loses spaces at both ends and still gives just {1}.
  for (const ListChange& change : result.changes) lines.push_back(change.line);
  EXPECT_EQ(lines, c.changed_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListFix,
    ::testing::Values(
        Case{"clean", "ms0:/PSP/GAME;ms0:/PSP/GAME_A\n", "ms0:/PSP/GAME;ms0:/PSP/GAME_A\n", {}},
        Case{"empty", "", "", {}},
        Case{"byte_order_mark",
             "\xEF\xBB\xBFms0:/A;ms0:/B\nms0:/A;ms0:/C\n",
             "ms0:/A;ms0:/B\nms0:/A;ms0:/C\n",
             {1}},
        Case{"mark_in_a_later_line_is_left",
             "ms0:/A;ms0:/B\n\xEF\xBB\xBFms0:/A;ms0:/C\n",
             "ms0:/A;ms0:/B\n\xEF\xBB\xBFms0:/A;ms0:/C\n",
             {}},
        Case{"spaces_and_tabs_around_the_semicolon", "ms0:/A \t; ms0:/B\n", "ms0:/A;ms0:/B\n", {1}},
        Case{"spaces_at_the_ends_of_an_entry", " \tms0:/A;ms0:/B \t\r\n", "ms0:/A;ms0:/B\r\n", {1}},
        Case{"spaces_inside_names_stay",
             "ms0:/MY GAME;ms0:/MY GAME 2\n",
             "ms0:/MY GAME;ms0:/MY GAME 2\n",
             {}},
        Case{"trailing_slashes",
             "ms0:/PSP/GAME/;ms0:/PSP/GAME_A//\n",
             "ms0:/PSP/GAME;ms0:/PSP/GAME_A\n",
             {1}},
        Case{"the_device_slash_stays", "ms0:/;ms0:/\n", "ms0:/;ms0:/\n", {}},
        Case{"no_semicolon", " ms0:/PSP/GAME/\n", "ms0:/PSP/GAME\n", {1}},
        Case{"only_the_first_semicolon_splits", "ms0:/A ; ms0:/B;C/\n", "ms0:/A;ms0:/B;C\n", {1}},
        Case{"mostly_crlf_wins",
             "ms0:/A;ms0:/B\r\nms0:/A;ms0:/C\r\nms0:/A;ms0:/D\n",
             "ms0:/A;ms0:/B\r\nms0:/A;ms0:/C\r\nms0:/A;ms0:/D\r\n",
             {3}},
        Case{"lf_on_a_tie",
             "ms0:/A;ms0:/B\r\nms0:/A;ms0:/C\n",
             "ms0:/A;ms0:/B\nms0:/A;ms0:/C\n",
             {1}},
        Case{"a_lone_cr_ends_a_line",
             "ms0:/A;ms0:/B\rms0:/A;ms0:/C\n",
             "ms0:/A;ms0:/B\nms0:/A;ms0:/C\n",
             {1}},
        Case{"no_final_line_ending_is_kept", "ms0:/A;ms0:/B/", "ms0:/A;ms0:/B", {1}},
        Case{"blank_lines_spaces_and_comments_go",
             "\n# games\nms0:/A;ms0:/B\n  \t\n  # old: ms0:/A;ms0:/C\nms0:/A;ms0:/D",
             "ms0:/A;ms0:/B\nms0:/A;ms0:/D",
             {1, 2, 4, 5}},
        Case{"a_hash_inside_a_name_stays", "ms0:/A#1;ms0:/B#2\n", "ms0:/A#1;ms0:/B#2\n", {}},
        Case{"the_device_in_lower_case",
             "MS0:/PSP/GAME;Ms0:/PSP/GAME_A\nms0:/PSP/GAME;MS0:/\n",
             "ms0:/PSP/GAME;ms0:/PSP/GAME_A\nms0:/PSP/GAME;ms0:/\n",
             {1, 2}},
        Case{"another_device_or_none_stays",
             "ef0:/PSP/GAME;PSP/GAME_A\nMS0:PSP;ms0\n",
             "ef0:/PSP/GAME;PSP/GAME_A\nMS0:PSP;ms0\n",
             {}},
        Case{"utf16_little_endian_with_its_mark",
             std::string("\xFF\xFEm\0s\0\x30\0:\0/\0\xE9\0;\0B\0\r\0\n\0", 22),
             "ms0:/\xC3\xA9;B\r\n",
             {}},
        Case{"utf16_big_endian_with_its_mark",
             std::string("\xFE\xFF\0m\0s\0\x30\0:\0/\xD8\x3D\xDE\x00\0;\0B", 20),
             "ms0:/\xF0\x9F\x98\x80;B",
             {}},
        Case{"utf16_without_a_mark", std::string("A\0;\0B\0\n\0", 8), "A;B\n", {}},
        Case{"utf16_big_endian_without_a_mark", std::string("\0A\0;\0B", 6), "A;B", {}},
        // A last byte without its partner is no character, and is dropped.
        Case{"utf16_of_odd_length_with_its_mark",
             std::string("\xFF\xFE"
                         "A\0;\0B\0\n",
                         9),
             "A;B",
             {}},
        Case{"utf16_of_odd_length_without_a_mark", std::string("A\0;\0B\0\n", 7), "A;B", {}},
        Case{"utf16_with_an_unpaired_surrogate_stays",
             std::string("\xFF\xFE"
                         "A\0\x00\xD8;\0",
                         8),
             std::string("\xFF\xFE"
                         "A\0\x00\xD8;\0",
                         8),
             {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ListFix, SaysWhatChangedInEachLine) {
  const FixedList result = fix_list("\xEF\xBB\xBFms0:/A/ ; MS0:/B\r\nms0:/A;ms0:/C\n\n");
  // This has to be an ASSERT, because the code below indexes both elements and would read past the
  // end of a shorter vector.
  ASSERT_EQ(result.changes.size(), 2u);
  EXPECT_TRUE(result.whole.empty());
  const ListChange& change = result.changes[0];
  EXPECT_EQ(change.line, 1);
  // The text before the change keeps the mark but not the line ending, so a mended ending shows up
  // only in the list of reasons.
  EXPECT_EQ(change.before, "\xEF\xBB\xBFms0:/A/ ; MS0:/B");
  EXPECT_EQ(change.after, "ms0:/A;ms0:/B");
  EXPECT_FALSE(change.deleted);
  // The order of the reasons is part of the expectation, as is the naming of the sides: the path
  // before the semicolon is the active one, the path after it the parked one.
  EXPECT_EQ(change.what, (std::vector<std::string>{
                             "removed the byte-order mark at the start of the file",
                             "removed the spaces around ';'",
                             "removed the '/' at the end of the active path",
                             "wrote \"ms0:/\" in lower case in the parked path",
                             "made the line ending LF like the others, not CR LF",
                         }));
  const ListChange& blank = result.changes[1];
  EXPECT_EQ(blank.line, 3);
  EXPECT_EQ(blank.before, "");
  EXPECT_TRUE(blank.deleted);
  EXPECT_EQ(blank.what, std::vector<std::string>{"deleted the blank line"});
}

TEST(ListFix, SaysWhenItConvertedTheFile) {
  const FixedList result = fix_list(std::string("\xFF\xFEm\0;\0n\0", 8));
  EXPECT_EQ(result.bytes, "m;n");
  EXPECT_EQ(result.whole, std::vector<std::string>{"converted the file from UTF-16 to UTF-8"});
  EXPECT_TRUE(result.changes.empty());

  // The ninth byte is half a character. Its loss is told in the same single message rather than in
  // a second one.
  EXPECT_EQ(fix_list(std::string("\xFF\xFEm\0;\0n\0\n", 9)).whole,
            std::vector<std::string>{
                "converted the file from UTF-16 to UTF-8, without its last byte, which has no "
                "partner"});
}

}  // namespace
}  // namespace pathrotator::check
