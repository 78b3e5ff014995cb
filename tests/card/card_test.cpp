// The simulated Memory Stick against real folders: each test gets a fresh temporary
// directory holding the card's folder "ms0" and, beside it, a folder "outside" that
// nothing on the card may reach.
#include "card/card.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pathrotator::sim {
namespace {

namespace fs = std::filesystem;

constexpr int kRead = kOpenRead;
constexpr int kWrite = kOpenWrite;
constexpr int kCreate = kOpenCreate;

// Every entry below a folder: "dir", "file:<contents>" or "link:<target>", by relative
// path. Links are not followed.
using Tree = std::map<std::string, std::string>;

Tree tree_of(const fs::path& folder) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), folder).string();
    if (it->is_symlink()) {
      tree[rel] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[rel] = "dir";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream contents;
      contents << in.rdbuf();
      tree[rel] = "file:" + contents.str();
    }
  }
  return tree;
}

// `tree` after its entry `from` and everything below it took the relative path `to`.
Tree moved(const Tree& tree, const std::string& from, const std::string& to) {
  Tree out;
  for (const auto& [path, what] : tree) {
    if (path == from || path.starts_with(from + "/")) {
      out[to + path.substr(from.size())] = what;
    } else {
      out[path] = what;
    }
  }
  return out;
}

class CardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string base = (fs::temp_directory_path() / "card_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    base_ = base;
    root_ = base_ / "ms0";
    outside_ = base_ / "outside";
    fs::create_directory(root_);
    fs::create_directory(outside_);
    card_ = std::make_unique<Card>(root_);
  }

  // Every test leaves nothing open.
  void TearDown() override {
    EXPECT_EQ(card_->open_directories(), 0);
    EXPECT_EQ(card_->open_files(), 0);
    card_.reset();
    fs::remove_all(base_);
  }

  void folder(const std::string& rel) { fs::create_directories(root_ / rel); }

  void file(const std::string& rel, const std::string& contents) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << contents;
  }

  std::string host_contents(const std::string& rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
  }

  // Whether dopen takes `path`; the handle is closed again.
  bool is_folder(const std::string& path) {
    int fd = card_->dopen(path);
    if (fd < 0) return false;
    EXPECT_EQ(card_->dclose(fd), 0);
    return true;
  }

  // The whole file at `path` read through the card, or nothing when it does not open.
  std::optional<std::string> card_contents(const std::string& path) {
    int fd = card_->open(path, kRead, 0);
    if (fd < 0) return std::nullopt;
    std::string contents;
    char buffer[7];
    int n;
    while ((n = card_->read(fd, buffer, sizeof buffer)) > 0) contents.append(buffer, n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(card_->close(fd), 0);
    return contents;
  }

  // Opens `path` with `flags`, writes `text` and closes; the open's result.
  int card_write(const std::string& path, int flags, const std::string& text) {
    int fd = card_->open(path, flags, 0777);
    if (fd < 0) return fd;
    EXPECT_EQ(card_->write(fd, text.data(), text.size()), static_cast<int>(text.size()));
    EXPECT_EQ(card_->close(fd), 0);
    return fd;
  }

  fs::path base_, root_, outside_;
  std::unique_ptr<Card> card_;
};

// The tree most tests start from.
class CardWithGames : public CardFixture {
 protected:
  void SetUp() override {
    CardFixture::SetUp();
    file("Games/Save.bin", "save");
    file("notes.txt", "notes");
    folder("seplugins");
  }
};

// ---- Which paths name a folder -----------------------------------------------------

struct FolderCase {
  std::string path;
  bool opens;
};

