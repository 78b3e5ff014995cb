// pathrotator-sim check, end to end: golden outputs of the real binary on fixture cards,
// its predictions against real runs of the same presses, its errors, and the module's
// exported list streams it stands on.
#include "check.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "card/card.h"
#include "native/list_read.h"
#include "support/module_fixture.h"
#include "support/temp_card.h"
#include "support/tool_run.h"
#include "switching/switch_list.h"

namespace pathrotator {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::run_tool;
using testing::slurp;
using testing::TempCard;
using testing::ToolRun;

// Binary mode keeps the bytes as given, CRLF included. The stream is a temporary that closes at
// the end of the statement, so the file is complete before a tool run reads it. A file already
// there is replaced.
void spit(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// Builds the tool's arguments without the program's name. Those in `more` come last, after the
// card and the module, so a test can add options such as --json or --next without spelling out the
// rest.
std::vector<std::string> check_args(const TempCard& card, std::vector<std::string> more = {},
                                    const fs::path& module = testing::test_module()) {
  std::vector<std::string> args = {"check", "--ms0", card.root().string(), "--module",
                                   module.string()};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Lays out a card tree described one path a line: a folder ends with '/', anything else
// is an empty file; '#' starts a comment line.
void lay_out(const TempCard& card, const std::string& description) {
  std::istringstream lines(description);
  for (std::string line; std::getline(lines, line);) {
    // Blank lines have to go first: line[0] and line.back() below need at least one character.
    if (line.empty() || line[0] == '#') continue;
    if (line.back() == '/') {
      card.folder(line);
    } else {
      card.file(line, "");
    }
  }
}

// Splits at whitespace and knows no quoting, so an argument in args.txt cannot hold a space. Text
// that is empty or only whitespace gives no words.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), {}};
}

// Golden outputs: tests/check/fixtures/NAME holds list.txt (the switch list), card.txt (the
// tree to lay out), args.txt (more arguments, if any) and expected.txt (stdout, then the
// line "exit status N"). Where golden_mode() is kWrite, the test rewrites expected.txt.
// The estimate of a press's time follows the simulator's model of the Memory Stick, so
// only the fixtures about it hold it, those with a file estimate.txt; the others leave
// out the line that gives it and the JSON fields of each press's time.
std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(PATHROTATOR_CHECK_FIXTURES)) {
    // A folder here is a test case by being here, so a new fixture needs no change in the code.
    // Plain files beside the folders are passed over.
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  // The order of a directory_iterator is unspecified; sorting gives the tests a fixed order.
  std::ranges::sort(names);
  return names;
}

// `out` without the estimate of a press's time: its line in the text, and its figures in
// the JSON as "took_ms":...,"took_ms_range":[...].
std::string without_estimate(const std::string& out) {
  std::istringstream lines(out);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("  A press takes ")) continue;
    const size_t at = line.find("\"took_ms\":");
    const size_t end = line.find(']', at);
    if (at != std::string::npos && end != std::string::npos) {
      line.replace(at, end + 1 - at, "\"took_ms\":\"...\"");
    }
    kept += line + "\n";
  }
  return kept;
}

class CheckGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(CheckGolden, PrintsTheExpectedOutputAndLeavesTheCardAsItWas) {
  if (testing::golden_mode() == testing::GoldenMode::kLeaveToNative) {
    GTEST_SKIP() << testing::kGoldenLeftToNative;
  }
  const fs::path fixture = fs::path(PATHROTATOR_CHECK_FIXTURES) / GetParam();
  TempCard card;
  lay_out(card, slurp(fixture / "card.txt"));
  card.switch_list(slurp(fixture / "list.txt"));
  const auto before = card.tree();

  const ToolRun run = run_tool(check_args(card, words(slurp(fixture / "args.txt"))));
  const bool estimate = fs::exists(fixture / "estimate.txt");
  const std::string got = (estimate ? run.out : without_estimate(run.out)) + "exit status " +
                          std::to_string(run.status) + "\n";

  EXPECT_EQ(run.err, "");
  EXPECT_EQ(card.tree(), before);
  if (testing::golden_mode() == testing::GoldenMode::kWrite) {
    spit(fixture / "expected.txt", got);
  } else {
    EXPECT_EQ(got, slurp(fixture / "expected.txt"));
  }

  // The installed PRX alone, as the release zip holds it, without the symbol file that
  // the build writes beside it, says the same.
  if (testing::test_module().extension() == ".prx") {
    TempCard installed;
    const fs::path alone = installed.root() / "pathrotator.prx";
    fs::copy_file(testing::test_module(), alone);
    ASSERT_FALSE(fs::exists(installed.root() / "pathrotator.sym.prx"));
    const ToolRun run_alone = run_tool(check_args(card, words(slurp(fixture / "args.txt")), alone));
    EXPECT_EQ((estimate ? run_alone.out : without_estimate(run_alone.out)) + "exit status " +
                  std::to_string(run_alone.status) + "\n",
              got);
    EXPECT_EQ(run_alone.err, "");
  }
}

// GoogleTest allows only letters, digits and underscores in these names, hence the replaced
// hyphens: readme-example becomes readme_example. Two fixtures that differ only in '-' against '_'
// would get the same name, which GoogleTest refuses.
INSTANTIATE_TEST_SUITE_P(Fixtures, CheckGolden, ::testing::ValuesIn(fixture_names()),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::ranges::replace(name, '-', '_');
                           return name;
                         });

// The README's example of check is what check prints for the card of the fixture
// readme-example.
TEST(CheckReadme, ExampleIsWhatCheckPrints) {
  const fs::path fixtures = PATHROTATOR_CHECK_FIXTURES;
  // Three steps up from tests/check/fixtures, by way of tests/check and tests, lies the folder
  // with README.md.
  const std::string readme =
      slurp(fixtures.parent_path().parent_path().parent_path() / "README.md");
  // The indent and the line end belong to the search text, so the output to compare starts exactly
  // at the next line.
  const std::string command = "    $ build/ci/pathrotator-sim check --ms0 ~/card-copy\n";
  const size_t start = readme.find(command);
  ASSERT_NE(start, std::string::npos) << "README.md shows no example of check";
  std::string shown;
  std::istringstream lines(readme.substr(start + command.size()));
  // The example is an indented Markdown block: it goes on over blank lines and lines with four
  // leading spaces and ends at the first line of prose. Blank lines inside it count as output; the
  // loop below trims those after it until one line end is left.
  for (std::string line; std::getline(lines, line) && (line.empty() || line.starts_with("    "));) {
    shown += (line.empty() ? "" : line.substr(4)) + "\n";
  }
  while (shown.ends_with("\n\n")) shown.pop_back();

  TempCard card;
  lay_out(card, slurp(fixtures / "readme-example" / "card.txt"));
  card.switch_list(slurp(fixtures / "readme-example" / "list.txt"));
  // The README names another folder than this temporary one, so the two texts can agree only while
  // the output leaves out the card's path on the PC.
  const ToolRun run = run_tool(check_args(card));
  EXPECT_EQ(shown, run.out);
  EXPECT_EQ(run.status, 1);
}

