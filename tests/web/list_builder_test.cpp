// The checker page's list builder on cards in memory: which active paths and sets it
// offers, the name it proposes for the set at the active path, the list it writes and
// what it asks to change on the card first.
#include "check/list_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "card/memory_storage.h"

namespace pathrotator::check {
namespace {

// A card of folders, and files for the names that start with "f ".
struct TestCard {
  // Names are relative to the card's root, without "ms0:/", and a parent such as PSP is never
  // listed by itself. The card is already built when this body runs, so the names reach it through
  // the storage they share.
  explicit TestCard(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      // The marker "f " is cut off before the name is used: "f PSP/GAME_FILE" becomes the empty
      // file PSP/GAME_FILE. A folder whose own name starts with "f " therefore can't be put at the
      // top of a test card.
      if (name.starts_with("f ")) {
        storage->add_file(name.substr(2), "");
      } else {
        storage->add_folder(name);
      }
    }
  }
  // Must stay declared above `card`: members are initialised in the order of their declaration,
  // and `card` takes this pointer.
  std::shared_ptr<sim::MemoryStorage> storage = std::make_shared<sim::MemoryStorage>();
  sim::Card card{storage};
};

// "ms0:/PSP/GAME [occupied] -> ms0:/PSP/GAME_CHARLIE: GAME_ALPHA* THEME", * proposed.
std::string shown(const RotationChoice& choice) {
  // An empty `current` leaves out the arrow, so an expected text without "->" also asserts that no
  // name was proposed. The colon is written in any case, so a choice with no folders ends in ":".
  std::string out = choice.active + (choice.occupied ? " [occupied]" : "");
  if (!choice.current.empty()) out += " -> " + choice.current;
  out += ":";
  for (const SetFolder& folder : choice.folders) {
    out += " " + folder.name + (folder.proposed ? "*" : "");
    // The printed text holds only the folder's name, so its path is checked here: it must end in
    // that name. This is an EXPECT because gtest's ASSERT macros return without a value and can't
    // be used in a function that returns a string. A path shorter than its name would wrap the
    // unsigned subtraction and make substr throw.
    EXPECT_EQ(folder.path.substr(folder.path.size() - folder.name.size()), folder.name);
  }
  return out;
}

// Keeps the order of the choices, so the tests that compare the whole vector also pin which active
// path comes first.
std::vector<std::string> shown(const std::vector<RotationChoice>& choices) {
  std::vector<std::string> out;
  for (const RotationChoice& choice : choices) out.push_back(shown(choice));
  return out;
}

TEST(RotationChoices, OffersTheSetsBesideGameAndIsoAndProposesTheirLikes) {
  // ALPHA and BRAVO are taken beside GAME, so its proposal is CHARLIE; ISO_RPG uses none of the
  // words, so ISO gets ALPHA. GAME_BRAVO stands before GAME_ALPHA here but after it in the
  // expected text, so the result doesn't follow the order of this list. EBOOT lies inside GAME,
  // not beside it, and must not show up.
  TestCard c({"PSP/GAME", "PSP/GAME/EBOOT", "PSP/GAME_BRAVO", "PSP/GAME_ALPHA", "PSP/SAVEDATA",
              "PSP/SYSTEM", "PSP/THEME", "ISO", "ISO_RPG", "MUSIC", "seplugins"});
  EXPECT_EQ(shown(rotation_choices(c.card)),
            (std::vector<std::string>{
                "ms0:/PSP/GAME [occupied] -> ms0:/PSP/GAME_CHARLIE: GAME_ALPHA* GAME_BRAVO* THEME",
                "ms0:/ISO [occupied] -> ms0:/ISO_ALPHA: ISO_RPG* MUSIC",
            }));
}

TEST(RotationChoices, NamesThatShareAStemAreOfferedAnywhereInPspOrTheTop) {
  // No folder is named GAME here, yet GAME_A and game_b share that stem whatever their case, so
  // the path is offered as unoccupied and without a current name. THEME and MUSIC each exist and
  // have one like them. COMMON and VIDEO have none: they appear as folders to choose, without a
  // star, but not as active paths.
  TestCard c({"PSP/GAME_A", "PSP/game_b", "PSP/THEME", "PSP/THEME_DARK", "PSP/COMMON", "MUSIC",
              "MUSIC_ROCK", "VIDEO", "seplugins"});
  EXPECT_EQ(shown(rotation_choices(c.card)),
            (std::vector<std::string>{
                "ms0:/PSP/GAME: COMMON GAME_A* game_b* THEME THEME_DARK",
                "ms0:/PSP/THEME [occupied] -> ms0:/PSP/THEME_ALPHA: COMMON GAME_A game_b "
                "THEME_DARK*",
                "ms0:/MUSIC [occupied] -> ms0:/MUSIC_ALPHA: MUSIC_ROCK* VIDEO",
            }));
}

TEST(RotationChoices, GameAloneIsOfferedAndNothingElseIs) {
  // VIDEO is just as alone as GAME but gets no choice, so GAME is the exception to the need for a
  // second folder. Its folder list is empty, hence nothing after the colon.
  TestCard c({"PSP/GAME", "PSP/SAVEDATA", "VIDEO", "seplugins"});
  EXPECT_EQ(shown(rotation_choices(c.card)),
            (std::vector<std::string>{"ms0:/PSP/GAME [occupied] -> ms0:/PSP/GAME_ALPHA:"}));
}

// The handheld's own folders and the sets of its saves are no sets of GAME, beside it or not.
TEST(RotationChoices, FoldersTheHandheldNeedsAndTheirSetsAreNeverOffered) {
  // SAVEDATA has two folders that share its stem, which would make MUSIC or THEME an active path,
  // yet it yields no choice. The lower-case savedata_new checks that the exclusion ignores case.
  // GAME150 and GAME500 start with GAME but are left out too, while THEME stays as a folder to
  // choose.
  TestCard c({"PSP/GAME", "PSP/GAME150", "PSP/GAME500", "PSP/GAME_ALPHA", "PSP/SAVEDATA",
              "PSP/SAVEDATA_OLD", "PSP/savedata_new", "PSP/SYSTEM_X", "PSP/THEME", "seplugins"});
  EXPECT_EQ(shown(rotation_choices(c.card)),
            (std::vector<std::string>{
                "ms0:/PSP/GAME [occupied] -> ms0:/PSP/GAME_BRAVO: GAME_ALPHA* THEME"}));
}

TEST(RotationChoices, TheProposedNameIsFreeOfFoldersAndFilesInAnyCase) {
  // The path asked for ends in a slash and is in upper case; the answer drops the slash and takes
  // the card's spelling, "game", for the proposed name as well. ALPHA is taken in lower case,
  // BRAVO by a file and CHARLIE by a folder, which leaves DELTA. The file blocks a name but isn't
  // listed among the folders.
  TestCard c({"PSP/game", "PSP/GAME_alpha", "f PSP/Game_Bravo", "PSP/GAME_CHARLIE"});
  EXPECT_EQ(shown(rotation_choice(c.card, "ms0:/PSP/GAME/")),
            "ms0:/PSP/game [occupied] -> ms0:/PSP/game_DELTA: GAME_alpha* GAME_CHARLIE*");
}

TEST(RotationChoices, AllTwentySixNamesTakenGivesASetNumber) {
  // SET1 is taken along with the 26 words, so the number has to count on to SET2 instead of
  // stopping at the first one.
  std::vector<std::string> names = {"PSP/GAME"};
  for (const char* word :
       {"ALPHA",  "BRAVO",   "CHARLIE", "DELTA",  "ECHO",   "FOXTROT", "GOLF",
        "HOTEL",  "INDIA",   "JULIETT", "KILO",   "LIMA",   "MIKE",    "NOVEMBER",
        "OSCAR",  "PAPA",    "QUEBEC",  "ROMEO",  "SIERRA", "TANGO",   "UNIFORM",
        "VICTOR", "WHISKEY", "XRAY",    "YANKEE", "ZULU",   "SET1"}) {
    // One operand has to be a std::string, since two C strings can't be joined with +.
    names.push_back(std::string("PSP/GAME_") + word);
  }
  TestCard c(names);
  EXPECT_EQ(rotation_choice(c.card, "ms0:/PSP/GAME").current, "ms0:/PSP/GAME_SET2");
}

// In each case below either `list` is filled and `reasons` is empty, or the other way round: one
// reason is enough to withhold the whole list, even when other sets in it are fine.
struct BuildCase {
  const char* name;
  std::vector<std::string> card;
  // Filled in the order active path, sets, name for the set that sits at the active path now. That
  // name may be a full path or a bare one such as "GAME_new", and is empty when nothing sits
  // there.
  ListChoice choice;
  // One line per set, "active;set", each ended by a newline, the last one included.
  std::string list;
  // Compared whole and in order, so a change to the wording or the sequence of the messages has to
  // be made here too.
  std::vector<std::string> reasons;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of BuildCase.
// The instantiation passes no name generator, so tests are numbered and this name is what tells a
// failed case apart.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BuildList : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildList, WritesTheListOrSaysWhatToChange) {
  const BuildCase& c = GetParam();
  TestCard card(c.card);
  const BuiltList built = build_list(card.card, c.choice);
  EXPECT_EQ(built.list, c.list);
  EXPECT_EQ(built.reasons, c.reasons);
}

// GAME is occupied and CHARLIE is free, so a case can use GAME_CHARLIE as the current name, or
// GAME_BRAVO to provoke a clash.
const std::vector<std::string> kThreeSets = {"PSP/GAME", "PSP/GAME_ALPHA", "PSP/GAME_BRAVO"};

// Several problems are reported together, and one about the current name comes before those about
// other sets: "GAME_X." is reported ahead of "GAME_B." although it is chosen after it. The current
// name is the one set that need not be a folder yet; GAME_GONE, which is neither, is refused.
// Duplicates are found without regard to case, so game_a and GAME_A count as one set given twice.
// The too-long names have 5 + 251 = 256 characters, one over the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildList,
    ::testing::Values(
        BuildCase{"three_sets_in_the_order_chosen",
                  kThreeSets,
                  {"ms0:/PSP/GAME",
                   {"ms0:/PSP/GAME_BRAVO", "ms0:/PSP/GAME_CHARLIE", "ms0:/PSP/GAME_ALPHA"},
                   "ms0:/PSP/GAME_CHARLIE"},
                  "ms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n"
                  "ms0:/PSP/GAME;ms0:/PSP/GAME_CHARLIE\n"
                  "ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\n",
                  {}},
        BuildCase{"the_current_name_alone_and_the_card_s_spelling",
                  {"PSP/Game", "PSP/game_alpha"},
                  {"MS0:/psp/GAME/", {"ms0:/PSP/GAME_ALPHA", "ms0:/PSP/GAME_new"}, "GAME_new"},
                  "ms0:/PSP/Game;ms0:/PSP/game_alpha\nms0:/PSP/Game;ms0:/PSP/GAME_new\n",
                  {}},
        BuildCase{"nothing_at_the_active_path_needs_no_current_name",
                  {"PSP/GAME_ALPHA", "PSP/GAME_BRAVO"},
                  {"ms0:/PSP/GAME", {"ms0:/PSP/GAME_ALPHA", "ms0:/PSP/GAME_BRAVO"}, ""},
                  "ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\nms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n",
                  {}},
        BuildCase{"a_file_takes_the_current_name",
                  {"PSP/GAME", "PSP/GAME_ALPHA", "f PSP/GAME_CHARLIE"},
                  {"ms0:/PSP/GAME",
                   {"ms0:/PSP/GAME_ALPHA", "ms0:/PSP/GAME_CHARLIE"},
                   "ms0:/PSP/game_charlie"},
                  "",
                  {"A file takes the name \"ms0:/PSP/game_charlie\": rename or remove that file "
                   "on the card, or choose another name for the set at \"ms0:/PSP/GAME\" now"}},
        BuildCase{"a_folder_takes_the_current_name",
                  kThreeSets,
                  {"ms0:/PSP/GAME",
                   {"ms0:/PSP/GAME_ALPHA", "ms0:/PSP/GAME_BRAVO"},
                   "ms0:/PSP/GAME_BRAVO"},
                  "",
                  {"\"ms0:/PSP/GAME_BRAVO\" is a folder on the card already: choose another "
                   "name for the set at \"ms0:/PSP/GAME\" now"}},
        BuildCase{"sets_that_are_no_folders_now",
                  {"PSP/GAME", "f PSP/GAME_FILE"},
                  {"ms0:/PSP/GAME",
                   {"ms0:/PSP/GAME_NEW", "ms0:/PSP/GAME_GONE", "ms0:/PSP/GAME_FILE"},
                   "GAME_NEW"},
                  "",
                  {"There is no folder \"ms0:/PSP/GAME_GONE\" on the card: make it, or leave "
                   "it out of the list",
                   "\"ms0:/PSP/GAME_FILE\" is a file, not a folder: rename that file on the "
                   "card, or leave it out of the list"}},
        BuildCase{"sets_in_another_folder_twice_or_the_active_path",
                  {"PSP/GAME", "PSP/GAME_A", "ISO_A"},
                  {"ms0:/PSP/GAME",
                   {"ms0:/PSP/GAME_B", "ms0:/ISO_A", "ms0:/PSP/game_a", "ms0:/PSP/GAME_A",
                    "ms0:/PSP/GAME"},
                   "GAME_B"},
                  "",
                  {"\"ms0:/ISO_A\" lies in another folder than \"ms0:/PSP/GAME\": the "
                   "handheld's rename keeps a folder where it is, so a set must lie beside the "
                   "active path, in \"ms0:/PSP\"",
                   "\"ms0:/PSP/GAME_A\" is in the list twice: each set needs a parked name of "
                   "its own",
                   "\"ms0:/PSP/GAME\" is the active path itself: each set needs a parked name "
                   "of its own"}},
        BuildCase{"one_set_and_no_name_for_the_current_one",
                  kThreeSets,
                  {"ms0:/PSP/GAME", {"ms0:/PSP/GAME_ALPHA"}, ""},
                  "",
                  {"Name the set that sits at \"ms0:/PSP/GAME\" now: it needs a parked name of "
                   "its own in the list",
                   "Choose at least two sets for \"ms0:/PSP/GAME\": one alone has nothing to "
                   "take turns with"}},
        BuildCase{"the_current_name_left_out_of_the_sets",
                  kThreeSets,
                  {"ms0:/PSP/GAME", {"ms0:/PSP/GAME_ALPHA", "ms0:/PSP/GAME_BRAVO"}, "GAME_C"},
                  "",
                  {"The name for the set at \"ms0:/PSP/GAME\" now must be one of the sets in "
                   "the list"}},
        BuildCase{
            "names_longer_than_the_card_holds",
            {"PSP/GAME", "PSP/GAME_" + std::string(251, 'L')},
            {"ms0:/PSP/GAME",
             {"ms0:/PSP/GAME_" + std::string(251, 'L'), "ms0:/PSP/GAME_" + std::string(251, 'N')},
             "GAME_" + std::string(251, 'N')},
            "",
            {"The name \"GAME_NNNNNNNNNNNNNNN\"... has 256 characters: a name on the Memory "
             "Stick has at most 255: choose a shorter name for the set at \"ms0:/PSP/GAME\" "
             "now",
             "The name \"GAME_LLLLLLLLLLLLLLL\"... has 256 characters: a name on the Memory "
             "Stick has at most 255: rename the folder on the card, or leave it out of the "
             "list"}},
        // The card's own rule for names: what it would refuse to rename, the builder
        // refuses to write.
        BuildCase{
            "names_that_the_card_cannot_hold",
            {"PSP/GAME", "PSP/GAME_A", "PSP/GAME_B.", "PSP/GAME_C"},
            {"ms0:/PSP/GAME",
             {"ms0:/PSP/GAME_A", "ms0:/PSP/GAME_B.", "ms0:/PSP/GAME_X.", "ms0:/PSP/GAME_C"},
             "GAME_X."},
            "",
            {"The Memory Stick cannot hold the name \"GAME_X.\": a name has no control character, "
             "none of \" * "
             "/ : < > ? \\ |, and no dot or space at its end: choose another name for the set at "
             "\"ms0:/PSP/GAME\" now",
             "The Memory Stick cannot hold the name \"GAME_B.\": a name has no control character, "
             "none of \" * "
             "/ : < > ? \\ |, and no dot or space at its end: rename the folder on the card, or "
             "leave it out of the list"}},
        BuildCase{
            "the_current_name_with_characters_the_card_refuses",
            kThreeSets,
            {"ms0:/PSP/GAME", {"ms0:/PSP/GAME_ALPHA", "ms0:/PSP/GAME:NEW?"}, "ms0:/PSP/GAME:NEW?"},
            "",
            {"The Memory Stick cannot hold the name \"GAME:NEW?\": a name has no control "
             "character, none of \" * "
             "/ : < > ? \\ |, and no dot or space at its end: choose another name for the set at "
             "\"ms0:/PSP/GAME\" now"}},
        BuildCase{"a_file_at_the_active_path",
                  {"f PSP/GAME", "PSP/GAME_A", "PSP/GAME_B"},
                  {"ms0:/PSP/GAME", {"ms0:/PSP/GAME_A", "ms0:/PSP/GAME_B"}, ""},
                  "",
                  {"A file sits at \"ms0:/PSP/GAME\": rename or move it; only folders take "
                   "turns there"}},
        BuildCase{"an_active_path_off_the_card",
                  kThreeSets,
                  {"ef0:/PSP/GAME", {"ms0:/PSP/GAME_ALPHA", "ms0:/PSP/GAME_BRAVO"}, ""},
                  "",
                  {"\"ef0:/PSP/GAME\" is not a folder's path on the Memory Stick: choose an "
                   "active path such as \"ms0:/PSP/GAME\""}},
        BuildCase{"a_semicolon_in_the_active_path",
                  {"PSP/A;B", "PSP/A;B_1", "PSP/A;B_2"},
                  {"ms0:/PSP/A;B", {"ms0:/PSP/A;B_1", "ms0:/PSP/A;B_3"}, "A;B_3"},
                  "",
                  {"\"ms0:/PSP/A;B\" holds a ';', where the plug-in ends the active path: "
                   "rename the folder on the card"}}));

