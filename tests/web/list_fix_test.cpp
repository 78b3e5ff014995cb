// The mechanical mends that the checker page offers: what each changes, what it leaves
// alone, and the line-by-line account it shows before the download.
#include "list_fix.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pathrotator::web {
namespace {

struct Case {
  const char* name;
  std::string list;
  std::string fixed;
  std::vector<int> changed_lines;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ListFix : public ::testing::TestWithParam<Case> {};

TEST_P(ListFix, MendsOnlyWhatTheModuleTripsOver) {
  const Case& c = GetParam();
  const FixedList result = fix_list(c.list);
  EXPECT_EQ(result.bytes, c.fixed);
  std::vector<int> lines;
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
        Case{"no_semicolon", "ms0:/PSP/GAME/\n", "ms0:/PSP/GAME\n", {1}},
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
        Case{"blank_lines_and_comments_stay",
             "\n# games\nms0:/A;ms0:/B\n",
             "\n# games\nms0:/A;ms0:/B\n",
             {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ListFix, SaysWhatChangedInEachLine) {
  const FixedList result = fix_list("\xEF\xBB\xBFms0:/A/ ; ms0:/B\r\nms0:/A;ms0:/C\n\n");
  ASSERT_EQ(result.changes.size(), 1u);
  const ListChange& change = result.changes[0];
  EXPECT_EQ(change.line, 1);
  EXPECT_EQ(change.before, "\xEF\xBB\xBFms0:/A/ ; ms0:/B");
  EXPECT_EQ(change.after, "ms0:/A;ms0:/B");
  EXPECT_EQ(change.what, (std::vector<std::string>{
                             "removed the byte-order mark at the start of the file",
                             "removed the spaces around ';'",
                             "removed the '/' at the end of the active path",
                             "made the line ending LF like the others, not CR LF",
                         }));
}

}  // namespace
}  // namespace pathrotator::web
