// pathrotator-sim run, end to end: the real binary on temporary cards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "handheld/display.h"
#include "observer/observer.h"
#include "png_file.h"
#include "runners.h"
#include "support/module_fixture.h"
#include "support/temp_card.h"
#include "support/tool_run.h"

namespace pathrotator {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::TempCard;
using testing::ToolRun;

// A scratch folder beside the card, for screenshots and backgrounds.
struct Scratch {
  // This is a TempCard of its own, so backgrounds, screenshots and input files written here do not
  // show up in the tree() of the card under test.
  TempCard folder;
  fs::path path(const std::string& name) const { return folder.root() / name; }
};

// Three folders that take turns at ms0:/X.
void lay_out_rotation(const TempCard& card) {
  // X1 is left absent, and that free parked path is what marks the folder now at X as entry 0's. A
  // press parks X to X1, since X2 and X3 are taken, and then searches from entry 1, which brings
  // in X2. The next press finds X2 free, parks there and brings in X3. The third parks to X3 and
  // comes round to X1.
  card.switch_list("ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\nms0:/X;ms0:/X3\n");
  // Each folder holds a differently named file with its own text, so a test can tell which folder
  // stands where after the renames.
  card.file("X/one.sav", "first");
  card.file("X2/two.sav", "second");
  card.file("X3/three.sav", "third");
}

TEST(ToolRun, ThreeEntryRotationAsJsonEvents) {
  TempCard card;
  Scratch scratch;
  lay_out_rotation(card);
  // The same chord is given in three spellings: upper case, lower case, and the hex word 0x220,
  // which is 0x200 for R plus 0x20 for Right. The entry "-" lets go of the buttons in between, so
  // that the next chord counts as a new press.
  const ToolRun run = run_tool({"run", "--ms0", card.root().string(), "--module",
                                testing::test_module().string(), "--frames", "240", "--json",
                                "--input", "10:R+RIGHT 11:- 20:r+right 21:- 30:0x220 31:-"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The frames follow from the switch times. 25.6 ms is 1.53 frames, so frame 11 passes without
  // the message and it is back in frame 12. The third switch takes 2.34 frames, so frames 31 and
  // 32 pass and it is back in frame 33. The status is drawn in frame 30 and in frames 33 to 231,
  // 200 frames together. Then the banner, which had been drawn in just frames 0 to 9, comes back
  // at frame 232. The end event carries the number of frames run, one more than the last frame's
  // index.
  EXPECT_EQ(
      run.out,
      R"({"frame":0,"event":"message","kind":"banner","text":"PATHRotator PSP 1.0 by Vorn loaded"}
{"frame":10,"event":"switch","took":{"ms":25.6,"frames":1.53}}
{"frame":10,"event":"rename","from":"ms0:/X","to":"ms0:/X1","ok":true}
{"frame":10,"event":"rename","from":"ms0:/X2","to":"ms0:/X","ok":true}
{"frame":10,"event":"message","kind":"status","text":"Switched to: ms0:/X2"}
{"frame":11,"event":"message","kind":null,"text":null}
{"frame":12,"event":"message","kind":"status","text":"Switched to: ms0:/X2"}
{"frame":20,"event":"switch","took":{"ms":27.2,"frames":1.63}}
{"frame":20,"event":"rename","from":"ms0:/X","to":"ms0:/X2","ok":true}
{"frame":20,"event":"rename","from":"ms0:/X3","to":"ms0:/X","ok":true}
{"frame":20,"event":"message","kind":"status","text":"Switched to: ms0:/X3"}
{"frame":21,"event":"message","kind":null,"text":null}
{"frame":22,"event":"message","kind":"status","text":"Switched to: ms0:/X3"}
{"frame":30,"event":"switch","took":{"ms":39.1,"frames":2.34}}
{"frame":30,"event":"rename","from":"ms0:/X","to":"ms0:/X3","ok":true}
{"frame":30,"event":"rename","from":"ms0:/X1","to":"ms0:/X","ok":true}
{"frame":30,"event":"message","kind":"status","text":"Switched to: ms0:/X1"}
{"frame":31,"event":"message","kind":null,"text":null}
{"frame":33,"event":"message","kind":"status","text":"Switched to: ms0:/X1"}
{"frame":232,"event":"message","kind":"banner","text":"PATHRotator PSP 1.0 by Vorn loaded"}
{"event":"at","active":"ms0:/X","was_at":"ms0:/X"}
{"frame":240,"event":"end"}
)");
  // Three presses on three entries come full circle, so the files are where lay_out_rotation put
  // them.
  EXPECT_EQ(card.read("X/one.sav"), "first");
  EXPECT_EQ(card.read("X2/two.sav"), "second");
  EXPECT_EQ(card.read("X3/three.sav"), "third");
}

TEST(ToolRun, FailuresAndBytesInJson) {
  TempCard card;
  Scratch scratch;
  // A parked path with a byte that is not UTF-8 and one that is; the rename of the park
  // is refused because the parked name is taken by a file, in another case. The renames
  // carry the module's bytes; the screen shows the font's glyphs of their low seven bits.
  card.switch_list("ms0:/GAME;ms0:/g\xe9\xff\nms0:/GAME;ms0:/caf\xc3\xa9\n");
  // The first entry's parked path is free and the second entry's parked folder exists, so a single
  // press makes both renames: GAME goes to the name with the two odd bytes, and the second folder
  // comes in.
  card.folder("GAME");
  card.folder("caf\xc3\xa9");
  const ToolRun run =
      run_tool({"run", "--ms0", card.root().string(), "--module", testing::test_module().string(),
                "--frames", "3", "--json", "--input", "1:R+RIGHT"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(
      run.out.find(
          R"({"frame":1,"event":"rename","from":"ms0:/GAME","to":"ms0:/g\udce9\udcff","ok":true})"),
      std::string::npos)
      << run.out;
  // The two bytes of the accented letter are 0xc3 and 0xa9. Their low seven bits are 0x43 and
  // 0x29, which are 'C' and ')', hence "cafC)". The raw string needs the delimiter x because the
  // text itself contains a closing parenthesis followed by a quote, which would end a plain one.
  EXPECT_NE(run.out.find(R"x("text":"Switched to: ms0:/cafC)"})x"), std::string::npos) << run.out;
}

TEST(ToolRun, PlainWordsOutput) {
  TempCard card;
  Scratch scratch;
  lay_out_rotation(card);
  // Twelve frames are frames 0 to 11, so the run ends on the blank screen of frame 11. The status
  // would be back in frame 12, as in the JSON test, and so does not appear again here.
  const ToolRun run =
      run_tool({"run", "--ms0", card.root().string(), "--module", testing::test_module().string(),
                "--frames", "12", "--input", "10:R+RIGHT"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The whole output is compared, so the wording, the order of the lines and the rounding (1.53
  // frames printed as 1.5) are all pinned. A change to a message in the tool has to be made here
  // as well.
  EXPECT_EQ(run.out,
            "frame 0: screen shows the banner message \"PATHRotator PSP 1.0 by Vorn loaded\"\n"
            "frame 10: chord pressed: the switch took 25.6 ms (1.5 frames) on the Memory Stick; "
            "frame 11 goes by unsampled\n"
            "frame 10: rename ms0:/X -> ms0:/X1 (done)\n"
            "frame 10: rename ms0:/X2 -> ms0:/X (done)\n"
            "frame 10: screen shows the status message \"Switched to: ms0:/X2\"\n"
            "frame 11: screen shows no message\n"
            "at ms0:/X now: the folder that was at ms0:/X2 before the run\n"
            "12 frames run\n");
}

// The switch of frame 10 runs past frame 11 on the Memory Stick: a new press with Cross
// held in frame 11 alone is never sampled, so no second switch runs. The screen of frame 11
// is the menu's repaint alone.
TEST(ToolRun, PressDuringASwitchIsMissed) {
  TempCard card;
  lay_out_rotation(card);
  // The buttons are released in frame 12, the first frame sampled after the switch. Had frame 11
  // been sampled, its added Cross would have made a new combination of buttons and so a possible
  // second press.
  const ToolRun run =
      run_tool({"run", "--ms0", card.root().string(), "--module", testing::test_module().string(),
                "--frames", "20", "--input", "10:R+RIGHT 11:R+RIGHT+CROSS 12:-"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("frame 10: chord pressed: the switch took 25.6 ms (1.5 frames) on the "
                         "Memory Stick; frame 11 goes by unsampled\n"
                         "frame 10: rename ms0:/X -> ms0:/X1 (done)\n"
                         "frame 10: rename ms0:/X2 -> ms0:/X (done)\n"
                         "frame 10: screen shows the status message \"Switched to: ms0:/X2\"\n"
                         "frame 11: screen shows no message\n"
                         "frame 12: screen shows the status message \"Switched to: ms0:/X2\"\n"),
            std::string::npos)
      << run.out;
  // The search starts at "frame 11:" with the colon, which matches the screen line and not the
  // earlier "frame 11 goes by unsampled". The chord line of frame 10 lies before that point and is
  // not counted.
  EXPECT_EQ(run.out.find("chord pressed", run.out.find("frame 11:")), std::string::npos) << run.out;
  // These are the places after exactly one step of the rotation. A second switch would have parked
  // the second folder at X2 and brought the third to X.
  EXPECT_EQ(card.read("X/two.sav"), "second");
  EXPECT_EQ(card.read("X1/one.sav"), "first");
  EXPECT_EQ(card.read("X3/three.sav"), "third");
}

// The banner's letters in white over a known background, pixel for pixel.
constexpr int kScreenWidth = 480, kScreenHeight = 272;

// Writes a 480x272 background, a gradient the menu's backdrop could never be, and returns
// its pixels as 8-bit RGB triples.
std::vector<uint8_t> write_background(const fs::path& file) {
  // Three bytes for each pixel, row after row, so pixel (x, y) starts at (y * 480 + x) * 3.
  // banner_pixels reads the background with the same formula.
  std::vector<uint8_t> background(kScreenWidth * kScreenHeight * 3);
  for (int y = 0; y < kScreenHeight; y++) {
    for (int x = 0; x < kScreenWidth; x++) {
      uint8_t* p = &background[(y * kScreenWidth + x) * 3];
      // Halving x keeps red within a byte, at most 239 for x = 479. Green does wrap, from 255 back
      // to 0 at y = 256, which does no harm as long as the returned vector holds the same values
      // as the PNG.
      p[0] = static_cast<uint8_t>(x / 2);
      p[1] = static_cast<uint8_t>(y);
      // With blue fixed at 0x40 no background pixel can be white, so a white pixel in a screenshot
      // must have been drawn by the module.
      p[2] = 0x40;
    }
  }
  tools::write_rgb_png(file, kScreenWidth, kScreenHeight, background);
  return background;
}

// The white pixels of the banner's cells in a screenshot over `background`. Fails the test
// where any other pixel differs from the background.
int banner_pixels(const sim::Image& shot, const std::vector<uint8_t>& background) {
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns int. The explicit return below does their work: the loops index by 480x272 and
  // would read past the end of a smaller picture.
  EXPECT_EQ(shot.width, kScreenWidth);
  EXPECT_EQ(shot.height, kScreenHeight);
  if (shot.width != kScreenWidth || shot.height != kScreenHeight) return 0;
  // The text has 34 characters in cells of 8 pixels, so its box runs from x = 10 to x = 281 and
  // from y = 10 to y = 17. Changing the banner's text in the module means changing it here.
  const std::string banner = "PATHRotator PSP 1.0 by Vorn loaded";
  int white = 0;
  for (int y = 0; y < kScreenHeight; y++) {
    for (int x = 0; x < kScreenWidth; x++) {
      const uint8_t* b = &background[(y * kScreenWidth + x) * 3];
      // Packs the triple the way the screenshot's pixels are packed, with red in the low byte. At
      // x = 20, y = 3 the bytes 10, 3 and 0x40 give 0x40030a.
      const uint32_t behind = b[0] | b[1] << 8 | b[2] << 16;
      const uint32_t pixel = shot.pixels[y * kScreenWidth + x];
      // White outside this box falls through to the comparison with the background and fails
      // there, so a banner drawn in the wrong place is caught too.
      const bool in_text =
          y >= 10 && y < 18 && x >= 10 && x < 10 + 8 * static_cast<int>(banner.size());
      if (pixel == 0xffffff && in_text) {
        white++;
        // Row 7 of every cell and the three right columns stay as they were.
        EXPECT_LT(y - 10, 7) << "at " << x << "," << y;
        EXPECT_LT((x - 10) % 8, 5) << "at " << x << "," << y;
      } else if (pixel != behind) {
        // Stops at the first wrong pixel. A screenshot that is wrong all over would otherwise add
        // a failure for each of its 130560 pixels.
        ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << pixel << ", not " << behind;
        return white;
      }
    }
  }
  return white;
}

TEST(ToolRun, ScreenshotShowsTheBannerOverTheBackground) {
  TempCard card;
  // There is no switch list in this test, and the PSP folder is what lets the otherwise empty card
  // pass as a Memory Stick. A folder with nothing but a text file is refused, as a later test
  // shows.
  card.folder("PSP");
  Scratch scratch;
  const std::vector<uint8_t> background = write_background(scratch.path("background.png"));
  // A single frame is enough: the banner is on screen from frame 0, and frame 0 is the one saved.
  const ToolRun run =
      run_tool({"run", "--ms0", card.root().string(), "--module", testing::test_module().string(),
                "--frames", "1", "--background", scratch.path("background.png").string(),
                "--screenshot", "0:" + scratch.path("shot.png").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // 'P' alone has 13 set bits; the whole banner has many more.
  EXPECT_GT(banner_pixels(tools::read_png(scratch.path("shot.png")), background), 200);
}

// With --menu-buffers 2 the menu shows its two buffers in turn, and the module draws into
// the one on show in each frame: every frame of the banner shows it, in the screenshots of
// frames in a row as in those of frames far apart, and frame 200, after the banner's last,
// shows the background alone.
TEST(ToolRun, ScreenshotsShowEachOfTheMenusTwoBuffers) {
  TempCard card;
  card.folder("PSP");
  Scratch scratch;
  const std::vector<uint8_t> background = write_background(scratch.path("background.png"));
  // Frames 1, 2 and 3 in a row take in both buffers, and so do 100 and 151, one even and one odd.
  // 199 and 200 stand on either side of the banner's end. A run that reaches frame 200 needs the
  // 201 frames given below.
  const int frames[] = {1, 2, 3, 100, 151, 199, 200};
  std::vector<std::string> args = {"run",
                                   "--ms0",
                                   card.root().string(),
                                   "--module",
                                   testing::test_module().string(),
                                   "--frames",
                                   "201",
                                   "--menu-buffers",
                                   "2",
                                   "--background",
                                   scratch.path("background.png").string()};
  // The option is repeated once for each frame, and the files are named after their frames so that
  // the second loop can find them again.
  for (int frame : frames) {
    args.push_back("--screenshot");
    args.push_back(std::to_string(frame) + ":" +
                   scratch.path(std::to_string(frame) + ".png").string());
  }
  const ToolRun run = run_tool(args);
  ASSERT_EQ(run.status, 0) << run.err;
  for (int frame : frames) {
    const sim::Image shot = tools::read_png(scratch.path(std::to_string(frame) + ".png"));
    // For frame 200 this does more than count: banner_pixels also fails the test on any pixel that
    // differs from the background, so a leftover of the text in either buffer would show.
    const int white = banner_pixels(shot, background);
    if (frame < 200) {
      EXPECT_GT(white, 200) << "frame " << frame;
    } else {
      EXPECT_EQ(white, 0) << "frame " << frame;
    }
  }
}

// One refused command line. The name serves to label failures, and says is a piece of the error
// line that must appear, not the whole of it.
struct BadArguments {
  const char* name;
  std::vector<std::string> args;  // after "run --ms0 CARD"
  const char* says;
};

TEST(ToolRun, BadArgumentsExitWithOneClearLine) {
  TempCard card;
  Scratch scratch;
  // The card holds a working rotation and the common arguments below press the chord, so a run
  // that started in spite of its bad argument would move folders and be noticed.
  lay_out_rotation(card);
  scratch.folder.file("not-a-png.png", "plain text");
  std::vector<uint8_t> small(10 * 10 * 3, 0);
  tools::write_rgb_png(scratch.path("small.png"), 10, 10, small);
  scratch.folder.file("presses.txt", "# presses\n5:R+RIGHT\nR+RIGHT\n");
  // A PNG signature and header that declare 100000x100000 pixels, and nothing after them.
  scratch.folder.file("huge.png",
                      std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0"
                                  "\x08\x02\0\0\0\0\0\0\0",
                                  33));
  // Taken once, before the first case, and compared after the last, so it covers all the runs of
  // this test together.
  const auto before = card.tree();
  // Some expected numbers follow from one another. Frame counts go up to 2147483647 and frames
  // count from 0, so the last possible frame is 2147483646. The common input below presses in
  // frame 2, and a press needs a frame after it: that takes frames 0 to 3, which is why one case
  // is told to give --frames 4 or more, and why --frames 2 is refused as well.
  const std::vector<BadArguments> cases = {
      {"bad button", {"--input", "5:R+JUMP"}, "unknown button 'JUMP'"},
      {"bad frame", {"--input", "x:R"}, "the frame must be a whole number"},
      {"no colon", {"--input", "R+RIGHT"}, "is not FRAME:BUTTONS"},
      {"bad hex", {"--input", "3:0xZZ"}, "not a hex button word"},
      {"unreadable background",
       {"--background", scratch.path("not-a-png.png").string()},
       "not a readable PNG"},
      {"missing background",
       {"--background", scratch.path("absent.png").string()},
       "not a readable PNG"},
      {"background of the wrong size",
       {"--background", scratch.path("small.png").string()},
       "must be 480x272, not 10x10"},
      {"unwritable screenshot",
       {"--screenshot", "0:/nonexistent-folder/shot.png"},
       "cannot write a screenshot"},
      {"screenshot after the run",
       {"--frames", "5", "--screenshot", "9:" + scratch.path("a.png").string()},
       "the run has only 5 frames"},
      {"bad screenshot", {"--screenshot", "shot.png"}, "is not FRAME:FILE.png"},
      {"press in the last frame", {"--frames", "2"}, "frame 2, but the run has only frames 0 to 1"},
      {"press after the last frame", {"--frames", "1"}, "give --frames 4 or more"},
      {"two entries for one frame", {"--input", "5:R 5:RIGHT"}, "frame 5 has buttons already"},
      {"bad line of an input file",
       {"--input-file", scratch.path("presses.txt").string()},
       "presses.txt, line 3: 'R+RIGHT' is not FRAME:BUTTONS"},
      {"background that declares a huge size",
       {"--background", scratch.path("huge.png").string()},
       "must be 480x272, not 100000x100000"},
      {"three menu buffers", {"--menu-buffers", "3"}, "give 1 or 2"},
      {"no menu buffer", {"--menu-buffers", "0"}, "give 1 or 2"},
      {"unknown option", {"--fast"}, "--fast"},
      {"frame beyond the frame counter",
       {"--input", "99999999999:R"},
       "'99999999999:R': the frame is too large: the last frame there can be is 2147483646"},
      {"screenshot beyond the frame counter",
       {"--screenshot", "99999999999:a.png"},
       "the frame is too large: the last frame there can be is 2147483646"},
      {"input file that is a folder",
       {"--input-file", scratch.folder.root().string()},
       " is a folder: --input-file takes a text file of presses"},
      {"frames beyond the frame counter",
       {"--frames", "99999999999"},
       "--frames: '99999999999' is out of range: give a whole number from 0 to 2147483647"},
      {"negative frames", {"--frames", "-5"}, "give a whole number from 0 to 2147483647"},
      {"entries out of frame order",
       {"--input", "9:R 5:-"},
       "--input: '5:-': frame 5 is given after frame 9; give the entries in the order of their "
       "frames"},
      {"screenshot that is no PNG",
       {"--screenshot", "1:shot.jpg"},
       "--screenshot '1:shot.jpg': a screenshot is saved as PNG: give a file name that ends in "
       ".png, such as 1:shot.png"},
  };
  for (const auto& c : cases) {
    // These arguments come first in each case and the case's own are added after them. Cases about
    // --frames rely on the press in frame 2 given here.
    std::vector<std::string> args = {"run", "--ms0", card.root().string(), "--input",
                                     "0:R+RIGHT 1:- 2:R+RIGHT"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = run_tool(args);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
    // Exactly one newline means one line of error: no usage text after it and no second complaint.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
    // Empty stdout shows that the refusal came before the first event was printed, and thus before
    // the run got going.
    EXPECT_EQ(run.out, "") << c.name;
  }
  // A card folder that does not exist is checked by itself, since the cases above share a valid
  // --ms0.
  const ToolRun missing = run_tool({"run", "--ms0", (card.root() / "absent").string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no such folder"), std::string::npos) << missing.err;
  EXPECT_EQ(card.tree(), before) << "the card was touched";
}

TEST(ToolRun, RefusesAFolderThatIsNoMemoryStickAndWritesNothing) {
  TempCard folder;
  // The folder has neither a switch list nor a PSP folder, only a stray text file, so it stands
  // for a wrong path given by mistake.
  folder.file("notes.txt", "not a card");
  const auto before = folder.tree();
  const ToolRun run = run_tool({"run", "--ms0", folder.root().string(), "--module",
                                testing::test_module().string(), "--input", "1:R+RIGHT"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("does not look like a Memory Stick"), std::string::npos) << run.err;
  // An unchanged tree shows that the refusal leaves no log, list or folder behind.
  EXPECT_EQ(folder.tree(), before);
}

TEST(ToolRun, SaysWhyARenameFailedAndWhereTheFoldersAreAtTheEnd) {
  TempCard card;
  card.switch_list("ms0:/PSP/GAME;ms0:/PSP/GAME_A\nms0:/PSP/GAME;ms0:/PSP/GAME_B\n");
  card.folder("PSP/GAME");
  // A plain file does not count as a folder in the module's existence test, so the first entry
  // looks parkable. The rename itself then fails because the name is taken, and that is the
  // failure whose reason the tool must explain.
  card.file("PSP/GAME_A", "a file where the parked folder goes");
  card.folder("PSP/GAME_B");
  const ToolRun run =
      run_tool({"run", "--ms0", card.root().string(), "--module", testing::test_module().string(),
                "--frames", "3", "--input", "1:R+RIGHT 2:-"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("frame 1: rename ms0:/PSP/GAME -> ms0:/PSP/GAME_A (FAILED: a folder or "
                         "file of that name exists already)"),
            std::string::npos)
      << run.out;
  // The park failed, so PSP/GAME never left its place and the folder at PSP/GAME_B could not come
  // in. The closing line has to say so and must not assume that a press moved something.
  EXPECT_NE(run.out.find("at ms0:/PSP/GAME now: the folder that was there before the run\n"
                         "3 frames run\n"),
            std::string::npos)
      << run.out;
}

TEST(ToolRun, SaysWhenTheEventLogCannotBeWritten) {
  TempCard card;
  card.switch_list("ms0:/PSP/GAME;ms0:/PSP/GAME_A\nms0:/PSP/GAME;ms0:/PSP/GAME_B\n");
  card.folder("PSP/GAME");
  card.file("PSP/GAME_A", "a file where the parked folder goes");
  // A folder at the log's path means that no file can be opened there for writing. The failed
  // park, set up as in the test before, is what gives the module something to log.
  card.folder("pathrotator.log");
  const ToolRun run =
      run_tool({"run", "--ms0", card.root().string(), "--module", testing::test_module().string(),
                "--frames", "3", "--input", "1:R+RIGHT 2:-"});
  // A log that cannot be written is reported in the output but does not make the run fail: the
  // exit status stays 0.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("the event log ms0:/pathrotator.log could not be written"),
            std::string::npos)
      << run.out;
}

TEST(ToolRun, JsonFiguresComeBeforeTheEnd) {
  TempCard card;
  lay_out_rotation(card);
  const ToolRun run =
      run_tool({"run", "--ms0", card.root().string(), "--module", testing::test_module().string(),
                "--frames", "2", "--json", "--stats"});
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t stats = run.out.find("{\"event\":\"stats\"");
  ASSERT_NE(stats, std::string::npos) << run.out;
  // If the end line were absent, find would give npos, the largest size_t, and this comparison
  // would pass. The ends_with check after it closes that gap.
  EXPECT_LT(stats, run.out.find("{\"frame\":2,\"event\":\"end\"}\n")) << run.out;
  EXPECT_TRUE(run.out.ends_with("{\"frame\":2,\"event\":\"end\"}\n")) << run.out;
}

// Unlike BadArguments, whose text may match in part, out and err here are the complete expected
// output, byte for byte.
struct CommandLine {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

TEST(ToolCommandLine, VersionAndUnknownCommands) {
  // The first two misspellings are close enough to a command to get a suggestion. The last
  // resembles none, so the answer lists the commands instead.
  const CommandLine cases[] = {
      {{"--version"}, 0, "pathrotator-sim 1.0.0\n", ""},
      {{"chek", "--ms0", "x"},
       2,
       "",
       "pathrotator-sim: unknown command 'chek'; did you mean 'check'?\n"},
      {{"rnu"}, 2, "", "pathrotator-sim: unknown command 'rnu'; did you mean 'run'?\n"},
      {{"frobnicate"},
       2,
       "",
       "pathrotator-sim: unknown command 'frobnicate'; the commands are run, demo and check (see "
       "--help)\n"},
  };
  for (const CommandLine& c : cases) {
    const ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_EQ(run.out, c.out) << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.args[0];
  }
}

// An option that the command does not have is named, with the one likely meant; an
// argument of the wrong kind says what it is; a number out of range gives the range.
TEST(ToolCommandLine, NamesWhatItRefusesAndWhatWasMeant) {
  TempCard card;
  lay_out_rotation(card);
  const std::string ms0 = card.root().string();
  const std::string list = card.host("seplugins/pathrotator.txt").string();
  // The paths in two of the messages are those of this run's temporary card, so the expected text
  // is put together here. Note that "-ms0" with one dash is read as an option with a wrong name,
  // and that an option before the command gets advice of its own.
  const CommandLine cases[] = {
      {{"check", "--ms0", ms0, "--card", ms0},
       2,
       "",
       "pathrotator-sim: unknown option '--card' for check; did you mean '--ms0'?\n"},
      {{"check", "-ms0", ms0},
       2,
       "",
       "pathrotator-sim: unknown option '-ms0' for check; did you mean '--ms0'?\n"},
      {{"run", "--ms0", ms0, "--frame", "10"},
       2,
       "",
       "pathrotator-sim: unknown option '--frame' for run; did you mean '--frames'?\n"},
      {{"--ms0", ms0, "check"},
       2,
       "",
       "pathrotator-sim: unknown option '--ms0'; give a command first: run, demo or check (see "
       "--help)\n"},
      {{"demo", "--fast"},
       2,
       "",
       "pathrotator-sim: unknown option '--fast' for demo; see pathrotator-sim demo --help for its "
       "options\n"},
      {{"check", "--ms0", list},
       2,
       "",
       "pathrotator-sim: " + list +
           " is a file, not a folder: --ms0 takes the folder that stands for the Memory Stick, a "
           "copy of the card's root folder (the one that holds PSP and seplugins)\n"},
      {{"check", "--ms0", ms0, "--list", ms0},
       2,
       "",
       "pathrotator-sim: " + ms0 +
           " is a folder, not a file: --list takes a switch list file, such as draft.txt\n"},
      {{"check", "--ms0", ms0, "--next", "99999999999"},
       2,
       "",
       "pathrotator-sim: --next: '99999999999' is out of range: give a whole number from 0 to "
       "10737418\n"},
      {{"run", "--ms0", ms0, "--menu-buffers", "0"},
       2,
       "",
       "pathrotator-sim: --menu-buffers: '0' is out of range: give 1 or 2\n"},
  };
  // The expected error text labels the failures, because several cases begin with the same command
  // and the first argument would not tell them apart.
  for (const CommandLine& c : cases) {
    const ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, c.status) << c.err;
    EXPECT_EQ(run.out, c.out) << c.err;
    EXPECT_EQ(run.err, c.err);
  }
}

// pathrotator-sim alone lists its commands.
TEST(ToolCommandLine, AloneListsItsCommands) {
  // Giving no command is still an error by its status, 2, but the help goes to stdout and stderr
  // stays empty.
  const ToolRun run = run_tool({});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "");
  // The leading newline and two spaces pin each command to the start of a line of the list, so the
  // same word inside a sentence does not count.
  for (const char* line : {"\n  run    ", "\n  demo   ", "\n  check  ",
                           "pathrotator-sim COMMAND --help lists a command's options.\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << " in:\n" << run.out;
  }
}

// Starts pathrotator-sim with stdout into `out` and TMPDIR set to `temp`; returns its pid.
pid_t start_tool(const std::vector<std::string>& args, const fs::path& out, const fs::path& temp) {
  // The parent gets the child's pid, or -1 when the fork fails, and callers check for that before
  // they use it. They must also wait for the child, since nothing here does.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Only stdout goes to the file; the tool's error output still appears among the test's own.
  dup2(fd, 1);
  // Set after the fork, so it changes the child's environment and leaves that of the test process
  // as it was.
  setenv("TMPDIR", temp.c_str(), 1);
  // execv takes pointers that are not const and a list that ends in a null pointer. The pointers
  // refer to the strings in args, which live in the child's copy of memory until the new program
  // replaces it.
  std::vector<char*> argv = {const_cast<char*>(PATHROTATOR_SIM_BINARY)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  // Reached only when execv fails. _exit skips the exit handlers and does not flush the buffers
  // copied from the test process, which could otherwise be written twice. 127 is the shell's usual
  // status for a command that could not be run.
  _exit(127);
}

// The expected status is 128 plus the signal's number, as shells report it: 128 + 2 = 130 for
// SIGINT and 128 + 15 = 143 for SIGTERM.
struct Stop {
  int signal;
  int status;
  const char* says;
  const char* name;  // in --json
};

// The number after `before` in `text`, or -1.
int number_after(const std::string& text, const std::string& before) {
  const size_t at = text.find(before);
  if (at == std::string::npos) return -1;
  // atoi stops at the first character that is no digit, so the text after the number does not
  // matter: after "stopped by SIGTERM after frame " it reads just the frame.
  return std::atoi(text.c_str() + at + before.size());
}

// The frame of the first JSON line of `text` that holds `event`, or -1.
int frame_of(const std::string& text, const std::string& event) {
  const size_t at = text.find(event);
  if (at == std::string::npos) return -1;
  // Goes back to the newline before the event to find where its line starts. On the first line
  // there is none, rfind gives npos, and the line starts at 0.
  const size_t line = text.rfind('\n', at);
  // The piece searched runs to the end of the text and not just to the end of the line, so this
  // suits events whose line has a frame of its own. Lines such as the "at" event have none.
  return number_after(text.substr(line == std::string::npos ? 0 : line + 1), "{\"frame\":");
}

// Stopped while it runs, with its output going to a file: the switch of the frame it was
// in finishes, the closing lines come, naming the signal and the frames run up to it, and
// the exit status names the signal. Meanwhile the card is refused to another run and to
// check, and no lock file is left on it; no copy of the module is left in the temporary
// folder.
TEST(ToolRun, AStoppedRunFinishesItsFrameSaysWhatItDidAndHoldsTheCardMeanwhile) {
  // Two signals times two output forms make four runs, each with a fresh card, so none starts from
  // where another left the folders.
  for (const Stop stop : {Stop{SIGINT, 130, "stopped by Ctrl-C (SIGINT) after frame ", "SIGINT"},
                          Stop{SIGTERM, 143, "stopped by SIGTERM after frame ", "SIGTERM"}}) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(std::string(stop.name) + (json ? " --json" : ""));
      TempCard card;
      Scratch scratch;
      // Serves as the tool's TMPDIR. It starts empty, so whatever is found in it afterwards was
      // left by the tool.
      TempCard temp;
      lay_out_rotation(card);
      const auto before = card.tree();
      const fs::path out = scratch.path("out.txt");
      // At the display's rate 100000 frames last some 27 minutes, so the run is still under way
      // when the signal comes and cannot end by itself first.
      std::vector<std::string> args = {"run",
                                       "--ms0",
                                       card.root().string(),
                                       "--module",
                                       testing::test_module().string(),
                                       "--realtime",
                                       "--frames",
                                       "100000",
                                       "--input",
                                       "10:R+RIGHT 11:-"};
      if (json) args.push_back("--json");
      const pid_t pid = start_tool(args, out, temp.root());
      // This has to hold before the pid is used: kill with -1 would signal every process that the
      // user is allowed to signal.
      ASSERT_GT(pid, 0);
      // Waits for the switch of frame 10 to reach the file; gives up after a minute.
      const std::string switched = json ? "{\"frame\":10,\"event\":\"rename\",\"from\":\"ms0:/"
                                          "X2\",\"to\":\"ms0:/X\",\"ok\":true}"
                                        : "frame 10: rename ms0:/X2 -> ms0:/X (done)";
      bool seen = false;
      // 600 tries with 100 ms between them make the minute. It depends on the tool flushing its
      // events while it runs, because the file is read from outside. When the wait runs out, the
      // test goes on to stop the child and fails on seen afterwards.
      for (int i = 0; i < 600 && !seen; i++) {
        seen = testing::slurp(out).find(switched) != std::string::npos;
        if (!seen) usleep(100'000);
      }
      const std::string in_use =
          "the card is in use by pathrotator-sim run (pid " + std::to_string(pid) + ")";
      // Both commands run while the first run still holds the card, so they come before the kill.
      // Their results are examined only after waitpid, so a failed assertion cannot leave the
      // child running.
      const ToolRun check = run_tool({"check", "--ms0", card.root().string()});
      const ToolRun second = run_tool({"run", "--ms0", card.root().string(), "--frames", "1"});
      kill(pid, stop.signal);
      int status = 0;
      // Once the child is reaped its output file is complete, so it is read again below; the text
      // seen in the wait loop may have been cut short.
      waitpid(pid, &status, 0);

      const std::string said = testing::slurp(out);
      EXPECT_TRUE(seen) << said;
      // A normal exit is required. A process killed by the signal would give WIFSIGNALED instead,
      // and the closing lines could not have been written.
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), stop.status);
      // The frame it stopped after is the last that it ran.
      if (json) {
        // The last frame is at least 10, since the switch of frame 10 was seen before the signal.
        // Frames count from 0, so the end line must give last + 1: stopped after frame 57 means 58
        // frames run.
        const int last = frame_of(
            said, "\"event\":\"stopped\",\"signal\":\"" + std::string(stop.name) + "\"}\n");
        EXPECT_GE(last, 10) << said;
        EXPECT_NE(said.find("{\"event\":\"at\",\"active\":\"ms0:/X\",\"was_at\":\"ms0:/X2\"}\n"),
                  std::string::npos)
            << said;
        EXPECT_TRUE(
            said.ends_with("{\"frame\":" + std::to_string(last + 1) + ",\"event\":\"end\"}\n"))
            << said;
      } else {
        const int last = number_after(said, stop.says);
        EXPECT_GE(last, 10) << said;
        EXPECT_NE(said.find("at ms0:/X now: the folder that was at ms0:/X2 before the run\n"),
                  std::string::npos)
            << said;
        EXPECT_TRUE(
            said.ends_with(" before the run\n" + std::to_string(last + 1) + " frames run\n"))
            << said;
      }
      EXPECT_EQ(check.status, 2);
      EXPECT_NE(check.err.find(in_use), std::string::npos) << check.err;
      EXPECT_EQ(second.status, 2);
      EXPECT_NE(second.err.find(in_use), std::string::npos) << second.err;
      // The map is empty only if the temporary folder is, and that is how a leftover copy of the
      // module would be found.
      EXPECT_EQ(temp.tree(), (std::map<std::string, std::string>{}));
      // The switch has renamed folders, so the two trees differ in their names, but a rename
      // neither adds nor removes an entry. Comparing the sizes therefore shows whether something
      // new was written. The module's own log is left out of the count.
      auto after = card.tree();
      after.erase("pathrotator.log");
      EXPECT_EQ(after.size(), before.size()) << "something was written onto the card";
    }
  }
}

// A stopped run counts the frames it ran: the module waits for one vertical blank in each
// pass of its loop, and the figures count the waits.
TEST(ToolRun, AStoppedRunCountsTheFramesItRan) {
  TempCard card;
  Scratch scratch;
  TempCard temp;
  lay_out_rotation(card);
  const fs::path out = scratch.path("out.txt");
  // No input is given, so no switch runs past a frame and the vertical blanks waited for can be
  // matched one to one with the frames.
  const pid_t pid =
      start_tool({"run", "--ms0", card.root().string(), "--module", testing::test_module().string(),
                  "--realtime", "--frames", "100000", "--json", "--stats"},
                 out, temp.root());
  ASSERT_GT(pid, 0);
  // Waits for the banner to reach the file; gives up after a minute.
  bool seen = false;
  for (int i = 0; i < 600 && !seen; i++) {
    seen = testing::slurp(out).find("\"kind\":\"banner\"") != std::string::npos;
    if (!seen) usleep(100'000);
  }
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);

  const std::string said = testing::slurp(out);
  ASSERT_TRUE(seen) << said;
  // When the stopped event is absent frame_of gives -1, ran becomes 0 and the assertion below
  // fails, so the later comparisons do not work with a made-up count.
  const int ran = frame_of(said, "\"event\":\"stopped\"") + 1;
  ASSERT_GT(ran, 0) << said;
  // Stopped after frame n, the module has waited n + 1 times, once in each of the frames 0 to n.
  EXPECT_EQ(number_after(said, "\"vblank\":"), ran) << said;
  EXPECT_TRUE(said.ends_with("{\"frame\":" + std::to_string(ran) + ",\"event\":\"end\"}\n"))
      << said;
}

// The closing lines name each active path of the list once, and no comment line (with or
// without a byte-order mark before it) nor blank line.
TEST(ToolRun, ClosingLinesNameTheActivePathsAndNoCommentLine) {
  TempCard card;
  // The first three bytes are the UTF-8 byte-order mark, which must not hide the # after it. The
  // second comment holds a semicolon and would pass for an entry if the # were ignored. "ms0:/X"
  // and "ms0:/x" are one place on a card that ignores case.
  card.switch_list(
      "\xef\xbb\xbf# my games\nms0:/X;ms0:/X1\n\n# the old ones;ms0:/OLD\nms0:/x;ms0:/X2\n");
  card.folder("X");
  card.folder("X2");
  const ToolRun run =
      run_tool({"run", "--ms0", card.root().string(), "--module", testing::test_module().string(),
                "--frames", "3", "--input", "1:R+RIGHT 2:-"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> closing;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("at ")) closing.push_back(line);
  }
  // Comparing the whole list checks both halves at once: the one active path is there, in its
  // first spelling, and nothing else is. A second line for "ms0:/x" or for a comment would fail.
  EXPECT_EQ(
      closing,
      std::vector<std::string>{"at ms0:/X now: the folder that was at ms0:/X2 before the run"})
      << run.out;
}

// Checks share the card: one check does not keep another out.
TEST(ToolCheck, ChecksAtOnceShareTheCard) {
  TempCard card;
  lay_out_rotation(card);
  // The lock is taken on the card's root folder itself, which needs no lock file on the card. This
  // test process plays the part of a second check.
  const int fd = open(card.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_SH), 0);  // as a check holds it
  const ToolRun check = run_tool({"check", "--ms0", card.root().string()});
  // A run wants the card to itself, so a shared lock is enough to keep it out, while the check
  // just before it gets through.
  const ToolRun run = run_tool({"run", "--ms0", card.root().string(), "--frames", "1"});
  // Closing the descriptor gives up the lock, and it comes before the expectations. The message
  // must still carry this process's pid, and "another program", since the holder is not
  // pathrotator-sim.
  close(fd);
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(
      run.err.find("the card is in use by another program (pid " + std::to_string(getpid()) + ")"),
      std::string::npos)
      << run.err;
}

// The help names what each option takes.
TEST(ToolCommandLine, HelpNamesWhatTheOptionsTake) {
  const ToolRun run = run_tool({"run", "--help"});
  const ToolRun check = run_tool({"check", "--help"});
  for (const ToolRun* help : {&run, &check}) {
    EXPECT_EQ(help->status, 0);
    EXPECT_NE(help->out.find("--ms0 DIR"), std::string::npos) << help->out;
    // The options must say what they take in words of their own, such as DIR or NAME; the bare
    // placeholder TEXT would tell the user nothing.
    EXPECT_EQ(help->out.find("TEXT"), std::string::npos) << help->out;
  }
  EXPECT_NE(check.out.find("200 frames (about 3.3 s) after it, and as many more as its switch "
                           "lasts"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("took_ms_range the estimate's two ends"), std::string::npos)
      << check.out;
  for (const ToolRun* help : {&run, &check}) {
    EXPECT_NE(help->out.find("--firmware NAME"), std::string::npos) << help->out;
    EXPECT_NE(help->out.find("ark, pro, me or plain"), std::string::npos) << help->out;
    EXPECT_NE(help->out.find("(default ark, the one most owners run today)"), std::string::npos)
        << help->out;
  }
}

// On every firmware, the ISO folders fool nothing: check finds the rotation healthy, and
// each press of run leaves the next set at ms0:/PSP/GAME, judged by the card after it.
TEST(ToolRun, IsoFoldersBesideTheGameFolderOnEveryFirmware) {
  for (const char* firmware : {"ark", "pro", "me", "plain"}) {
    SCOPED_TRACE(firmware);
    TempCard card;
    lay_out_iso_rotation(card);
    // The check comes before the presses and looks three switches ahead. The loop below then makes
    // the presses for real and so tests the forecast against the card.
    const ToolRun check = run_tool({"check", "--ms0", card.root().string(), "--module",
                                    testing::test_module().string(), "--firmware", firmware,
                                    "--json", "--next", "3"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("\"healthy\": true"), std::string::npos) << check.out;
    // There are three sets but four presses: the last one brings bravo a second time, which shows
    // that the rotation goes on past its first full round. Each press is a run of its own, so what
    // carries over between them is on the card.
    for (const char* set : {"bravo", "charlie", "alpha", "bravo"}) {
      const ToolRun run = run_tool({"run", "--ms0", card.root().string(), "--module",
                                    testing::test_module().string(), "--firmware", firmware,
                                    "--frames", "3", "--input", "1:R+RIGHT"});
      ASSERT_EQ(run.status, 0) << run.err;
      // Without the folder the read below would have nothing to look at, so the test stops here
      // and names the press that went wrong.
      ASSERT_TRUE(card.is_folder("PSP/GAME")) << "after the press that brings " << set << "\n"
                                              << run.out;
      EXPECT_EQ(card.read("PSP/GAME/" + std::string(set) + ".sav"), set) << run.out;
      // The disc images must stay where they are through all the presses: the ISO folders have
      // names beside the game folder but take no part in the rotation.
      EXPECT_EQ(card.read("ISO/game.iso"), "disc");
      EXPECT_EQ(card.read("ISO_ALPHA/other.iso"), "disc");
    }
  }
}

TEST(ToolCommandLine, FirmwareMustBeOneOfTheChoice) {
  TempCard card;
  lay_out_rotation(card);
  for (const char* command : {"run", "check"}) {
    // "cfw" is not among ark, pro, me and plain. Both commands are tried, as each has the option.
    const ToolRun run = run_tool({command, "--ms0", card.root().string(), "--firmware", "cfw"});
    EXPECT_EQ(run.status, 2) << command;
    EXPECT_NE(run.err.find("--firmware"), std::string::npos) << run.err;
  }
}

TEST(ToolRun, InputFileWithComments) {
  TempCard card;
  Scratch scratch;
  lay_out_rotation(card);
  // Covers what an input file may hold: a full comment line, two entries on one line, a comment
  // after entries, and a blank line. The release in frame 6 makes the chord of frame 8 a new
  // press.
  scratch.folder.file("presses.txt", "# two presses\n5:R+RIGHT 6:-   # the first\n\n8:R+RIGHT\n");
  const ToolRun run =
      run_tool({"run", "--ms0", card.root().string(), "--module", testing::test_module().string(),
                "--frames", "10", "--json", "--input-file", scratch.path("presses.txt").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(R"({"frame":5,"event":"switch",)"), std::string::npos) << run.out;
  EXPECT_NE(
      run.out.find(R"({"frame":5,"event":"rename","from":"ms0:/X","to":"ms0:/X1","ok":true})"),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(R"({"frame":8,"event":"switch",)"), std::string::npos) << run.out;
  // Parking to X2 and not to X1 shows that this is the second step of the rotation: the folder at
  // X came from X2 in frame 5.
  EXPECT_NE(
      run.out.find(R"({"frame":8,"event":"rename","from":"ms0:/X","to":"ms0:/X2","ok":true})"),
      std::string::npos)
      << run.out;
}

// Given a module that is no file, the demo makes nothing: no temporary folder is left.
TEST(ToolDemo, WithoutItsModuleMakesNothing) {
  Scratch scratch;
  TempCard temp;
  const fs::path out = scratch.path("out.txt");
  // Uses start_tool and not run_tool, because the temporary folder must be one that the test can
  // inspect afterwards.
  const pid_t pid = start_tool({"demo", "--module", "/nonexistent"}, out, temp.root());
  ASSERT_GT(pid, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(testing::slurp(out), "");
  EXPECT_EQ(temp.tree(), (std::map<std::string, std::string>{}));
}

// The closing lines name the folders as the card holds them: "ms0:/PSP//GAME" and
// "ms0:/PSP/GAME" are one place, and the folder brought in is there.
TEST(ToolRun, TheClosingLinesFollowTheCard) {
  TempCard card;
  // The two entries spell the same active path differently. The first is parked to the free
  // GAME_A, and the second brings GAME_B to that place, so comparing the paths as text would miss
  // that the place is filled again.
  card.switch_list("ms0:/PSP//GAME;ms0:/PSP/GAME_A\nms0:/PSP/GAME;ms0:/PSP/GAME_B\n");
  card.folder("PSP/GAME");
  card.folder("PSP/GAME_B");
  const ToolRun run =
      run_tool({"run", "--ms0", card.root().string(), "--module", testing::test_module().string(),
                "--frames", "3", "--input", "1:R+RIGHT 2:-"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(card.is_folder("PSP/GAME"));
  // The rename shows the second entry's spelling, while the closing line uses the first entry's,
  // with its double slash, and names the place once.
  EXPECT_NE(run.out.find("frame 1: rename ms0:/PSP/GAME_B -> ms0:/PSP/GAME (done)\n"
                         "frame 1: screen shows the status message \"Switched to: "
                         "ms0:/PSP/GAME_B\"\n"
                         "frame 2: screen shows no message\n"
                         "at ms0:/PSP//GAME now: the folder that was at ms0:/PSP/GAME_B before the "
                         "run\n"
                         "3 frames run\n"),
            std::string::npos)
      << run.out;
}

TEST(ToolDemo, RunsThreePressesAndWritesScreenshots) {
  Scratch scratch;
  const ToolRun run = run_tool({"demo", "--module", testing::test_module().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Press 3 of R + Right"), std::string::npos) << run.out;
  const std::string marker = "The screenshots are in ";
  const size_t at = run.out.find(marker);
  // Stops before the path is cut out: with npos the arithmetic below would wrap round and give a
  // meaningless folder, which the last line would then try to delete.
  ASSERT_NE(at, std::string::npos);
  const fs::path shots =
      run.out.substr(at + marker.size(), run.out.find('\n', at) - at - marker.size());
  for (const char* name : {"banner.png", "press-1.png", "press-2.png", "press-3.png"}) {
    EXPECT_EQ(tools::read_png(shots / name).width, 480) << name;
  }
  EXPECT_NE(run.out.find("At ms0:/PSP/GAME now: ALPHA"), std::string::npos) << run.out;
  // The demo keeps its folder so that the user can look at the pictures, and the test has to
  // remove it. The parent is deleted because the screenshots lie in a folder inside it.
  fs::remove_all(shots.parent_path());
}

}  // namespace
}  // namespace pathrotator

namespace pathrotator {
namespace {

// The handheld's own code and the native build must show the same run: the same events
// and the same screens. So must the installed PRX alone, as the release zip holds it,
// without the symbol file that the build writes beside it. A difference names the first
// event or pixel that differs.
struct Scenario {
  const char* name;
  // Null means that the card gets no switch list at all, which is not the same as an empty one.
  const char* list;
  std::vector<std::string> folders;
  const char* input;
  int frames;
  // Frames whose screens are saved and compared pixel by pixel; each must be below the number of
  // frames.
  std::vector<int> shots;
};

// These tests pick their modules themselves: they run once, in the native run, and need
// the build's PRX and the emulated processor.
#define SKIP_UNLESS_THE_PRX_CAN_RUN(prx)                              \
  if (!sim::can_run_prx() || !fs::exists(prx)) {                      \
    GTEST_SKIP() << "no PRX, or no emulated processor in this build"; \
  }                                                                   \
  if (std::getenv("PATHROTATOR_TEST_MODULE") != nullptr) {            \
    GTEST_SKIP() << "picks its modules itself";                       \
  }

TEST(ToolScenario, NativeAndPrxRunsAgree) {
  const fs::path prx = PATHROTATOR_PRX_FILE;
  // GTEST_SKIP returns from the function it stands in, so this is a macro used directly in the
  // test body. In a helper function it would leave the helper and the test would go on.
  SKIP_UNLESS_THE_PRX_CAN_RUN(prx);
  // The last shot of the rotation is taken at frame 300 because the status of the press in frame
  // 90 lasts some 200 frames; by then the banner is back, and its return is compared as well.
  const std::vector<Scenario> scenarios = {
      {"rotation",
       "ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\nms0:/X;ms0:/X3\n",
       {"X", "X2", "X3"},
       "10:R+RIGHT 11:- 60:R+RIGHT 61:- 90:R+RIGHT 91:-",
       320,
       {0, 10, 61, 300}},
      {"missing list", nullptr, {"X"}, "5:R+RIGHT 6:-", 220, {5, 210}},
      {"failed rename", "ms0:/X;ms0:/Y\n", {"X", "y"}, "3:R+RIGHT+CROSS 4:R+RIGHT", 30, {3}},
      {"long parked path",
       "ms0:/A;ms0:/BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB\n",
       {"A"},
       "2:R+RIGHT 3:- 4:R+RIGHT",
       8,
       {2, 4}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    constexpr int kModules = 3;
    // The native build is index 0 and is the reference for the other two. The names, modules,
    // outputs and screens share these indexes.
    const char* const names[kModules] = {"native", "PRX", "PRX alone"};
    std::string outputs[kModules];
    std::vector<sim::Image> screens[kModules];
    Scratch installed;
    const fs::path alone = installed.path("pathrotator.prx");
    fs::copy_file(prx, alone);
    // A symbol file beside the copy would make the third run a repeat of the second, so its
    // absence is made certain first.
    ASSERT_FALSE(fs::exists(installed.path("pathrotator.sym.prx")));
    const fs::path modules[kModules] = {testing::native_module(), prx, alone};
    for (int m = 0; m < kModules; m++) {
      // Each module gets a fresh card, because a run moves the folders and the next one would
      // start from another state.
      TempCard card;
      Scratch scratch;
      if (s.list) card.switch_list(s.list);
      card.folder("PSP");
      for (const auto& folder : s.folders) card.folder(folder);
      std::vector<std::string> args = {
          "run",    "--ms0",    card.root().string(),     "--module", modules[m].string(),
          "--json", "--frames", std::to_string(s.frames), "--input",  s.input};
      for (int shot : s.shots) {
        args.push_back("--screenshot");
        args.push_back(std::to_string(shot) + ":" +
                       scratch.path(std::to_string(shot) + ".png").string());
      }
      const ToolRun run = run_tool(args);
      ASSERT_EQ(run.status, 0) << modules[m] << ": " << run.err;
      outputs[m] = run.out;
      for (int shot : s.shots) {
        screens[m].push_back(tools::read_png(scratch.path(std::to_string(shot) + ".png")));
      }
    }
    for (int m = 1; m < kModules; m++) {
      std::istringstream native(outputs[0]), other(outputs[m]);
      std::string a, b;
      // Goes on until both streams have ended, so an output that is merely shorter is caught: its
      // missing lines compare as empty strings against the other's.
      for (int line = 1; native || other; line++) {
        // getline leaves the string as it was when the stream has already ended. Without clearing,
        // the last line of the shorter output would be compared again and could hide or misstate
        // the difference.
        a.clear();
        b.clear();
        std::getline(native, a);
        std::getline(other, b);
        ASSERT_EQ(a, b) << "event " << line << " differs (native, then " << names[m] << ")";
      }
      for (size_t i = 0; i < s.shots.size(); i++) {
        const auto& x = screens[0][i].pixels;
        const auto& y = screens[m][i].pixels;
        // The pixel loop uses one index for both pictures, so equal sizes must be certain first.
        ASSERT_EQ(x.size(), y.size());
        for (size_t p = 0; p < x.size(); p++) {
          // Turns the index back into x and y in a picture 480 pixels wide: index 4810 is x = 10,
          // y = 10.
          ASSERT_EQ(x[p], y[p]) << "frame " << s.shots[i] << ": pixel " << p % 480 << "," << p / 480
                                << " differs (native, then " << names[m] << ")";
        }
      }
    }
  }
}

// --stats on the PRX: the emulator's own figures with or without the symbol file; those
// of the module's functions only with it, 0 without.
TEST(ToolScenario, FiguresOfTheModulesFunctionsComeFromItsSymbols) {
  const fs::path prx = PATHROTATOR_PRX_FILE;
  SKIP_UNLESS_THE_PRX_CAN_RUN(prx);
  Scratch installed;
  const fs::path alone = installed.path("pathrotator.prx");
  fs::copy_file(prx, alone);
  // Finds a figure by its quoted name, so that "draw" does not match a longer name that contains
  // it. The 3 added to the length skips the two quotes and the colon. The -1L has the type that
  // stol returns, as a lambda with a deduced type needs.
  auto figure = [](const std::string& out, const std::string& name) {
    const size_t at = out.find("\"" + name + "\":");
    if (at == std::string::npos) return -1L;
    return std::stol(out.substr(at + name.size() + 3));
  };
  for (const fs::path& module : {prx, alone}) {
    SCOPED_TRACE(module.string());
    TempCard card;
    lay_out_rotation(card);
    // The input holds one press, so one switch is the exact count to expect when the symbols are
    // there.
    const ToolRun run =
        run_tool({"run", "--ms0", card.root().string(), "--module", module.string(), "--frames",
                  "4", "--input", "1:R+RIGHT 2:-", "--json", "--stats"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GT(figure(run.out, "instructions"), 0) << run.out;
    EXPECT_GT(figure(run.out, "worker_stack_used"), 0) << run.out;
    EXPECT_GT(figure(run.out, "fb_writes"), 0) << run.out;
    // The copy is the same PRX under another path; what differs is whether the symbol file lies
    // beside it.
    const bool symbols = module == prx;
    EXPECT_EQ(figure(run.out, "switches"), symbols ? 1 : 0) << run.out;
    // Compares two truths: the figure is positive with the symbols and not positive without them.
    // The exact number is left open, unlike that of the switches.
    EXPECT_EQ(figure(run.out, "examined_entries") > 0, symbols) << run.out;
    EXPECT_EQ(figure(run.out, "draw") > 0, symbols) << run.out;
  }
}

}  // namespace
}  // namespace pathrotator