// The warning kinds of a check's JSON report, and those of them that fail a press.
struct Kinds {
  // Sets, because a kind may occur in several warnings and only its presence matters. What is in
  // `failing` is in `all` too.
  std::set<std::string> all;
  std::set<std::string> failing;
};

// Runs check on a fresh card made of one list and one tree of the fixture and collects the kinds
// of its warnings. CheckFix calls it twice, before and after the fix, and neither call sees the
// other's card.
Kinds kinds_of(const fs::path& fixture, const std::string& list, const std::string& card_file) {
  TempCard card;
  lay_out(card, slurp(fixture / card_file));
  card.switch_list(slurp(fixture / list));
  const ToolRun run = run_tool(check_args(card, {"--json", "--next", "0"}));
  // Both 0 and 1 are verdicts that come with a report; 2 is an error with nothing on stdout, and
  // the parse below would then throw. ASSERT cannot stand here, since it returns without a value.
  EXPECT_LE(run.status, 1) << run.err;
  // Bytes that are not UTF-8 come as lone surrogates, which the parser refuses: as text.
  std::string out = run.out;
  for (size_t at = 0; (at = out.find("\\udc", at)) != std::string::npos;) out[at] = '?';
  Kinds kinds;
  const json report = json::parse(out);
  for (const json& warning : report.at("warnings")) {
    const std::string kind = warning.at("kind");
    kinds.all.insert(kind);
    if (warning.at("severity") == "fails") kinds.failing.insert(kind);
  }
  return kinds;
}

std::vector<std::string> fixed_fixture_names() {
  std::vector<std::string> names;
  for (const std::string& name : fixture_names()) {
    // The file fixed-list.txt is what makes a fixture a CheckFix case too; the others are tested
    // by CheckGolden alone. The sorted order of fixture_names() carries over.
    if (fs::exists(fs::path(PATHROTATOR_CHECK_FIXTURES) / name / "fixed-list.txt")) {
      names.push_back(name);
    }
  }
  return names;
}

// Each warning kind's fix, applied as its words say: the list of fixed-list.txt, on the
// card of fixed-card.txt where the fix says to change the card too. The fixture's kind is
// its name, or the word in kind.txt.
class CheckFix : public ::testing::TestWithParam<std::string> {};

TEST_P(CheckFix, AppliedAsItSaysRemovesItsWarningAndFailsNoNewWay) {
  const fs::path fixture = fs::path(PATHROTATOR_CHECK_FIXTURES) / GetParam();
  // An empty kind.txt makes at(0) throw, so the test fails instead of looking for a kind without a
  // name.
  const std::string kind =
      fs::exists(fixture / "kind.txt") ? words(slurp(fixture / "kind.txt")).at(0) : GetParam();
  const std::string fixed_card =
      fs::exists(fixture / "fixed-card.txt") ? "fixed-card.txt" : "card.txt";

  const Kinds before = kinds_of(fixture, "list.txt", "card.txt");
  const Kinds after = kinds_of(fixture, "fixed-list.txt", fixed_card);

  // Without this check the next one would also hold for a fixture that never showed the warning.
  EXPECT_TRUE(before.all.contains(kind)) << "the fixture shows no " << kind << " warning";
  EXPECT_FALSE(after.all.contains(kind));
  // Only failing kinds are compared. A fix may bring a new warning that fails no press, and a
  // failure that was there before may stay.
  for (const std::string& failing : after.failing) {
    EXPECT_TRUE(before.failing.contains(failing)) << "the fix brings a new failure: " << failing;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CheckFix, ::testing::ValuesIn(fixed_fixture_names()),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::ranges::replace(name, '-', '_');
                           return name;
                         });

// What one chord press did, in the terms of run's JSON events.
struct PressRecord {
  int frame = 0;
  // Starts as an empty array and not as null, because the two are unequal in JSON and a press
  // without renames has to match the empty list in check's report. The same goes for the log.
  json renames = json::array();
  json log = json::array();
  json message;

  // Compares all fields, so a field added here must be filled by both predicted() and switches().
  bool operator==(const PressRecord&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PressRecord& p) {
  return out << "frame " << p.frame << " renames " << p.renames << " log " << p.log << " message "
             << p.message;
}

std::vector<PressRecord> predicted(const json& report) {
  std::vector<PressRecord> out;
  for (const json& press : report.at("next")) {
    out.push_back(
        PressRecord{press.at("frame"), press.at("renames"), press.at("log"), press.at("message")});
  }
  return out;
}

// The switches of a run's JSON events, each with the message on screen after its frame.
std::vector<PressRecord> switches(const std::string& lines) {
  std::vector<PressRecord> out;
  json message;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    const json event = json::parse(line);
    const std::string kind = event.at("event");
    if (kind == "switch") {
      out.push_back(PressRecord{event.at("frame"), json::array(), json::array(), json()});
    } else if (kind == "rename" && !out.empty()) {
      json rename{{"from", event.at("from")}, {"to", event.at("to")}, {"ok", event.at("ok")}};
      if (event.contains("why")) rename["why"] = event.at("why");
      out.back().renames.push_back(rename);
    } else if (kind == "log" && !out.empty()) {
      out.back().log.push_back(event.at("line"));
    } else if (kind == "message") {
      message = event.at("kind").is_null()
                    ? json(nullptr)
                    : json{{"kind", event.at("kind")}, {"text", event.at("text")}};
    }
    if (!out.empty() && event.contains("frame") && event.at("frame") == out.back().frame) {
      out.back().message = message;
    }
  }
  return out;
}

struct Scenario {
  const char* name;
  const char* list;
  std::vector<const char*> folders;
  // The frames of the presses that check predicts: 200 after the one before, and as many
  // more as the switch of that one spans.
  std::vector<int> frames;
};

