// The custom firmwares' answers to the calls that look at folders: ARK's and PRO's
// sceIoDopen, which opens the ISO folder beside the game folder, their sceIoGetstat, which
// does not, and the module on each of them.
#include "handheld/firmware.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "card/memory_storage.h"
#include "observer/observer.h"
#include "support/module_fixture.h"
#include "support/temp_card.h"

namespace pathrotator {
namespace {

using sim::FirmwareKind;
using testing::kChord;
using testing::TempCard;

// A firmware over a card in memory that holds `folders` and `files`.
struct FirmwareOnCard {
  FirmwareOnCard(FirmwareKind kind, const std::vector<std::string>& folders,
                 const std::vector<std::string>& files)
      : storage(std::make_shared<sim::MemoryStorage>()),
        card(storage),
        display(sim::DisplaySettings{}),
        firmware(card, display, kind) {
    for (const std::string& folder : folders) storage->add_folder(folder);
    for (const std::string& file : files) storage->add_file(file, "data");
    card.on_operation = [this](const sim::CardOperation& op) {
      if (op.kind == sim::CardOperation::Kind::kDopen) opened.push_back(op.path);
    };
  }
  std::shared_ptr<sim::MemoryStorage> storage;
  sim::Card card;
  sim::Display display;
  sim::Firmware firmware;
  std::vector<std::string> opened;  // the folders that the card was asked to open
};

struct IsoCase {
  const char* name;
  std::vector<std::string> folders;
  std::vector<std::string> files;
  const char* path;
  bool iso_on_ark_and_pro;  // sceIoDopen of `path` gives the ISO folder's handle there
};

void PrintTo(const IsoCase& c, std::ostream* out) { *out << c.name; }

const IsoCase kIsoCases[] = {
    {"GameBesideIso", {"PSP", "ISO"}, {}, "ms0:/PSP/GAME", true},
    {"ParkedNameBesideItsIsoTwin", {"PSP/GAME", "ISO_X"}, {}, "ms0:/PSP/GAME_X", true},
    {"AnyCaseOfTheGameFolder", {"PSP", "ISO_ALPHA"}, {}, "ms0:/psp/game_alpha", true},
    {"NoUnderscoreNeeded", {"PSP", "ISO150"}, {}, "ms0:/PSP/GAME150", true},
    {"DeeperUnderTheGameFolder", {"PSP/GAME", "ISO/SUB"}, {}, "ms0:/PSP/GAME/SUB", true},
    {"DeletedGamesAreLeftAlone", {"PSP/GAME", "ISO/_DEL_X"}, {}, "ms0:/PSP/GAME/_DEL_X", false},
    {"NoIsoTwin", {"PSP", "ISO"}, {}, "ms0:/PSP/GAME_X", false},
    {"OutsideTheGameFolder", {"PSP", "ISO", "ISO_SAVE"}, {}, "ms0:/PSP/SAVE", false},
    {"AFileWhereTheGameFolderWouldBe", {"PSP", "ISO_X"}, {"PSP/GAME_X"}, "ms0:/PSP/GAME_X", true},
};

class IsoFolder : public ::testing::TestWithParam<IsoCase> {};

// sceIoDopen opens the ISO folder in place of a game folder that is not there on ARK and
// PRO only; sceIoGetstat says what is there on every firmware.
TEST_P(IsoFolder, OnlyArkAndProOpenTheIsoFolderAndNoStatSeesIt) {
  const IsoCase& c = GetParam();
  for (FirmwareKind kind : sim::kFirmwareKinds) {
    SCOPED_TRACE(sim::firmware_name(kind));
    FirmwareOnCard on(kind, c.folders, c.files);
    const bool hooked = kind == FirmwareKind::kArk || kind == FirmwareKind::kPro;
    const int fd = on.firmware.io_dopen(c.path);
    EXPECT_EQ(fd >= 0, hooked && c.iso_on_ark_and_pro) << "sceIoDopen gave " << fd;
    if (fd >= 0) {
      EXPECT_EQ(on.firmware.io_dclose(fd), 0);
    }
    EXPECT_EQ(on.card.open_directories(), 0) << "a handle of the ISO folder was left open";
    FwIoStat stat{};
    const int result = on.firmware.io_getstat(c.path, &stat);
    EXPECT_TRUE(result < 0 || (stat.mode & FW_STAT_TYPE_MASK) != FW_STAT_DIRECTORY)
        << "sceIoGetstat gave " << result << ", mode " << stat.mode;
  }
}

INSTANTIATE_TEST_SUITE_P(Firmwares, IsoFolder, ::testing::ValuesIn(kIsoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A game folder that is there is opened as asked on every firmware. ARK and PRO also open
// its ISO twin unless the folder holds a game, and close that handle again here: what they
// do with it beside a folder that opened is not modelled.
TEST(GameFolderDopen, AFolderThatIsThereIsOpenedAsAsked) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    bool looks_at_iso;
  };
  const Case cases[] = {
      {"EmptyFolder", {}, true},
      {"WithEboot", {"PSP/GAME_X/EBOOT.PBP"}, false},
      {"WithParam", {"PSP/GAME_X/PARAM.PBP"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (FirmwareKind kind : sim::kFirmwareKinds) {
      SCOPED_TRACE(sim::firmware_name(kind));
      FirmwareOnCard on(kind, {"PSP/GAME_X", "ISO_X"}, c.files);
      const int fd = on.firmware.io_dopen("ms0:/PSP/GAME_X");
      ASSERT_GE(fd, 0);
      const bool hooked = kind == FirmwareKind::kArk || kind == FirmwareKind::kPro;
      std::vector<std::string> expected = {"ms0:/PSP/GAME_X"};
      if (hooked && c.looks_at_iso) expected.push_back("ms0:/ISO_X");
      EXPECT_EQ(on.opened, expected);
      EXPECT_EQ(on.card.open_directories(), 1);
      EXPECT_EQ(on.firmware.io_dclose(fd), 0);
    }
  }
}

// What sceIoGetstat says of each kind of path, as PPSSPP's says it too
// (tests/ppsspp/ppsspp_test.cpp): a folder and a file with their types, and the reasons
// for what is not there.
TEST(Getstat, SaysWhatThePathNames) {
  struct Case {
    const char* path;
    int result;
    int32_t mode;
    int64_t size;
  };
  const Case cases[] = {
      {"ms0:/PSP/GAME", 0, sim::Card::kStatFolderMode, 0},
      {"MS0:/psp/game/", 0, sim::Card::kStatFolderMode, 0},
      {"ms0:/", 0, sim::Card::kStatFolderMode, 0},
      {"ms0:/PSP/GAME_X", 0, sim::Card::kStatFileMode, 4},
      {"ms0:/PSP/MISSING", sim::kCardNoEntry, 0, 0},
      {"ms0:/NOPE/GAME", sim::kCardNoEntry, 0, 0},
      {"ms0:/PSP/GAME_X/EBOOT.PBP", sim::kCardNotDirectory, 0, 0},
      {"ef0:/PSP/GAME", sim::kCardBadDevice, 0, 0},
  };
  for (FirmwareKind kind : sim::kFirmwareKinds) {
    FirmwareOnCard on(kind, {"PSP/GAME", "ISO"}, {"PSP/GAME_X"});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(sim::firmware_name(kind)) + " " + c.path);
      FwIoStat stat{};
      stat.mode = -1;
      EXPECT_EQ(on.firmware.io_getstat(c.path, &stat), c.result);
      if (c.result == 0) {
        EXPECT_EQ(stat.mode, c.mode);
        EXPECT_EQ(stat.size, c.size);
      } else {
        EXPECT_EQ(stat.mode, -1) << "a failed stat fills nothing in";
      }
    }
  }
}

TEST(FirmwareNames, EachNameGivesItsFirmware) {
  for (FirmwareKind kind : sim::kFirmwareKinds) {
    EXPECT_EQ(sim::firmware_named(sim::firmware_name(kind)), kind);
  }
  EXPECT_EQ(sim::firmware_name(sim::kDefaultFirmware), std::string("ark"));
  EXPECT_EQ(sim::firmware_named("ARK"), std::nullopt);
  EXPECT_EQ(sim::firmware_named("lme"), std::nullopt);
}

// The module on each firmware, with ms0:/ISO and ms0:/ISO_ALPHA on the card: every press
// leaves a folder at ms0:/PSP/GAME, the next set of the rotation.
TEST(FirmwareModule, EveryPressLeavesAGameFolderBesideTheIsoFolders) {
  for (FirmwareKind kind : sim::kFirmwareKinds) {
    SCOPED_TRACE(sim::firmware_name(kind));
    TempCard card;
    testing::lay_out_iso_rotation(card);
    sim::HandheldOptions options = testing::module_options(card.root(), testing::test_module());
    options.firmware = kind;
    sim::ObservedHandheld handheld(std::move(options));
    handheld.step();
    for (const char* set : {"bravo", "charlie", "alpha", "bravo"}) {
      handheld.set_buttons(kChord);
      handheld.step();
      handheld.set_buttons(0);
      handheld.step();
      ASSERT_TRUE(card.is_folder("PSP/GAME")) << "after the press that brings " << set;
      EXPECT_EQ(card.read("PSP/GAME/" + std::string(set) + ".sav"), set);
    }
    EXPECT_EQ(card.read("ISO/game.iso"), "disc");
    EXPECT_EQ(card.read("ISO_ALPHA/other.iso"), "disc");
  }
}

// The fault that the stat mends, on ARK's firmware with ms0:/ISO on the card: the press
// parks ms0:/PSP/GAME and brings the next set in. Had the existence test opened the
// folder, the activation would have found ms0:/PSP/GAME "there" through ms0:/ISO once it
// was parked, and brought nothing in.
TEST(FirmwareModule, OnArkTheParkedGameFolderIsNotFoundThroughTheIsoFolder) {
  TempCard card;
  card.switch_list("ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\nms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n");
  card.file("PSP/GAME/alpha.sav", "alpha");
  card.file("PSP/GAME_BRAVO/bravo.sav", "bravo");
  card.folder("ISO");
  sim::HandheldOptions options = testing::module_options(card.root(), testing::test_module());
  options.firmware = FirmwareKind::kArk;
  sim::ObservedHandheld handheld(std::move(options));
  handheld.step();
  handheld.set_buttons(kChord);
  handheld.step();
  handheld.set_buttons(0);
  handheld.step();
  ASSERT_TRUE(card.is_folder("PSP/GAME"));
  EXPECT_EQ(card.read("PSP/GAME/bravo.sav"), "bravo");
  EXPECT_EQ(card.read("PSP/GAME_ALPHA/alpha.sav"), "alpha");

  // With the game folder parked again, as between the park and the activation.
  sim::Firmware& firmware = handheld.firmware();
  ASSERT_EQ(handheld.card().rename("ms0:/PSP/GAME", "ms0:/PSP/GAME_BRAVO"), 0);
  const int game = firmware.io_dopen("ms0:/PSP/GAME");
  EXPECT_GE(game, 0) << "opening the parked game folder gives ms0:/ISO";
  if (game >= 0) firmware.io_dclose(game);
  FwIoStat stat{};
  EXPECT_LT(firmware.io_getstat("ms0:/PSP/GAME", &stat), 0);
}

}  // namespace
}  // namespace pathrotator