class CardFolders : public CardWithGames, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(CardFolders, DopenOpensExactlyTheFoldersThePathNames) {
  int fd = card_->dopen(GetParam().path);
  EXPECT_EQ(fd >= 0, GetParam().opens) << "dopen gave " << fd;
  if (fd >= 0) {
    EXPECT_EQ(card_->dclose(fd), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardFolders,
    ::testing::Values(
        // The root and folders in any case, any spelling of the separators.
        FolderCase{"ms0:/", true}, FolderCase{"MS0:/", true}, FolderCase{"ms0:/Games", true},
        FolderCase{"ms0:/games", true}, FolderCase{"Ms0:/GAMES", true},
        FolderCase{"ms0://GAMES//", true}, FolderCase{"ms0:/./games/.", true},
        FolderCase{"ms0:/games/../Games/", true}, FolderCase{"ms0:/games/..", true},
        // ".." at the root stays at the root.
        FolderCase{"ms0:/..", true}, FolderCase{"ms0:/../games", true},
        FolderCase{"ms0:/../../../games", true},
        // Missing folders, and files where a folder is tested.
        FolderCase{"ms0:/missing", false}, FolderCase{"ms0:/missing/../games", false},
        FolderCase{"ms0:/notes.txt", false}, FolderCase{"ms0:/notes.txt/", false},
        FolderCase{"ms0:/notes.txt/../games", false}, FolderCase{"ms0:/games/save.bin", false},
        // Other devices, and no device.
        FolderCase{"ef0:/games", false}, FolderCase{"host0:/games", false},
        FolderCase{"flash0:/games", false}, FolderCase{"ms00:/games", false},
        FolderCase{" ms0:/games", false}, FolderCase{"ms0:", false}, FolderCase{"ms0:games", false},
        FolderCase{"games", false}, FolderCase{"/games", false}, FolderCase{":/games", false},
        FolderCase{"", false}));

// ---- resolve -----------------------------------------------------------------------

struct ResolveCase {
  std::string path;
  std::optional<std::string> host;  // relative to the card's folder
};

class CardResolve : public CardWithGames, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(CardResolve, NamesTheHostPathInTheCaseFound) {
  std::optional<fs::path> expected;
  if (GetParam().host) expected = GetParam().host->empty() ? root_ : root_ / *GetParam().host;
  EXPECT_EQ(card_->resolve(GetParam().path), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CardResolve,
                         ::testing::Values(ResolveCase{"ms0:/", ""}, ResolveCase{"ms0:/..", ""},
                                           ResolveCase{"ms0:/games/SAVE.BIN", "Games/Save.bin"},
                                           ResolveCase{"ms0:/GAMES/New.Txt", "Games/New.Txt"},
                                           ResolveCase{"ms0:/../games/../../Games//", "Games"},
                                           ResolveCase{"ms0:/missing/x", std::nullopt},
                                           ResolveCase{"ms0:/notes.txt/x", std::nullopt},
                                           ResolveCase{"ef0:/games", std::nullopt},
                                           ResolveCase{"games", std::nullopt},
                                           ResolveCase{"", std::nullopt}));

// ---- Case ----------------------------------------------------------------------------

TEST_F(CardFixture, NamesThatDifferOnlyByCaseMatchExactlyFirstThenInByteOrder) {
  folder("abc");
  folder("ABC");
  EXPECT_EQ(card_->resolve("ms0:/abc"), root_ / "abc");
  EXPECT_EQ(card_->resolve("ms0:/ABC"), root_ / "ABC");
  EXPECT_EQ(card_->resolve("ms0:/Abc"), root_ / "ABC");
}

TEST_F(CardWithGames, CreatedFileKeepsTheCaseWritten) {
  EXPECT_GE(card_write("ms0:/GAMES/NewFile.TXT", kWrite | kCreate, "new"), 0);
  EXPECT_EQ(host_contents("Games/NewFile.TXT"), "new");
  EXPECT_EQ(card_contents("ms0:/games/newfile.txt"), "new");
}

TEST_F(CardWithGames, RenamedFolderKeepsTheCaseWritten) {
  EXPECT_EQ(card_->rename("ms0:/games", "ms0:/MyGames"), 0);
  EXPECT_TRUE(fs::is_directory(root_ / "MyGames"));
  EXPECT_FALSE(fs::exists(root_ / "Games"));
  EXPECT_EQ(card_contents("ms0:/mygames/save.bin"), "save");
}

// ---- Renames that are refused ------------------------------------------------------

struct RefusedRename {
  std::string from;
  std::string to;
  int error;
};

class CardRenames : public CardFixture {
 protected:
  void SetUp() override {
    CardFixture::SetUp();
    file("Game/save.bin", "game");
    file("other.txt", "other");
    file("Full/inside.txt", "inside");
    folder("Empty");
  }
};

class CardRenameRefused : public CardRenames,
                          public ::testing::WithParamInterface<RefusedRename> {};

TEST_P(CardRenameRefused, FailsAndChangesNothing) {
  Tree before = tree_of(root_);
  EXPECT_EQ(card_->rename(GetParam().from, GetParam().to), GetParam().error);
  EXPECT_EQ(tree_of(root_), before);
}

INSTANTIATE_TEST_SUITE_P(
    NeverReplaces, CardRenameRefused,
    ::testing::Values(RefusedRename{"ms0:/Game", "ms0:/other.txt", kCardExists},
                      RefusedRename{"ms0:/Game", "ms0:/OTHER.TXT", kCardExists},
                      RefusedRename{"ms0:/Game", "ms0:/Full", kCardExists},
                      RefusedRename{"ms0:/Game", "ms0:/Empty", kCardExists},
                      RefusedRename{"ms0:/Game", "ms0:/eMPTY", kCardExists},
                      RefusedRename{"ms0:/other.txt", "ms0:/GAME", kCardExists},
                      // The new name counts in the item's own folder, not the one named.
                      RefusedRename{"ms0:/Game", "ms0:/Full/other.txt", kCardExists},
                      RefusedRename{"ms0:/Game", "ms0:/missing/empty", kCardExists},
                      // The handheld refuses a rename to the item's own name, wherever the
                      // new name says it lies.
                      RefusedRename{"ms0:/Game", "ms0:/Game", kCardExists},
                      RefusedRename{"ms0:/Game/", "ms0:/Full/Game", kCardExists}));

INSTANTIATE_TEST_SUITE_P(
    BadOldName, CardRenameRefused,
    ::testing::Values(RefusedRename{"ms0:/Missing", "ms0:/New", kCardNoEntry},
                      RefusedRename{"ms0:/Missing/save.bin", "ms0:/New", kCardNoEntry},
                      RefusedRename{"ms0:/other.txt/x", "ms0:/New", kCardNotDirectory},
                      RefusedRename{"ms0:/", "ms0:/New", kCardInvalid},
                      RefusedRename{"ms0:/Game/..", "ms0:/New", kCardInvalid},
                      RefusedRename{"ef0:/Game", "ms0:/New", kCardBadDevice},
                      RefusedRename{"Game", "ms0:/New", kCardBadDevice},
                      RefusedRename{"", "ms0:/New", kCardBadDevice}));

INSTANTIATE_TEST_SUITE_P(BadNewName, CardRenameRefused,
                         ::testing::Values(RefusedRename{"ms0:/Game", "ms0:/", kCardInvalid},
                                           RefusedRename{"ms0:/Game", "ms0:/Full/", kCardInvalid},
                                           RefusedRename{"ms0:/Game", "ms0:/New/.", kCardInvalid},
                                           RefusedRename{"ms0:/Game", "ms0:/New/..", kCardInvalid},
                                           RefusedRename{"ms0:/Game", "ms0:/New?", kCardInvalid},
                                           RefusedRename{"ms0:/Game", "ms0:/a:b", kCardInvalid},
                                           RefusedRename{"ms0:/Game", "ef0:/New", kCardBadDevice},
                                           RefusedRename{"ms0:/Game", "host0:/New", kCardBadDevice},
                                           RefusedRename{"ms0:/Game", "New", kCardBadDevice},
                                           RefusedRename{"ms0:/Game", "/New", kCardBadDevice},
                                           RefusedRename{"ms0:/Game", "", kCardBadDevice}));

// ---- Renames that are made ---------------------------------------------------------

struct MadeRename {
  std::string from;
  std::string to;
  std::string old_host;  // relative host paths before and after
  std::string new_host;
};

class CardRenameMade : public CardRenames, public ::testing::WithParamInterface<MadeRename> {};

TEST_P(CardRenameMade, GivesTheItemItsNewNameInItsOwnFolder) {
  Tree before = tree_of(root_);
  EXPECT_EQ(card_->rename(GetParam().from, GetParam().to), 0);
  EXPECT_EQ(tree_of(root_), moved(before, GetParam().old_host, GetParam().new_host));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardRenameMade,
    ::testing::Values(MadeRename{"ms0:/Game", "ms0:/Parked", "Game", "Parked"},
                      MadeRename{"MS0:/GAME/", "ms0://parked", "Game", "parked"},
                      MadeRename{"ms0:/other.txt", "ms0:/Other.TXT", "other.txt", "Other.TXT"},
                      MadeRename{"ms0:/Game", "ms0:/GAME", "Game", "GAME"},
                      MadeRename{"ms0:/Game/save.bin", "ms0:/Saves/Old.bin", "Game/save.bin",
                                 "Game/Old.bin"},
                      MadeRename{"ms0:/Full/inside.txt", "ms0:/Game/Moved.txt", "Full/inside.txt",
                                 "Full/Moved.txt"},
                      MadeRename{"ms0:/Full/inside.txt", "ms0:/Full/other.txt", "Full/inside.txt",
                                 "Full/other.txt"},
                      MadeRename{"ms0:/Full", "ms0:/Empty/Game2", "Full", "Game2"}));

// ---- Symbolic links ----------------------------------------------------------------

struct LinkCase {
  std::string name;
  std::function<int(Card&)> call;
};

class CardWithLinks : public CardFixture {
 protected:
  void SetUp() override {
    CardFixture::SetUp();
    std::ofstream(outside_ / "secret.txt") << "secret";
    file("Game/save.bin", "game");
    fs::create_directory_symlink(outside_, root_ / "link");
    fs::create_symlink(outside_ / "secret.txt", root_ / "filelink");
  }
};

class CardLinks : public CardWithLinks, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(CardLinks, AreNeverFollowed) {
  Tree outside = tree_of(outside_);
  Tree inside = tree_of(root_);
  int result = GetParam().call(*card_);
  EXPECT_LT(result, 0);
  if (result >= 0) card_->close(result);
  EXPECT_EQ(tree_of(outside_), outside);
  EXPECT_EQ(tree_of(root_), inside);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardLinks,
    ::testing::Values(
        LinkCase{"DopenOfLink", [](Card& c) { return c.dopen("ms0:/link"); }},
        LinkCase{"DopenOfLinkInOtherCase", [](Card& c) { return c.dopen("ms0:/LINK/"); }},
        LinkCase{"DopenEscapingByDots", [](Card& c) { return c.dopen("ms0:/../outside"); }},
        LinkCase{"OpenThroughLink",
                 [](Card& c) { return c.open("ms0:/link/secret.txt", kRead, 0); }},
        LinkCase{"OpenEscapingByDots",
                 [](Card& c) { return c.open("ms0:/../outside/secret.txt", kRead, 0); }},
        LinkCase{"OpenFileLink", [](Card& c) { return c.open("ms0:/filelink", kRead, 0); }},
        LinkCase{"TruncateFileLink",
                 [](Card& c) { return c.open("ms0:/filelink", kWrite | kOpenTruncate, 0); }},
        LinkCase{
            "CreateOverFileLink",
            [](Card& c) { return c.open("ms0:/filelink", kWrite | kCreate | kOpenTruncate, 0); }},
        LinkCase{"CreateThroughLink",
                 [](Card& c) { return c.open("ms0:/link/new.txt", kWrite | kCreate, 0); }},
        LinkCase{"RenameThroughLink",
                 [](Card& c) { return c.rename("ms0:/link/secret.txt", "ms0:/link/stolen.txt"); }},
        LinkCase{"RenameOfLink", [](Card& c) { return c.rename("ms0:/link", "ms0:/moved"); }},
        LinkCase{"RenameOfFileLink",
                 [](Card& c) { return c.rename("ms0:/filelink", "ms0:/moved"); }},
        LinkCase{"RenameOntoLink", [](Card& c) { return c.rename("ms0:/Game", "ms0:/link"); }},
        LinkCase{"RenameOntoLinkInOtherCase",
                 [](Card& c) { return c.rename("ms0:/Game", "ms0:/FileLink"); }},
        LinkCase{"RenameEscapingByDots",
                 [](Card& c) { return c.rename("ms0:/../outside", "ms0:/moved"); }}),
    [](const auto& info) { return info.param.name; });

TEST_F(CardWithLinks, ResolveNeverNamesAPathThroughOrAtALink) {
  EXPECT_EQ(card_->resolve("ms0:/link/secret.txt"), std::nullopt);
  EXPECT_EQ(card_->resolve("ms0:/link"), std::nullopt);
  EXPECT_EQ(card_->resolve("ms0:/filelink"), std::nullopt);
  EXPECT_EQ(card_->resolve("ms0:/../outside/secret.txt"), std::nullopt);
  EXPECT_EQ(card_->resolve("ms0:/../outside"), root_ / "outside");
}

// ---- Opening files -----------------------------------------------------------------

struct OpenCase {
  std::string path;
  int flags;
  int error;  // 0: opens
};

class CardOpen : public CardWithGames, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(CardOpen, OpensPlainFilesOnly) {
  int fd = card_->open(GetParam().path, GetParam().flags, 0777);
  if (GetParam().error == 0) {
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
      EXPECT_EQ(card_->close(fd), 0);
    }
  } else {
    EXPECT_EQ(fd, GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardOpen,
    ::testing::Values(OpenCase{"ms0:/notes.txt", kRead, 0}, OpenCase{"ms0:/NOTES.TXT", kRead, 0},
                      OpenCase{"ms0://games/./save.bin", kRead | kWrite, 0},
                      OpenCase{"ms0:/missing.txt", kRead, kCardNoEntry},
                      OpenCase{"ms0:/missing.txt", kWrite, kCardNoEntry},
                      OpenCase{"ms0:/missing.txt", kWrite | kCreate, 0},
                      OpenCase{"ms0:/nofolder/x.txt", kWrite | kCreate, kCardNoEntry},
                      OpenCase{"ms0:/notes.txt/x.txt", kWrite | kCreate, kCardNotDirectory},
                      OpenCase{"ms0:/notes.txt", kWrite | kCreate | kOpenExclusive, kCardExists},
                      OpenCase{"ms0:/NOTES.txt", kWrite | kCreate | kOpenExclusive, kCardExists},
                      OpenCase{"ms0:/Games", kRead, kCardIsDirectory},
                      OpenCase{"ms0:/", kRead, kCardIsDirectory},
                      OpenCase{"ms0:/games/", kWrite | kCreate, kCardIsDirectory},
                      OpenCase{"ms0:/notes.txt", 0, kCardInvalid},
                      OpenCase{"ms0:/bad?.txt", kWrite | kCreate, kCardInvalid},
                      OpenCase{"ef0:/notes.txt", kRead, kCardBadDevice},
                      OpenCase{"notes.txt", kRead, kCardBadDevice},
                      OpenCase{"", kRead, kCardBadDevice}));

TEST_F(CardWithGames, AppendWritesGoToTheEndWhereverTheHandleWasMoved) {
  int fd = card_->open("ms0:/notes.txt", kWrite | kOpenAppend, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(card_->lseek(fd, 0, 0), 0);
  EXPECT_EQ(card_->write(fd, "++", 2), 2);
  EXPECT_EQ(card_->close(fd), 0);
  EXPECT_EQ(host_contents("notes.txt"), "notes++");
}

TEST_F(CardWithGames, WritesReplaceBytesInPlaceUnlessTruncated) {
  EXPECT_GE(card_write("ms0:/notes.txt", kWrite, "NO"), 0);
  EXPECT_EQ(host_contents("notes.txt"), "NOtes");
  EXPECT_GE(card_write("ms0:/notes.txt", kWrite | kOpenTruncate, "x"), 0);
  EXPECT_EQ(host_contents("notes.txt"), "x");
}

TEST_F(CardFixture, SeeksFromEachOriginIn64Bits) {
  file("digits.txt", "0123456789");
  int fd = card_->open("ms0:/digits.txt", kRead, 0);
  ASSERT_GE(fd, 0);
  char buffer[4] = {};
  EXPECT_EQ(card_->lseek(fd, 3, 0), 3);
  EXPECT_EQ(card_->read(fd, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "34");
  EXPECT_EQ(card_->lseek(fd, -1, 1), 4);
  EXPECT_EQ(card_->lseek(fd, -2, 2), 8);
  EXPECT_EQ(card_->read(fd, buffer, 4), 2);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(card_->read(fd, buffer, 4), 0);
  EXPECT_EQ(card_->lseek(fd, int64_t{5} << 30, 0), int64_t{5} << 30);
  EXPECT_LT(card_->lseek(fd, -1, 0), 0);
  EXPECT_LT(card_->lseek(fd, 0, 3), 0);
  EXPECT_EQ(card_->close(fd), 0);
}

TEST_F(CardWithGames, HandlesRefuseWhatTheyWereNotOpenedFor) {
  char buffer[4];
  int reader = card_->open("ms0:/notes.txt", kRead, 0);
  int writer = card_->open("ms0:/games/save.bin", kWrite, 0);
  ASSERT_GE(reader, 0);
  ASSERT_GE(writer, 0);
  EXPECT_LT(card_->write(reader, "x", 1), 0);
  EXPECT_LT(card_->read(writer, buffer, sizeof buffer), 0);
  EXPECT_EQ(card_->close(reader), 0);
  EXPECT_EQ(card_->close(writer), 0);
  EXPECT_EQ(host_contents("notes.txt"), "notes");
  EXPECT_EQ(host_contents("Games/Save.bin"), "save");
}

TEST_F(CardWithGames, BadHandlesAreRefused) {
  int folder = card_->dopen("ms0:/games");
  int file = card_->open("ms0:/notes.txt", kRead, 0);
  ASSERT_GE(folder, 0);
  ASSERT_GE(file, 0);
  char buffer[4];
  EXPECT_EQ(card_->close(folder), kCardBadHandle);
  EXPECT_EQ(card_->read(folder, buffer, sizeof buffer), kCardBadHandle);
  EXPECT_EQ(card_->dclose(file), kCardBadHandle);
  for (int bad : {-1, Card::kMaxHandles, 999}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(card_->dclose(bad), kCardBadHandle);
    EXPECT_EQ(card_->close(bad), kCardBadHandle);
    EXPECT_EQ(card_->read(bad, buffer, sizeof buffer), kCardBadHandle);
    EXPECT_EQ(card_->write(bad, "x", 1), kCardBadHandle);
    EXPECT_EQ(card_->lseek(bad, 0, 0), kCardBadHandle);
  }
  EXPECT_EQ(card_->dclose(folder), 0);
  EXPECT_EQ(card_->close(file), 0);
  EXPECT_EQ(card_->dclose(folder), kCardBadHandle);
  EXPECT_EQ(card_->close(file), kCardBadHandle);
}

// ---- Counts of open handles --------------------------------------------------------

TEST_F(CardWithGames, CountsWhatIsOpenNow) {
  int folder = card_->dopen("ms0:/");
  int file = card_->open("ms0:/notes.txt", kRead, 0);
  EXPECT_EQ(card_->open_directories(), 1);
  EXPECT_EQ(card_->open_files(), 1);
  EXPECT_EQ(card_->dclose(folder), 0);
  EXPECT_EQ(card_->open_directories(), 0);
  EXPECT_EQ(card_->close(file), 0);
  EXPECT_EQ(card_->open_files(), 0);
}

TEST_F(CardWithGames, RefusesHandlesPastTheTableAndReusesFreedOnes) {
  std::vector<int> folders, files;
  for (int i = 0; i < Card::kMaxHandles; ++i) {
    int fd = i % 2 ? card_->dopen("ms0:/games") : card_->open("ms0:/notes.txt", kRead, 0);
    ASSERT_GE(fd, 0);
    (i % 2 ? folders : files).push_back(fd);
  }
  EXPECT_EQ(card_->dopen("ms0:/games"), kCardTooManyOpen);
  EXPECT_EQ(card_->open("ms0:/notes.txt", kRead, 0), kCardTooManyOpen);
  EXPECT_EQ(card_->open("ms0:/new.txt", kWrite | kCreate, 0), kCardTooManyOpen);
  EXPECT_FALSE(fs::exists(root_ / "new.txt"));

  EXPECT_EQ(card_->dclose(folders.back()), 0);
  int again = card_->open("ms0:/notes.txt", kRead, 0);
  EXPECT_EQ(again, folders.back());
  folders.pop_back();
  files.push_back(again);
  for (int fd : folders) EXPECT_EQ(card_->dclose(fd), 0);
  for (int fd : files) EXPECT_EQ(card_->close(fd), 0);
}

// ---- Faults ------------------------------------------------------------------------

TEST_F(CardWithGames, FailNextRenameFailsOnceAndChangesNothing) {
  card_->faults().fail_next_rename = true;
  Tree before = tree_of(root_);
  EXPECT_EQ(card_->rename("ms0:/Games", "ms0:/Parked"), kCardIoError);
  EXPECT_EQ(tree_of(root_), before);
  EXPECT_FALSE(card_->faults().fail_next_rename);
  EXPECT_EQ(card_->rename("ms0:/Games", "ms0:/Parked"), 0);
}

class CardWithSwitchList : public CardWithGames {
 protected:
  void SetUp() override {
    CardWithGames::SetUp();
    file("seplugins/pathrotator.txt", "ms0:/a;ms0:/b\n");
    file("seplugins/other.txt", "other");
  }
};

class CardSwitchListFault : public CardWithSwitchList,
                            public ::testing::WithParamInterface<std::string> {};

TEST_P(CardSwitchListFault, UnopenableListFailsToOpenInAnySpelling) {
  card_->faults().switch_list_unopenable = true;
  EXPECT_EQ(card_->open(GetParam(), kRead, 0), kCardIoError);
  EXPECT_EQ(card_->open(GetParam(), kWrite | kCreate, 0), kCardIoError);
  EXPECT_EQ(card_contents("ms0:/seplugins/other.txt"), "other");
  EXPECT_TRUE(is_folder("ms0:/seplugins"));
}

TEST_P(CardSwitchListFault, ReadsStopAtTheLimitThenFail) {
  card_->faults().switch_list_read_limit = 4;
  int fd = card_->open(GetParam(), kRead, 0);
  ASSERT_GE(fd, 0);
  char buffer[16];
  EXPECT_EQ(card_->read(fd, buffer, 3), 3);
  EXPECT_EQ(card_->read(fd, buffer, 3), 1);
  EXPECT_EQ(buffer[0], ':');
  EXPECT_EQ(card_->read(fd, buffer, 3), kCardIoError);
  EXPECT_EQ(card_->lseek(fd, 0, 0), 0);
  EXPECT_EQ(card_->read(fd, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "ms0:");
  EXPECT_EQ(card_->close(fd), 0);
  EXPECT_EQ(card_contents("ms0:/seplugins/other.txt"), "other");
}

INSTANTIATE_TEST_SUITE_P(Spellings, CardSwitchListFault,
                         ::testing::Values("ms0:/seplugins/pathrotator.txt",
                                           "MS0:/SEPLUGINS/PATHROTATOR.TXT",
                                           "ms0://seplugins//pathrotator.txt",
                                           "ms0:/games/../seplugins/./pathrotator.txt"));

TEST_F(CardWithSwitchList, ReadLimitPastTheFileChangesNothing) {
  card_->faults().switch_list_read_limit = 1000;
  EXPECT_EQ(card_contents("ms0:/seplugins/pathrotator.txt"), "ms0:/a;ms0:/b\n");
}

TEST_F(CardWithGames, UnopenableLogFailsToOpenAndIsNotCreated) {
  card_->faults().log_unopenable = true;
  for (const char* path : {"ms0:/pathrotator.log", "MS0:/PathRotator.LOG"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(card_->open(path, kWrite | kOpenAppend | kCreate, 0), kCardIoError);
  }
  EXPECT_FALSE(fs::exists(root_ / "pathrotator.log"));
  EXPECT_GE(card_write("ms0:/games/pathrotator.log", kWrite | kCreate, "x"), 0);

  card_->faults().log_unopenable = false;
  EXPECT_GE(card_write("ms0:/pathrotator.log", kWrite | kOpenAppend | kCreate, "line\n"), 0);
  EXPECT_EQ(host_contents("pathrotator.log"), "line\n");
}

// ---- Hooks -------------------------------------------------------------------------

TEST_F(CardWithGames, OnOperationSeesEveryCallWithItsResult) {
  std::vector<CardOperation> seen;
  card_->on_operation = [&](const CardOperation& op) { seen.push_back(op); };
  char buffer[8];
  int folder = card_->dopen("ms0:/Games");
  card_->dclose(folder);
  int file = card_->open("ms0:/NOTES.txt", kRead, 0);
  card_->read(file, buffer, sizeof buffer);
  card_->lseek(file, 2, 0);
  card_->close(file);
  card_->rename("ms0:/Games", "ms0:/x/Parked");
  card_->write(99, "x", 1);

  using Kind = CardOperation::Kind;
  struct Expected {
    Kind kind;
    std::string path, path2;
    int result;
  };
  std::vector<Expected> expected = {
      {Kind::kDopen, "ms0:/Games", "", folder},
      {Kind::kDclose, "ms0:/Games", "", 0},
      {Kind::kOpen, "ms0:/NOTES.txt", "", file},
      {Kind::kRead, "ms0:/NOTES.txt", "", 5},
      {Kind::kSeek, "ms0:/NOTES.txt", "", 2},
      {Kind::kClose, "ms0:/NOTES.txt", "", 0},
      {Kind::kRename, "ms0:/Games", "ms0:/x/Parked", 0},
      {Kind::kWrite, "", "", kCardBadHandle},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].kind, expected[i].kind);
    EXPECT_EQ(seen[i].path, expected[i].path);
    EXPECT_EQ(seen[i].path2, expected[i].path2);
    EXPECT_EQ(seen[i].result, expected[i].result);
  }
}

TEST_F(CardWithGames, PowerLostBeforeAnOperationLeavesItUnmade) {
  int after = 0;
  card_->on_operation = [&](const CardOperation&) { ++after; };
  card_->before_operation = [](const CardOperation& op) {
    return op.kind != CardOperation::Kind::kRename && op.kind != CardOperation::Kind::kOpen;
  };
  Tree before = tree_of(root_);
  EXPECT_EQ(card_->rename("ms0:/Games", "ms0:/Parked"), kCardIoError);
  EXPECT_EQ(card_->open("ms0:/new.txt", kWrite | kCreate, 0), kCardIoError);
  EXPECT_EQ(tree_of(root_), before);
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(is_folder("ms0:/Games"));
  EXPECT_EQ(after, 2);
}

// ---- Dry run -----------------------------------------------------------------------

class CardDryRun : public CardFixture {
 protected:
  void SetUp() override {
    CardFixture::SetUp();
    file("ISO/Game/save.bin", "A");
    file("ISO/Game_B/save.bin", "B");
    file("seplugins/pathrotator.txt", "ms0:/ISO/Game;ms0:/ISO/Game_A\n");
    file("pathrotator.log", "old\n");
    host_before_ = tree_of(root_);
    card_->set_dry_run(true);
  }

  // Nothing on the host folder changed, whatever the test did.
  void TearDown() override {
    EXPECT_EQ(tree_of(root_), host_before_);
    CardFixture::TearDown();
  }

  Tree host_before_;
};

TEST_F(CardDryRun, LaterLookupsSeeTheRenames) {
  EXPECT_EQ(card_->rename("ms0:/ISO/Game", "ms0:/ISO/Game_A"), 0);
  EXPECT_FALSE(is_folder("ms0:/ISO/Game"));
  EXPECT_TRUE(is_folder("ms0:/iso/game_a"));
  EXPECT_EQ(card_contents("ms0:/ISO/GAME_A/save.bin"), "A");
  EXPECT_EQ(card_->resolve("ms0:/iso/game_a/SAVE.BIN"), root_ / "ISO/Game_A/save.bin");

  EXPECT_EQ(card_->rename("ms0:/ISO/Game_B", "ms0:/ISO/Game"), 0);
  EXPECT_EQ(card_contents("ms0:/ISO/Game/save.bin"), "B");
  EXPECT_EQ(card_->rename("ms0:/ISO/Game_A", "ms0:/ISO/GAME"), kCardExists);
  EXPECT_EQ(card_->rename("ms0:/ISO/Game_A", "ms0:/ISO/game_b"), 0);
  EXPECT_EQ(card_contents("ms0:/ISO/Game_B/save.bin"), "A");
  EXPECT_EQ(card_->resolve("ms0:/ISO/GAME_B"), root_ / "ISO/game_b");
}

TEST_F(CardDryRun, ItemsInARenamedFolderMoveWithItAndCanBeRenamed) {
  EXPECT_EQ(card_->rename("ms0:/ISO", "ms0:/Games"), 0);
  EXPECT_EQ(card_->rename("ms0:/Games/Game/save.bin", "ms0:/x/Renamed.bin"), 0);
  EXPECT_EQ(card_contents("ms0:/games/game/renamed.bin"), "A");
  EXPECT_EQ(card_contents("ms0:/ISO/Game/save.bin"), std::nullopt);
  EXPECT_EQ(card_->resolve("ms0:/games/game/renamed.bin"), root_ / "Games/Game/Renamed.bin");
}

TEST_F(CardDryRun, RenamingBackRestoresTheHostName) {
  EXPECT_EQ(card_->rename("ms0:/ISO/Game", "ms0:/ISO/Other"), 0);
  EXPECT_EQ(card_->rename("ms0:/ISO/Other", "ms0:/ISO/Game"), 0);
  EXPECT_EQ(card_->resolve("ms0:/iso/game"), root_ / "ISO/Game");
  EXPECT_FALSE(is_folder("ms0:/ISO/Other"));
}

TEST_F(CardDryRun, WritesGoToAPrivateCopy) {
  EXPECT_GE(card_write("ms0:/pathrotator.log", kWrite | kOpenAppend | kCreate, "new\n"), 0);
  EXPECT_GE(card_write("ms0:/made.txt", kWrite | kCreate, "made"), 0);
  EXPECT_GE(card_write("ms0:/ISO/Game/save.bin", kWrite | kOpenTruncate, "X"), 0);

  int fd = card_->open("ms0:/pathrotator.log", kRead | kWrite | kOpenAppend, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(card_->write(fd, "more", 4), 4);
  EXPECT_EQ(card_->lseek(fd, 0, 0), 0);
  char buffer[16];
  EXPECT_EQ(card_->read(fd, buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "old\nmore");
  EXPECT_EQ(card_->lseek(fd, 0, 2), 8);
  EXPECT_EQ(card_->close(fd), 0);

  EXPECT_EQ(card_contents("ms0:/made.txt"), std::nullopt);
  EXPECT_EQ(card_contents("ms0:/ISO/Game/save.bin"), "A");
}

TEST_F(CardDryRun, PrivateCopyStaysWithinTheFatFileSize) {
  int fd = card_->open("ms0:/pathrotator.log", kWrite, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(card_->lseek(fd, 0xffffffff, 0), 0xffffffff);
  EXPECT_EQ(card_->write(fd, "x", 1), kCardIoError);
  EXPECT_EQ(card_->close(fd), 0);
}

TEST_F(CardDryRun, FaultsStillApply) {
  card_->faults().fail_next_rename = true;
  EXPECT_EQ(card_->rename("ms0:/ISO/Game", "ms0:/ISO/Game_A"), kCardIoError);
  EXPECT_TRUE(is_folder("ms0:/ISO/Game"));
  card_->faults().log_unopenable = true;
  EXPECT_EQ(card_->open("ms0:/pathrotator.log", kWrite | kOpenAppend | kCreate, 0), kCardIoError);
}

TEST_F(CardDryRun, SwitchingOffForgetsTheRenames) {
  EXPECT_EQ(card_->rename("ms0:/ISO/Game", "ms0:/ISO/Game_A"), 0);
  card_->set_dry_run(false);
  EXPECT_TRUE(is_folder("ms0:/ISO/Game"));
  EXPECT_FALSE(is_folder("ms0:/ISO/Game_A"));
}

}  // namespace
}  // namespace pathrotator::sim