const Scenario kScenarios[] = {
    {"rotation",
     "ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\nms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n"
     "ms0:/PSP/GAME;ms0:/PSP/GAME_CHARLIE\n",
     {"PSP/GAME", "PSP/GAME_BRAVO", "PSP/GAME_CHARLIE"},
     {1, 202, 403, 605}},
    {"failed_park",
     "ms0:/PSP/GAME\nms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n",
     {"PSP/GAME", "PSP/GAME_BRAVO"},
     {1, 203}},
    {"stranded_folder",
     "ms0:/PSP/GAME;ms0:/PARKED/GAME_ALPHA\nms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n",
     {"PSP/GAME", "PSP/GAME_BRAVO", "PARKED"},
     {1, 202, 404}},
    {"nothing_to_do", "ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\n", {"PSP"}, {1, 203}},
};

// Found by GoogleTest through the parameter's type, so that a failure names the scenario and does
// not dump its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class CheckPrediction : public ::testing::TestWithParam<Scenario> {};

TEST_P(CheckPrediction, MatchesARealRunOfTheSamePressesOnACopy) {
  const Scenario& scenario = GetParam();
  TempCard card;
  card.switch_list(scenario.list);
  for (const char* folder : scenario.folders) card.folder(folder);
  const auto before = card.tree();

  const ToolRun check =
      run_tool(check_args(card, {"--json", "--next", std::to_string(scenario.frames.size())}));
  ASSERT_LE(check.status, 1) << check.err;
  EXPECT_EQ(card.tree(), before);

  const json report = json::parse(check.out);
  std::vector<PressRecord> prediction = predicted(report);
  std::vector<int> frames;
  for (const PressRecord& press : prediction) frames.push_back(press.frame);
  ASSERT_EQ(frames, scenario.frames);

  // check's frames are the display's refreshes, as run's are: its presses, given to run as
  // they stand, switch in the frames that check names.
  TempCard copy;
  fs::copy(card.root(), copy.root(), fs::copy_options::recursive);
  std::string input;
  for (const PressRecord& press : prediction) {
    input += std::to_string(press.frame) + ":R+RIGHT " + std::to_string(press.frame + 1) + ":- ";
  }
  const ToolRun run = run_tool({"run", "--ms0", copy.root().string(), "--module",
                                testing::test_module().string(), "--json", "--frames",
                                std::to_string(prediction.back().frame + 2), "--input", input});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(prediction, switches(run.out));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CheckPrediction, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// A list long enough that a switch outlasts a message: check's next presses come when the
// switch and its message are over, so that each of them, given to run, switches. Judged
// by the card after each press: a run of the first k presses on a fresh copy leaves set
// k - 1 at the active path and every other set parked.
TEST(CheckPrediction, PressesAfterALongSwitchAllSwitchInARun) {
  // Each part of a path costs the simulated Memory Stick time, so deep paths make the
  // first press, which tests both paths of every entry, long with a short list.
  const std::string folder = "PSP/A/B/C/D/E/F/G";
  const int sets = 300;
  const auto parked = [&](int set) {
    char name[16];
    std::snprintf(name, sizeof name, "GAME_%03d", set);
    return folder + "/" + name;
  };
  TempCard card;
  std::string list;
  for (int set = 0; set < sets; set++) {
    list += "ms0:/" + folder + "/GAME;ms0:/" + parked(set) + "\n";
    // The last set is in; each folder holds a file that names its set.
    const std::string at = set == sets - 1 ? folder + "/GAME" : parked(set);
    card.file(at + "/SET_" + std::to_string(set), "");
  }
  card.switch_list(list);

  const int presses = 3;
  const ToolRun check = run_tool(check_args(card, {"--json", "--next", std::to_string(presses)}));
  ASSERT_EQ(check.status, 0) << check.err;
  const json report = json::parse(check.out);
  ASSERT_EQ(report.at("next").size(), static_cast<size_t>(presses));
  // The first switch spans more refreshes than a message lasts, and its estimate is a range.
  const json& first = report.at("next")[0];
  const double frame_ms = 1000 / 59.94;
  ASSERT_GT(first.at("took_ms").get<double>(), 200 * frame_ms);
  EXPECT_LT(first.at("took_ms_range")[0].get<double>(), first.at("took_ms_range")[1].get<double>());
  EXPECT_EQ(first.at("took_ms_range")[1], first.at("took_ms"));

  std::string input;
  for (int k = 1; k <= presses; k++) {
    const int frame = report.at("next")[static_cast<size_t>(k - 1)].at("frame");
    input += std::to_string(frame) + ":R+RIGHT " + std::to_string(frame + 1) + ":- ";
    TempCard copy;
    fs::copy(card.root(), copy.root(), fs::copy_options::recursive);
    const ToolRun run =
        run_tool({"run", "--ms0", copy.root().string(), "--module", testing::test_module().string(),
                  "--frames", std::to_string(frame + 2), "--input", input});
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path root = copy.root();
    EXPECT_TRUE(fs::exists(root / (folder + "/GAME/SET_" + std::to_string(k - 1))))
        << "after press " << k << " at frame " << frame;
    for (int set = 0; set < sets; set++) {
      if (set == k - 1) continue;
      ASSERT_TRUE(fs::exists(root / (parked(set) + "/SET_" + std::to_string(set))))
          << "after press " << k << ", set " << set;
    }
  }
}

TEST(CheckList, ChecksAnotherFileAgainstACardWithoutASwitchList) {
  TempCard card;
  card.folder("PSP/GAME");
  card.folder("PSP/GAME_BRAVO");
  TempCard elsewhere;
  // Kept in a second temporary folder, so that the card itself has no list at all and the
  // comparison of its tree is not disturbed.
  const fs::path list = elsewhere.root() / "draft.txt";
  const std::string draft =
      "ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\nms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n";
  spit(list, draft);
  const auto before = card.tree();

  const ToolRun run = run_tool(check_args(card, {"--list", list.string(), "--json"}));

  ASSERT_EQ(run.status, 0) << run.err;
  const json report = json::parse(run.out);
  EXPECT_EQ(report.at("list"), list.string());
  ASSERT_EQ(report.at("entries").size(), 2u);
  EXPECT_EQ(report.at("entries")[0].at("state"), "parkable");
  // The order is part of the expectation: GAME has to be parked first, since its name must be free
  // before GAME_BRAVO can take it.
  EXPECT_EQ(report.at("next")[0].at("renames"),
            json::parse(R"([{"from":"ms0:/PSP/GAME","to":"ms0:/PSP/GAME_ALPHA","ok":true},
                            {"from":"ms0:/PSP/GAME_BRAVO","to":"ms0:/PSP/GAME","ok":true}])"));
  EXPECT_EQ(card.tree(), before);
  EXPECT_EQ(slurp(list), draft);
}

TEST(CheckList, ReadsTheGivenFileRatherThanTheCardsOwn) {
  TempCard card;
  card.folder("PSP/GAME");
  card.folder("PSP/GAME_B");
  card.switch_list("ms0:/PSP/GAME;ms0:/PSP/GAME_OWN\nms0:/PSP/GAME;ms0:/PSP/GAME_B\n");
  TempCard elsewhere;
  const fs::path list = elsewhere.root() / "draft.txt";
  // Both lists are good and differ only in the parked name of the first entry, so that name in the
  // report shows which file was read.
  spit(list, "ms0:/PSP/GAME;ms0:/PSP/GAME_DRAFT\nms0:/PSP/GAME;ms0:/PSP/GAME_B\n");

  const ToolRun run = run_tool(check_args(card, {"--list", list.string(), "--json"}));

  ASSERT_EQ(run.status, 0) << run.err;
  const json report = json::parse(run.out);
  EXPECT_EQ(report.at("entries")[0].at("parked"), "ms0:/PSP/GAME_DRAFT");
  EXPECT_EQ(report.at("next")[0].at("renames")[0].at("to"), "ms0:/PSP/GAME_DRAFT");
}

// Lists at the module's limits, judged by what the card holds after each press: whether
// check passes the list and shows its rotation, and the kinds of its warnings.
struct Judged {
  const char* name;
  std::string list;
  const char* card;  // as lay_out takes it
  bool healthy;
  std::set<std::string> kinds;
};

void PrintTo(const Judged& judged, std::ostream* out) { *out << judged.name; }

// A parked path at the top of the card, spelled with `slashes` more '/' after "ms0:/",
// which the card takes as one: "ms0:/GAME;" and it make a line of 10 + 11 + `slashes` bytes.
std::string slashed_line(int slashes) {
  return "ms0:/GAME;ms0:/" + std::string(static_cast<size_t>(slashes), '/') + "GAME_A\n";
}

const Judged kJudged[] = {
    // "Switched to: " and a parked path of 488 or 487 characters: 501 or 500 characters,
    // which the module cuts to 499 as its buffer holds them, and which check expects as cut.
    {"status_longer_than_499_characters",
     slashed_line(477) + "ms0:/GAME;ms0:/GAME_B\n",
     "GAME/\nGAME_A/\n",
     true,
     {"message-cut"}},
    {"status_of_500_characters",
     slashed_line(476) + "ms0:/GAME;ms0:/GAME_B\n",
     "GAME/\nGAME_A/\n",
     true,
     {"message-cut"}},
    // 499 bytes and the LF: the LF is a piece of its own, which is no blank line.
    {"line_of_exactly_499_bytes",
     slashed_line(478) + "ms0:/GAME;ms0:/GAME_B\n",
     "GAME/\nGAME_A/\n",
     true,
     {"long-line"}},
    {"name_of_255_characters",
     "ms0:/PSP/GAME;ms0:/PSP/GAME_" + std::string(250, 'N') + "\nms0:/PSP/GAME;ms0:/PSP/GAME_B\n",
     "PSP/GAME/\nPSP/GAME_B/\n",
     true,
     {"message-cut"}},
    // The press parks GAME as GAME2, which line 2 holds as its active path, so the
    // activation from the top finds GAME free and brings the same folder back: the card
    // is as it was.
    {"parked_path_is_another_entrys_active_path",
     "ms0:/PSP/GAME;ms0:/PSP/GAME2\nms0:/PSP/GAME2;ms0:/PSP/GAME3\n",
     "PSP/GAME/\n",
     false,
     {"press-same-set", "nothing-to-rotate"}},
};

class CheckJudged : public ::testing::TestWithParam<Judged> {};

TEST_P(CheckJudged, PassesTheListOnlyWhereEachPressChangesTheCardAsItShould) {
  const Judged& judged = GetParam();
  TempCard card;
  lay_out(card, judged.card);
  card.switch_list(judged.list);

  const ToolRun run = run_tool(check_args(card, {"--json"}));

  ASSERT_LE(run.status, 1) << run.err;
  const json report = json::parse(run.out);
  EXPECT_EQ(report.at("healthy"), judged.healthy) << run.out;
  EXPECT_EQ(run.status, judged.healthy ? 0 : 1);
  // A rotation is told only where it goes right, and then for the one active path.
  EXPECT_EQ(report.at("rotation").size(), judged.healthy ? 1u : 0u) << report.at("rotation");
  std::set<std::string> kinds;
  for (const json& warning : report.at("warnings")) kinds.insert(warning.at("kind"));
  EXPECT_EQ(kinds, judged.kinds) << report.at("warnings");
}

INSTANTIATE_TEST_SUITE_P(Lists, CheckJudged, ::testing::ValuesIn(kJudged),
                         [](const auto& info) { return std::string(info.param.name); });

// A press that fails writes the event log; where a list path names the log, the card
// after that press differs from the card before it, and the round runs on to the press
// that finds the card as the first left it: both presses fail.
TEST(CheckJudge, ARoundRunsUntilTheCardRepeatsTheEventLogIncluded) {
  TempCard card;
  lay_out(card, "GAME/\nGAME_B/\nGAME_X\n");
  card.switch_list("ms0:/GAME;ms0:/GAME_X\nms0:/GAME_B;ms0:/pathrotator.log\n");

  const ToolRun run = run_tool(check_args(card, {"--json"}));

  ASSERT_EQ(run.status, 1) << run.err;
  const json report = json::parse(run.out);
  const json& warning = report.at("warnings").at(0);
  EXPECT_EQ(warning.at("kind"), "parked-is-file");
  EXPECT_EQ(warning.at("presses"), json::parse("[1, 2]"));
}

// The activation after the parked entry finds nothing and the one from the top fails:
// the screen shows the error, as a real run's does.
TEST(CheckJudge, AnActivationFromTheTopThatFailsShowsTheError) {
  TempCard card;
  lay_out(card, "ISO\nISO_B/\nGAME/\n");
  card.switch_list("ms0:/ISO;ms0:/ISO_B\nms0:/GAME;ms0:/GAME_A\n");

  const ToolRun check = run_tool(check_args(card, {"--json"}));
  const ToolRun run =
      run_tool({"run", "--ms0", card.root().string(), "--module", testing::test_module().string(),
                "--json", "--frames", "3", "--input", "1:R+RIGHT 2:-"});

  ASSERT_EQ(check.status, 1) << check.err;
  ASSERT_EQ(run.status, 0) << run.err;
  const json error = {{"kind", "error"},
                      {"text", "There has been an ERROR! Check logs for details."}};
  const json press = json::parse(check.out).at("next").at(0);
  EXPECT_EQ(press.at("renames").size(), 2u) << press;
  EXPECT_EQ(press.at("message"), error);
  std::vector<PressRecord> done = switches(run.out);
  ASSERT_EQ(done.size(), 1u) << run.out;
  EXPECT_EQ(done[0].message, error) << run.out;
}

// A predicted press that fails: a rename that fails, nothing moved, or anything on screen
// but a status message that names a folder.
bool fails(const json& press) {
  // Without a rename nothing was switched, whatever the screen says.
  if (press.at("renames").empty()) return true;
  for (const json& rename : press.at("renames")) {
    if (!rename.at("ok")) return true;
  }
  const json& message = press.at("message");
  // The test for null has to come first, because at() throws on a null value.
  return message.is_null() || message.at("kind") != "status" || message.at("text") == "";
}

// Random lists over a few names, in random spellings, on random cards: whenever a predicted
// press fails, check does not approve the list.
TEST(CheckProperty, NeverApprovesAListWhosePredictionFails) {
  // The first two names also serve as active paths, see pick(2) below. The others include a name
  // in another case, one in another folder, a trailing slash, a trailing dot and the name of a log
  // file.
  const std::vector<std::string> names = {"GAME",   "GAME_A",  "GAME_B",
                                          "GAME_C", "game_b",  "OTHER/GAME_A",
                                          "GAME/",  "GAME_C.", "pathrotator.log"};
  int failing = 0;
  int passing = 0;
  // Fixed seeds repeat the same cases on each run of a build, and the seed in a failure message is
  // enough to find its case again.
  for (unsigned seed = 1; seed <= 120; seed++) {
    std::mt19937 random(seed);
    // Gives a number from 0 to n - 1, so n must not be 0. Each call moves the generator on:
    // adding, removing or reordering calls changes the cases of all seeds.
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    TempCard card;
    for (const char* folder : {"PSP/GAME", "PSP/GAME_A", "PSP/GAME_B", "PSP/GAME_C", "PSP/OTHER"}) {
      // A third each for a folder, a file in its place and, with 2, nothing at all. PSP/OTHER is a
      // folder or absent, never a file.
      switch (pick(3)) {
        case 0:
          card.folder(folder);
          break;
        case 1:
          if (std::string(folder) != "PSP/OTHER") card.file(folder, "");
          break;
      }
    }
    std::string list;
    // The number of lines, 1 to 4, is drawn once in the initializer; drawn in the condition it
    // would change at every step.
    for (size_t i = 0, lines = 1 + pick(4); i < lines; i++) {
      list += "ms0:/PSP/" + names[pick(2)] + ";ms0:/PSP/" + names[pick(names.size())] +
              (pick(4) == 0 ? "\r\n" : "\n");
    }
    card.switch_list(list);
    // Calls the check in this process and not through the binary, so no command line fills the
    // settings and they are set here one by one.
    tools::CheckConfig config;
    config.ms0 = card.root();
    config.module = testing::test_module();
    config.list_reader = PATHROTATOR_NATIVE_MODULE_FOR_CHECK;
    config.next = 3;
    config.json = true;
    std::ostringstream out;
    std::ostringstream err;
    const int status = tools::check_switch_list(config, out, err);
    const json report = json::parse(out.str());
    const bool any_fails = std::ranges::any_of(report.at("next"), fails);
    failing += any_fails;
    passing += !any_fails;
    // The rule goes one way only: a predicted failure must give status 1 and a warning, but check
    // may also refuse a list whose three predicted presses go well.
    if (any_fails) {
      EXPECT_EQ(status, 1) << "seed " << seed << ", list:\n" << list << out.str();
      EXPECT_FALSE(report.at("warnings").empty()) << "seed " << seed;
    }
  }
  // The cases reach both sides of the rule.
  EXPECT_GT(failing, 0);
  EXPECT_GT(passing, 0);
}

// Sets a host flag of a folder (FS_IMMUTABLE_FL, FS_APPEND_FL) on or off; false where the
// host cannot.
bool set_flag(const fs::path& folder, int flag, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | flag : flags & ~flag;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

bool set_immutable(const fs::path& folder, bool on) {
  return set_flag(folder, FS_IMMUTABLE_FL, on);
}

std::string lower(std::string text) {
  // The cast matters: tolower() is undefined for a negative char, which a byte above 127 can be.
  // Lower case serves as the key for names, since FAT finds them regardless of case.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// What a press did in a real run: its renames and the message on screen after it.
struct RunPress {
  // Like PressRecord's, an array from the start, to equal the empty list of a press without
  // renames.
  json renames = json::array();
  json message;
};

std::vector<RunPress> run_presses(const std::string& lines, const std::vector<int>& frames) {
  // One entry per frame asked for, in the same order, so callers can index both alike. A press
  // whose frame has no events keeps its empty renames and null message.
  std::vector<RunPress> out(frames.size());
  json message;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    const json event = json::parse(line);
    if (!event.contains("frame")) continue;
    const int frame = event.at("frame");
    const auto at = std::ranges::find(frames, frame);
    // Has to stand before the skip below: a message can appear or go away in a frame between two
    // presses, and the next press must start from what is then on screen.
    if (event.at("event") == "message") {
      message = event.at("kind").is_null() ? json(nullptr) : event;
    }
    if (at == frames.end()) continue;
    RunPress& press = out[static_cast<size_t>(at - frames.begin())];
    if (event.at("event") == "rename") {
      json rename{{"from", event.at("from")}, {"to", event.at("to")}, {"ok", event.at("ok")}};
      if (event.contains("why")) rename["why"] = event.at("why");
      press.renames.push_back(rename);
    }
    // Set at each event of the frame, so the state after the last one stays.
    press.message = message;
  }
  return out;
}

// Whether a press of a real run went wrong, judged from the card alone: `folders` holds
// the card's folders (lower case) before it and is brought up to date. A failed rename,
// a screen without this press's "Switched to: ", an active path emptied, or the same
// folder parked and brought back.
bool went_wrong(const RunPress& press, const std::vector<std::string>& actives,
                std::map<std::string, int>& folders) {
  // The state before the press is needed at the end, to tell an active path that this press
  // emptied from one that was empty already.
  const std::map<std::string, int> before = folders;
  std::string brought;
  // Two different values that no folder has as its id, so that a press that parks nothing and
  // brings back nothing does not look like one that moved the same folder twice.
  int parked_id = -1;
  int brought_id = -2;
  for (const json& rename : press.renames) {
    if (!rename.at("ok")) return true;
    // The first five characters are "ms0:/", so "ms0:/PSP/GAME" becomes "psp/game", the form of
    // the keys in `folders`.
    std::string from = lower(rename.at("from").get<std::string>().substr(5));
    const std::string to = lower(rename.at("to").get<std::string>().substr(5));
    while (from.ends_with('/')) from.pop_back();
    // A rename keeps the folder in its parent and takes only the last part of the target:
    // "psp/game" renamed to "other/game_a" lands at "psp/game_a". For a path without a slash
    // rfind() gives npos, and npos + 1 is 0, so the parent is empty, meaning the card's root.
    const std::string landing = from.substr(0, from.rfind('/') + 1) + to.substr(to.rfind('/') + 1);
    const int id = folders.at(from);
    // Erased before the new entry is made, because a rename that changes only the case has the
    // same key on both sides and would otherwise delete its own result. The id moves along, so a
    // folder stays known under its new name.
    folders.erase(from);
    folders[landing] = id;
    if (std::ranges::find(actives, from) != actives.end()) parked_id = id;
    if (std::ranges::find(actives, landing) != actives.end()) {
      brought_id = id;
      // Kept in the run's own spelling, not in lower case, since the message on screen is compared
      // with it letter by letter.
      brought = rename.at("from");
    }
  }
  for (const std::string& active : actives) {
    if (before.contains(active) && !folders.contains(active)) return true;
  }
  const json& message = press.message;
  // A press that brought nothing back counts as wrong, even if no rename failed. The test for null
  // must stay ahead of the lines that read the message.
  return parked_id == brought_id || brought.empty() || message.is_null() ||
         message.at("kind") != "status" || message.at("text") != "Switched to: " + brought;
}

// Random lists and cards with two active paths, missing folders, files at parked names,
// names longer than FAT allows and folders the host will not let change: check's renames
// are the renames that run then makes, press by press, and a list that check passes (exit
// 0) has no press that goes wrong in the run.
TEST(CheckProperty, PredictsTheRenamesOfARunAndPassesOnlyListsWhosePressesGoRight) {
  const std::string too_long(256, 'L');
  const std::vector<std::string> parked = {"PSP/GAME_A",      "PSP/GAME_B", "PSP/GAME_C",
                                           "ISO_A",           "ISO_B",      "OTHER/GAME_A",
                                           "PSP/" + too_long, "PSP/game_b"};
  const std::vector<std::string> folders = {"PSP/GAME", "PSP/GAME_A", "PSP/GAME_B", "PSP/GAME_C",
                                            "ISO",      "ISO_A",      "ISO_B"};
  int passed = 0;
  int refused = 0;
  int kept = 0;
  for (unsigned seed = 1; seed <= 60; seed++) {
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    TempCard card;
    card.folder("OTHER");
    for (const std::string& folder : folders) {
      const size_t what = pick(4);
      if (what <= 1) card.folder(folder);
      if (what == 2 && folder != "PSP/GAME" && folder != "ISO") card.file(folder, "");
    }
    std::string list;
    const size_t lines = 1 + pick(5);
    for (size_t i = 0; i < lines; i++) {
      const std::string active = pick(3) == 0 ? "ISO" : "PSP/GAME";
      list += "ms0:/" + active + ";ms0:/" + parked[pick(parked.size())] + "\n";
    }
    card.switch_list(list);
    std::string fixed;
    if (pick(6) == 0 && card.is_folder("PSP/GAME") && set_immutable(card.host("PSP/GAME"), true)) {
      fixed = "PSP/GAME";
      kept++;
    }

    const int presses = static_cast<int>(2 * lines + 2);
    const ToolRun check = run_tool(check_args(card, {"--json", "--next", std::to_string(presses)}));
    ASSERT_LE(check.status, 1) << check.err;
    const json report = json::parse(check.out);
    std::vector<int> frames;
    std::string input;
    for (const json& press : report.at("next")) {
      frames.push_back(press.at("frame"));
      input +=
          std::to_string(frames.back()) + ":R+RIGHT " + std::to_string(frames.back() + 1) + ":- ";
    }
    ASSERT_EQ(frames.size(), static_cast<size_t>(presses));

    std::map<std::string, int> now;
    for (const auto& [path, bytes] : card.tree()) {
      if (bytes == "/") now.emplace(lower(path), static_cast<int>(now.size()));
    }
    const ToolRun run =
        run_tool({"run", "--ms0", card.root().string(), "--module", testing::test_module().string(),
                  "--json", "--frames", std::to_string(frames.back() + 2), "--input", input});
    if (!fixed.empty()) set_immutable(card.host(fixed), false);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<RunPress> done = run_presses(run.out, frames);

    bool wrong = false;
    for (size_t i = 0; i < frames.size(); i++) {
      EXPECT_EQ(report.at("next")[i].at("renames"), done[i].renames)
          << "seed " << seed << ", press " << i + 1 << ", list:\n"
          << list;
      wrong = went_wrong(done[i], {"psp/game", "iso"}, now) || wrong;
    }
    // The report's verdict for scripts is the exit status's.
    EXPECT_EQ(report.at("presses_go_right"), check.status == 0) << "seed " << seed;
    if (check.status == 0) {
      EXPECT_FALSE(wrong) << "seed " << seed << ": check passed a list whose run went wrong:\n"
                          << list << check.out;
      passed++;
    } else {
      refused++;
    }
  }
  // The cases reach both verdicts.
  EXPECT_GT(passed, 0);
  EXPECT_GT(refused, 0);
  std::cout << passed << " lists passed, " << refused << " refused, " << kept
            << " with a folder the host keeps\n";
}

// A folder that the PC will not let change: check says that run fails on this copy, and
// that this is about the copy, not the handheld.
TEST(CheckHostFolder, SaysThatRunFailsOnACopyThePcKeepsAsItIs) {
  TempCard card;
  card.folder("PSP/GAME");
  card.folder("PSP/GAME_BRAVO");
  card.switch_list("ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\nms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n");
  if (!set_immutable(card.host("PSP/GAME"), true)) {
    GTEST_SKIP() << "this host cannot make a folder immutable";
  }
  const ToolRun check = run_tool(check_args(card, {"--json"}));
  set_immutable(card.host("PSP/GAME"), false);

  EXPECT_EQ(check.status, 1) << check.err;
  const json report = json::parse(check.out);
  const json& warning = report.at("warnings").at(0);
  EXPECT_EQ(warning.at("severity"), "fails");
  EXPECT_EQ(warning.at("text"),
            "press 1: renaming \"ms0:/PSP/GAME\" to \"ms0:/PSP/GAME_ALPHA\" fails, because the "
            "PC will not let this copy of the card change there (the folder, or the folder it "
            "lies in, is read-only, immutable or append-only on the PC); this is about the copy "
            "on the PC, not the handheld; the folder stays where it is, and the screen shows the "
            "error message \"There has been an ERROR! Check logs for details.\"");
  EXPECT_EQ(warning.at("fix"),
            "pathrotator-sim run on this copy fails there too: on the PC, make the copy writable "
            "(for example chmod -R u+w on it, and chattr -R -i -a, which clears the immutable "
            "and append-only flags) before you run it; on the Memory Stick itself nothing needs "
            "to change");
}

// A card in a folder of the build's, whose file system takes the host's flags (a
// temporary folder may lie on one that does not), removed when this goes.
struct BuildCard {
  BuildCard() {
    std::string pattern = std::string(PATHROTATOR_CHECK_SCRATCH) + "/card-XXXXXX";
    root = ::mkdtemp(pattern.data());
  }
  ~BuildCard() { fs::remove_all(root); }
  BuildCard(const BuildCard&) = delete;
  BuildCard& operator=(const BuildCard&) = delete;

  void folder(const std::string& path) const { fs::create_directories(root / path); }

  fs::path root;
};

// The folder that holds the set is append-only on the PC (chattr +a): it takes new names
// but lets none go, so the rename fails on this copy. check asks the host about that
// folder too, and says how to clear the flag.
TEST(CheckHostFolder, SaysThatAnAppendOnlyFolderKeepsItsFoldersAndHowToClearIt) {
  const BuildCard card;
  card.folder("PSP/GAME");
  card.folder("PSP/GAME_BRAVO");
  card.folder("seplugins");
  spit(card.root / "seplugins/pathrotator.txt",
       "ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\nms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n");
  ASSERT_TRUE(set_flag(card.root / "PSP", FS_APPEND_FL, true))
      << "the build folder's file system takes no append-only flag";
  const ToolRun check = run_tool({"check", "--ms0", card.root.string(), "--module",
                                  testing::test_module().string(), "--json"});
  const ToolRun run =
      run_tool({"run", "--ms0", card.root.string(), "--module", testing::test_module().string(),
                "--json", "--frames", "3", "--input", "1:R+RIGHT 2:-"});
  set_flag(card.root / "PSP", FS_APPEND_FL, false);

  EXPECT_NE(run.out.find(R"("from":"ms0:/PSP/GAME","to":"ms0:/PSP/GAME_ALPHA","ok":false)"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(check.status, 1) << check.err;
  const json report = json::parse(check.out);
  EXPECT_EQ(report.at("presses_go_right"), false);
  const json& warning = report.at("warnings").at(0);
  EXPECT_EQ(warning.at("kind"), "press-rename-fails");
  EXPECT_NE(warning.at("text").get<std::string>().find("append-only on the PC"), std::string::npos)
      << warning;
  EXPECT_NE(warning.at("fix").get<std::string>().find(
                "chattr -R -i -a, which clears the immutable and append-only flags"),
            std::string::npos)
      << warning;
}

// Runs pathrotator-sim as an ordinary user would: as root, which reads any file, in a
// child that takes the rights of nobody first.
ToolRun run_tool_as_a_user(const std::vector<std::string>& args, const TempCard& scratch) {
  const fs::path out = scratch.root() / "out.txt";
  const fs::path err = scratch.root() / "err.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(126);
    }
    std::vector<char*> argv = {const_cast<char*>(PATHROTATOR_SIM_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

// A list that the PC does not let check read (chmod 000) is no list of 0 entries: check
// says that it cannot read it, and why, with exit status 2.
TEST(CheckList, SaysWhenTheCardsListCannotBeRead) {
  TempCard card;
  TempCard scratch;
  card.folder("PSP/GAME");
  card.switch_list("ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\n");
  fs::permissions(card.root(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  fs::permissions(card.host("seplugins/pathrotator.txt"), fs::perms::none);
  const ToolRun run = run_tool_as_a_user(check_args(card), scratch);
  fs::permissions(card.host("seplugins/pathrotator.txt"), fs::perms::owner_all);

  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "pathrotator-sim: ms0:/seplugins/pathrotator.txt: the switch list cannot be "
            "read: this PC does not let pathrotator-sim read " +
                card.host("seplugins/pathrotator.txt").string() +
                " (Permission denied). Make the file readable (for example chmod u+r "
                "on it) and check again\n");
}

// presses_go_right is the exit status's verdict; healthy asks more: a set that never
// takes its turn is a note, which leaves the presses right and the rotation not healthy.
TEST(CheckJson, PressesGoRightIsTheExitStatusAndHealthyAsksMore) {
  struct Case {
    const char* fixture;
    int status;
    bool right;
    bool healthy;
  };
  for (const Case c : {Case{"clean", 0, true, true}, Case{"one-path-rotates", 0, true, false},
                       Case{"stranded", 1, false, false}}) {
    const fs::path fixture = fs::path(PATHROTATOR_CHECK_FIXTURES) / c.fixture;
    TempCard card;
    lay_out(card, slurp(fixture / "card.txt"));
    card.switch_list(slurp(fixture / "list.txt"));
    const ToolRun run = run_tool(check_args(card, {"--json"}));
    ASSERT_EQ(run.status, c.status) << c.fixture << ": " << run.err;
    const json report = json::parse(run.out);
    EXPECT_EQ(report.at("presses_go_right"), c.right) << c.fixture;
    EXPECT_EQ(report.at("healthy"), c.healthy) << c.fixture;
  }
  const ToolRun help = run_tool({"check", "--help"});
  EXPECT_NE(help.out.find("\"presses_go_right\" is the exit status's verdict: true (exit 0) when "
                          "no"),
            std::string::npos)
      << help.out;
}

struct ErrorCase {
  // The name of the test. The function beside it may first change the prepared card and then
  // returns the whole command line.
  const char* name;
  std::vector<std::string> (*args)(const TempCard& card);
};

// CheckError prepares a card with a folder and a good list, and each case then spoils one thing,
// so the error can be traced to it.
const ErrorCase kErrors[] = {
    {"no_card_folder",
     [](const TempCard& card) {
       return std::vector<std::string>{"check", "--ms0", (card.root() / "nothing").string()};
     }},
    {"no_switch_list_on_card",
     [](const TempCard& card) {
       fs::remove(card.host("seplugins/pathrotator.txt"));
       return check_args(card);
     }},
    {"switch_list_is_a_folder",
     [](const TempCard& card) {
       // The file has to go first, because a folder cannot be made under a name that is taken.
       fs::remove(card.host("seplugins/pathrotator.txt"));
       card.folder("seplugins/pathrotator.txt");
       return check_args(card);
     }},
    {"no_such_list_file",
     [](const TempCard& card) {
       return check_args(card, {"--list", card.host("none").string()});
     }},
    {"negative_next", [](const TempCard& card) { return check_args(card, {"--next=-1"}); }},
    {"no_memory_stick",
     [](const TempCard& card) {
       // The list given is a good one, which leaves the folder passed as the card as the thing to
       // refuse.
       card.folder("elsewhere/notes");
       return std::vector<std::string>{"check", "--ms0", card.host("elsewhere").string(), "--list",
                                       card.host("seplugins/pathrotator.txt").string()};
     }},
    {"no_ms0", [](const TempCard&) { return std::vector<std::string>{"check"}; }},
    {"no_such_module",
     [](const TempCard& card) {
       return std::vector<std::string>{"check", "--ms0", card.root().string(), "--module",
                                       card.host("none.so").string()};
     }},
    {"not_a_module",
     [](const TempCard& card) {
       // A file that exists but is no module, unlike the case before, where there is no file at
       // all.
       return std::vector<std::string>{"check", "--ms0", card.root().string(), "--module",
                                       card.host("seplugins/pathrotator.txt").string()};
     }},
};

void PrintTo(const ErrorCase& error, std::ostream* out) { *out << error.name; }

class CheckError : public ::testing::TestWithParam<ErrorCase> {};

// Status 2 stands apart from the verdicts 0 and 1. With stdout empty, a script that reads the
// report never gets half of one.
TEST_P(CheckError, ExitsWithStatus2AndOneLineOnStderr) {
  TempCard card;
  card.folder("PSP/GAME");
  card.switch_list("ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\n");
  const ToolRun run = run_tool(GetParam().args(card));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("pathrotator-sim: ")) << run.err;
  EXPECT_EQ(std::ranges::count(run.err, '\n'), 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Errors, CheckError, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

struct MissingList {
  // The function adds to a card that has PSP/GAME and an empty seplugins folder; `says` is the
  // whole of stderr, line end included.
  const char* name;
  void (*lay_out)(const TempCard& card);
  const char* says;
};

// The hints differ by what is found: a doubled ending, a folder under the list's name, a list in
// the wrong folder, or nothing similar. The third case spells the name in mixed case, so it also
// shows that the search ignores case and that the message repeats the card's own spelling.
const MissingList kMissingLists[] = {
    {"saved_with_a_second_txt",
     [](const TempCard& card) { card.file("seplugins/pathrotator.txt.txt", "x"); },
     "pathrotator-sim: ms0:/seplugins/pathrotator.txt: there is no switch list there: there is a "
     "file ms0:/seplugins/pathrotator.txt.txt, which Windows shows as pathrotator.txt when it "
     "hides the last \".txt\". Rename it to pathrotator.txt\n"},
    {"a_folder_of_that_name",
     [](const TempCard& card) { card.folder("seplugins/pathrotator.txt"); },
     "pathrotator-sim: ms0:/seplugins/pathrotator.txt: there is no switch list there: "
     "ms0:/seplugins/pathrotator.txt is a folder, not a file. Delete that folder and put the list "
     "there\n"},
    {"in_another_folder", [](const TempCard& card) { card.file("PSP/GAME/PathRotator.TXT", "x"); },
     "pathrotator-sim: ms0:/seplugins/pathrotator.txt: there is no switch list there: there is a "
     "pathrotator.txt at ms0:/PSP/GAME/PathRotator.TXT. Move it to "
     "ms0:/seplugins/pathrotator.txt\n"},
    {"nothing_like_it", [](const TempCard&) {},
     "pathrotator-sim: ms0:/seplugins/pathrotator.txt: there is no switch list there. Put the "
     "switch list there\n"},
};

void PrintTo(const MissingList& missing, std::ostream* out) { *out << missing.name; }

class CheckMissingList : public ::testing::TestWithParam<MissingList> {};

TEST_P(CheckMissingList, SaysWhatTheCardHoldsInstead) {
  TempCard card;
  card.folder("PSP/GAME");
  // Made here without a list in it, so that the missing file is the subject and not a missing
  // folder.
  card.folder("seplugins");
  GetParam().lay_out(card);
  const ToolRun run = run_tool(check_args(card));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(Cards, CheckMissingList, ::testing::ValuesIn(kMissingLists),
                         [](const auto& info) { return std::string(info.param.name); });

// The module's own reading of the switch list, as check reads it.
class ListStreams : public testing::ModuleTest {
 protected:
  void SetUp() override {
    // A skip in SetUp() keeps the test's body from running, so pieces() is not reached with a PRX.
    if (testing::test_module().extension() == ".prx") {
      GTEST_SKIP() << "calls the module's functions directly, which only the native module allows";
    }
  }

  // Collects the pieces in the order in which the module's exported reader hands them over.
  std::vector<std::string> pieces() {
    auto* read = function<int(native_list_seen, void*)>(NATIVE_LIST_READ_SYMBOL);
    std::vector<std::string> out;
    // Captures nothing, so it converts to the plain function pointer that the reader takes; the
    // vector travels through the context pointer. Each piece is copied into a string at once and
    // ends at its first NUL byte.
    const auto seen = [](void* context, const char* line, const char*, const char*) {
      static_cast<std::vector<std::string>*>(context)->emplace_back(line);
    };
    if (read(seen, &out) < 0) return {"(cannot open)"};
    return out;
  }
};

TEST_F(ListStreams, ReadThePiecesTheModuleReads) {
  const std::string long_line(600, 'x');
  // The length 9 is needed because the literal holds a NUL byte, at which the string would
  // otherwise end: line end, c, NUL, d, line end and the four letters of "last".
  card.switch_list("a;b\r\n" + long_line + std::string("\nc\0d\nlast", 9));
  // A piece holds at most 499 characters, so the line of 600 comes as 499 and then 101 with its
  // line end. CR and LF stay on the piece, "c" loses what follows its NUL, and the last line comes
  // through without a line end.
  const std::vector<std::string> expected = {"a;b\r\n", long_line.substr(0, 499),
                                             long_line.substr(499) + "\n", "c", "last"};
  EXPECT_EQ(pieces(), expected);
}

TEST_F(ListStreams, GiveNothingForAListThatCannotBeOpened) {
  // The test lays no switch list on the card, so the reader finds no file to open.
  EXPECT_EQ(pieces(), std::vector<std::string>{"(cannot open)"});
}

}  // namespace
}  // namespace pathrotator