// A name with more '_' after the active path's own is one of its sets all the same.
TEST(RotationChoices, ProposesASetWhoseNameHoldsMoreUnderscores) {
  // Cutting the name at its last '_' would give the stem GAME_OLD and miss this set; what counts
  // is that it begins with the active path's own name and a '_'.
  TestCard c({"PSP/GAME", "PSP/GAME_OLD_SAVES", "PSP/THEME_DARK"});
  const RotationChoice choice = rotation_choice(c.card, "ms0:/PSP/GAME");
  std::vector<std::string> proposed;
  for (const SetFolder& folder : choice.folders) {
    // Only proposed folders are collected, so the test says nothing about whether THEME_DARK is
    // offered without a star.
    if (folder.proposed) proposed.push_back(folder.name);
  }
  EXPECT_EQ(proposed, std::vector<std::string>{"GAME_OLD_SAVES"});
}

// Whether any of `reasons` names `path`, in quotes.
bool names(const std::vector<std::string>& reasons, const std::string& path) {
  // The quotes make the match exact: "ms0:/PSP/GAME" isn't found in a reason that quotes
  // "ms0:/PSP/GAME_A". The root's path needs this most, as it is the start of every other path on
  // the card. With no reasons the answer is false.
  return std::any_of(reasons.begin(), reasons.end(), [&](const std::string& reason) {
    return reason.find("\"" + path + "\"") != std::string::npos;
  });
}

// The edges of what a list line can hold: a name of 255 characters is the longest the
// card holds; a byte below 0x20 is a control character, and a space is none; the card's
// root is no set.
TEST(BuildList, TakesTheLongestNameAndSpacesAndRefusesControlCharactersAndTheRoot) {
  // 5 + 250 = 255 characters, the counterpart of the 256 refused in the cases above.
  const std::string longest = "GAME_" + std::string(250, 'L');
  // "\x1f" stands at the end of its literal on purpose to be kept there: a hex escape takes in
  // every hex digit that follows. GAME_B and ISO_B are absent, which leaves them free as current
  // names in the calls below.
  TestCard card(
      {"PSP/GAME", "PSP/" + longest, "PSP/GAME_MY SAVES", "PSP/GAME_\x1f", "ISO", "ISO_A"});

  const BuiltList taken =
      build_list(card.card, {"ms0:/PSP/GAME",
                             {"ms0:/PSP/" + longest, "ms0:/PSP/GAME_MY SAVES", "ms0:/PSP/GAME_B"},
                             "GAME_B"});
  EXPECT_EQ(taken.list,
            "ms0:/PSP/GAME;ms0:/PSP/" + longest +
                "\nms0:/PSP/GAME;ms0:/PSP/GAME_MY SAVES\nms0:/PSP/GAME;ms0:/PSP/GAME_B\n");
  // Checked besides the list, so that a list written together with a complaint fails too.
  EXPECT_EQ(taken.reasons, std::vector<std::string>{});

  // 0x1f is the highest byte below the space. The folder is on the card and lies beside GAME, so
  // neither a missing folder nor a wrong place can be the cause of the refusal.
  const BuiltList control =
      build_list(card.card, {"ms0:/PSP/GAME", {"ms0:/PSP/GAME_\x1f", "ms0:/PSP/GAME_B"}, "GAME_B"});
  EXPECT_EQ(control.list, "");
  // Only the quoted path is looked for, which leaves the wording free; the reasons are printed on
  // failure because `names` returns a bare bool.
  EXPECT_TRUE(names(control.reasons, "ms0:/PSP/GAME_\x1f"))
      << ::testing::PrintToString(control.reasons);

  // ISO lies at the top of the card, so its sets are named directly under "ms0:/", and the root
  // itself is passed as one of them. ISO_A and ISO_B would make a full list on their own, yet
  // nothing is written.
  const BuiltList root =
      build_list(card.card, {"ms0:/ISO", {"ms0:/", "ms0:/ISO_A", "ms0:/ISO_B"}, "ISO_B"});
  EXPECT_EQ(root.list, "");
  EXPECT_TRUE(names(root.reasons, "ms0:/")) << ::testing::PrintToString(root.reasons);
}

}  // namespace
}  // namespace pathrotator::check
