// The simulated Memory Stick's rules, on each storage: every suite runs on a real
// temporary host folder and on a tree in memory, so that the two cannot drift. Each test
// gets a fresh temporary directory holding the host card's folder "ms0" and, beside it,
// a folder "outside" that nothing on the card may reach.
#include "card/card.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "card/host_folder_storage.h"
#include "card/memory_storage.h"

namespace pathrotator::sim {
namespace {

namespace fs = std::filesystem;

constexpr int kRead = kOpenRead;
constexpr int kWrite = kOpenWrite;
constexpr int kCreate = kOpenCreate;

enum class Backing { kHostFolder, kMemory };

// Used alone by the single tests and combined with the cases of each table. Another storage needs
// a value here, a name in backing_name and a branch in make_card.
const auto kEachBacking = ::testing::Values(Backing::kHostFolder, Backing::kMemory);

// The name becomes part of a gtest test name, which may hold letters, digits and underscores
// alone.
std::string backing_name(Backing backing) {
  return backing == Backing::kHostFolder ? "HostFolder" : "Memory";
}

// Every entry below a folder: "dir", "file:<contents>" or "link:<target>", by relative
// path. Links are not followed.
using Tree = std::map<std::string, std::string>;

Tree tree_of(const fs::path& folder) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), folder).string();
    // The link test must come first: is_directory follows a link, so a link to a folder would be
    // recorded as "dir" and the tree would no longer show that it is a link.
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

void add_tree_of(const MemoryStorage& storage, const std::string& folder, Tree& tree) {
  storage.list(folder, [&](std::string_view name, StoredType type) {
    // The card's root is the empty path, so its entries take no leading slash: "Games" is listed
    // under "", then "Save.bin" under "Games" becomes "Games/Save.bin". These are the same keys
    // that tree_of makes on a host folder, so the tests can compare trees without asking which
    // storage they run on.
    const std::string rel = folder.empty() ? std::string(name) : folder + "/" + std::string(name);
    if (type == StoredType::kFolder) {
      tree[rel] = "dir";
      add_tree_of(storage, rel, tree);
    } else {
      tree[rel] = "file:" + storage.bytes(rel).value_or("");
    }
    return true;
  });
}

// `tree` after its entry `from` and everything below it took the relative path `to`.
Tree moved(const Tree& tree, const std::string& from, const std::string& to) {
  Tree out;
  for (const auto& [path, what] : tree) {
    // The slash in the prefix keeps neighbours with a longer name out: moving "Game" to "Parked"
    // turns "Game/save.bin" into "Parked/save.bin" but leaves "Game_B" as it is.
    if (path == from || path.starts_with(from + "/")) {
      out[to + path.substr(from.size())] = what;
    } else {
      out[path] = what;
    }
  }
  return out;
}

// Holds one card over one storage, which tests reach in two ways: through card_, as the module
// would, or past it with folder, file, tree and stored_contents. Checking one way against the
// other shows whether the card's answers agree with what is really stored. memory_ is null on a
// host folder, and the helpers choose their branch by that.
class CardFixture : public ::testing::Test {
 protected:
  void make_card(Backing backing) {
    std::string base = (fs::temp_directory_path() / "card_test.XXXXXX").string();
    // mkdtemp writes the name it chose over the X's, so it needs the string's own buffer and base
    // has to be read after the call. ASSERT_NE returns from the function when it fails, which is
    // why make_card gives nothing back.
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    base_ = base;
    root_ = base_ / "ms0";
    outside_ = base_ / "outside";
    fs::create_directory(root_);
    fs::create_directory(outside_);
    if (backing == Backing::kMemory) {
      // The test shares ownership of the storage with the card, so it can add files and read bytes
      // past the card while the card is in use.
      memory_ = std::make_shared<MemoryStorage>();
      card_ = std::make_unique<Card>(memory_);
    } else {
      card_ = std::make_unique<Card>(host_folder(root_));
    }
  }

  // Every test leaves nothing open.
  void TearDown() override {
    // A handle that a test forgets to close fails that test here, so tests close even the handles
    // they opened just to see whether it works.
    EXPECT_EQ(card_->open_directories(), 0);
    EXPECT_EQ(card_->open_files(), 0);
    // The card is destroyed before the folder under it is removed. remove_all deletes a link
    // itself and not its target.
    card_.reset();
    fs::remove_all(base_);
  }

  void folder(const std::string& rel) {
    if (memory_) {
      memory_->add_folder(rel);
    } else {
      fs::create_directories(root_ / rel);
    }
  }

  void file(const std::string& rel, const std::string& contents) {
    if (memory_) {
      memory_->add_file(rel, contents);
      return;
    }
    fs::create_directories((root_ / rel).parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and the card can read it at once.
    std::ofstream(root_ / rel, std::ios::binary) << contents;
  }

  // Everything the storage holds, read past the card.
  Tree tree() const {
    if (!memory_) return tree_of(root_);
    Tree tree;
    add_tree_of(*memory_, "", tree);
    return tree;
  }

  // The name is looked up byte for byte, unlike on the card: with "Games" stored, stored("games")
  // is false. That makes it fit for checking the case in which a name was kept.
  bool stored(const std::string& rel) const { return tree().contains(rel); }

  // The bytes of the stored file at `rel`, read past the card.
  std::string stored_contents(const std::string& rel) const {
    // A missing file reads as "" here, the same as an empty one; use stored to tell them apart.
    if (memory_) return memory_->bytes(rel).value_or("");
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
    // The small buffer makes longer files take several reads: the 10 bytes of "now a file" come as
    // 7 and 3, and then a 0 ends the loop. A negative result ends it as well and is caught by the
    // check that n is 0.
    char buffer[7];
    int n;
    while ((n = card_->read(fd, buffer, sizeof buffer)) > 0) contents.append(buffer, n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(card_->close(fd), 0);
    return contents;
  }

  // Opens `path` with `flags`, writes `text` and closes; the open's result.
  int card_write(const std::string& path, int flags, const std::string& text) {
    // The handle is closed by the time its number is returned, so a caller can use the result to
    // see that the open worked, or which error it gave, but not to write again.
    int fd = card_->open(path, flags, 0777);
    if (fd < 0) return fd;
    EXPECT_EQ(card_->write(fd, text.data(), text.size()), static_cast<int>(text.size()));
    EXPECT_EQ(card_->close(fd), 0);
    return fd;
  }

  // The trees tests start from.
  void lay_out_games() {
    // The capitals in "Games" and "Save.bin" matter: tests ask for them in other cases and expect
    // the stored spelling back.
    file("Games/Save.bin", "save");
    file("notes.txt", "notes");
    folder("seplugins");
  }
  void lay_out_renames() {
    // The root holds a folder with an item, a file, a second folder with an item and an empty
    // folder, so that renames can be aimed at each kind of existing name.
    file("Game/save.bin", "game");
    file("other.txt", "other");
    file("Full/inside.txt", "inside");
    folder("Empty");
  }

  fs::path base_, root_, outside_;
  std::shared_ptr<MemoryStorage> memory_;
  std::unique_ptr<Card> card_;
};

// A suite of single tests, run on each storage.
class OnEachStorage : public CardFixture, public ::testing::WithParamInterface<Backing> {
 protected:
  void SetUp() override {
    make_card(GetParam());
    // Runs after the card is made, since a layout writes into the storage that make_card chose. A
    // suite with its own starting tree overrides lay_out and leaves SetUp alone.
    lay_out();
  }
  virtual void lay_out() {}
};

// A table of cases, each run on each storage.
template <typename Case>
class CardTable : public CardFixture,
                  public ::testing::WithParamInterface<std::tuple<Backing, Case>> {
 protected:
  void SetUp() override {
    // The base class depends on the template parameter, so GetParam is found only when it is
    // called through this.
    make_card(std::get<0>(this->GetParam()));
    lay_out();
  }
  virtual void lay_out() {}
  const Case& param() const { return std::get<1>(this->GetParam()); }
};

// Names a case of a table by its storage and index.
struct TableName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    // The index runs through all combinations, with the storage changing slowest. In a table of
    // ten cases the fourth is HostFolder_3 on one storage and Memory_13 on the other, so the same
    // case has two numbers. Adding a case in the middle renames the ones after it.
    return backing_name(std::get<0>(info.param)) + "_" + std::to_string(info.index);
  }
};

// Starts from a card with nothing on it; each test makes the items it needs.
class CardEmpty : public OnEachStorage {};
INSTANTIATE_TEST_SUITE_P(Storages, CardEmpty, kEachBacking,
                         [](const auto& info) { return backing_name(info.param); });

class CardWithGames : public OnEachStorage {
 protected:
  void lay_out() override { lay_out_games(); }
};
INSTANTIATE_TEST_SUITE_P(Storages, CardWithGames, kEachBacking,
                         [](const auto& info) { return backing_name(info.param); });

// ---- Which paths name a folder -----------------------------------------------------

struct FolderCase {
  std::string path;
  bool opens;
};

class CardFolders : public CardTable<FolderCase> {
 protected:
  void lay_out() override { lay_out_games(); }
};

TEST_P(CardFolders, DopenOpensExactlyTheFoldersThePathNames) {
  int fd = card_->dopen(param().path);
  // Just success or failure is compared here, and the message adds the result, so a failing case
  // also shows which error dopen gave.
  EXPECT_EQ(fd >= 0, param().opens) << "dopen gave " << fd;
  if (fd >= 0) {
    EXPECT_EQ(card_->dclose(fd), 0);
  }
}

// "ms0:/missing/../games" has to fail although it would shorten to a folder that exists: each part
// must be found before ".." steps back from it. The same goes for "notes.txt/..", where the part
// is a file. Shortening the text of a path before looking it up would break both cases.
INSTANTIATE_TEST_SUITE_P(
    Table, CardFolders,
    ::testing::Combine(
        kEachBacking,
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
            FolderCase{" ms0:/games", false}, FolderCase{"ms0:", false},
            FolderCase{"ms0:games", false}, FolderCase{"games", false}, FolderCase{"/games", false},
            FolderCase{":/games", false}, FolderCase{"", false})),
    TableName());

// ---- resolve -----------------------------------------------------------------------

struct ResolveCase {
  std::string path;
  // The root is the empty string, while nullopt means that the path names no place on the card;
  // the two must not be mixed up.
  std::optional<std::string> stored;  // relative to the card's root
};

class CardResolve : public CardTable<ResolveCase> {
 protected:
  void lay_out() override { lay_out_games(); }
};

TEST_P(CardResolve, NamesTheStoredPathInTheCaseFound) {
  // The last part need not exist: "ms0:/GAMES/New.Txt" gives "Games/New.Txt", the folder as stored
  // and the new name as written. The parts before it must be folders that are there, so
  // "ms0:/missing/x" and "ms0:/notes.txt/x" give nothing.
  EXPECT_EQ(card_->resolve(param().path), param().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardResolve,
    ::testing::Combine(kEachBacking,
                       ::testing::Values(ResolveCase{"ms0:/", ""}, ResolveCase{"ms0:/..", ""},
                                         ResolveCase{"ms0:/games/SAVE.BIN", "Games/Save.bin"},
                                         ResolveCase{"ms0:/GAMES/New.Txt", "Games/New.Txt"},
                                         ResolveCase{"ms0:/../games/../../Games//", "Games"},
                                         ResolveCase{"ms0:/missing/x", std::nullopt},
                                         ResolveCase{"ms0:/notes.txt/x", std::nullopt},
                                         ResolveCase{"ef0:/games", std::nullopt},
                                         ResolveCase{"games", std::nullopt},
                                         ResolveCase{"", std::nullopt})),
    TableName());

// ---- Case ----------------------------------------------------------------------------

TEST_P(CardEmpty, NamesThatDifferOnlyByCaseMatchExactlyFirstThenInByteOrder) {
  // Two folders that differ by case alone cannot be made through the card, so they are put in the
  // storage directly. On the host this needs a temporary directory whose file system tells case
  // apart.
  folder("abc");
  folder("ABC");
  EXPECT_EQ(card_->resolve("ms0:/abc"), "abc");
  EXPECT_EQ(card_->resolve("ms0:/ABC"), "ABC");
  // "Abc" equals neither name, so byte order decides: 'A' is 0x41 and 'a' is 0x61, which puts
  // "ABC" first.
  EXPECT_EQ(card_->resolve("ms0:/Abc"), "ABC");
}

// Every letter from A to Z matches its lower case, and no byte beside them matches
// another: '@' and '[' are next to 'A' and 'Z', '`' and '{' next to 'a' and 'z'.
TEST_P(CardEmpty, CaseFoldsTheLettersFromAToZAndNothingElse) {
  folder("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // These 14 letters are there to be asked for in capitals, so folding is tested for a name stored
  // in lower case too.
  folder("mnopqrstuvwxyz");
  folder("@[");
  EXPECT_EQ(card_->resolve("ms0:/abcdefghijklmnopqrstuvwxyz"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(card_->resolve("ms0:/MNOPQRSTUVWXYZ"), "mnopqrstuvwxyz");
  // The new name ends in a small z, so it is no exact match for the folder of 26 capitals; it can
  // clash with it by folding alone.
  EXPECT_EQ(card_->rename("ms0:/mnopqrstuvwxyz", "ms0:/ABCDEFGHIJKLMNOPQRSTUVWXYz"), kCardExists);
  // '`' and '{' are '@' and '[' with bit 0x20 set (0x40 and 0x60, 0x5b and 0x7b). Folding that set
  // this bit on every byte would find the folder "@[" here.
  EXPECT_FALSE(is_folder("ms0:/`{"));
  EXPECT_TRUE(is_folder("ms0:/@["));
}

TEST_P(CardWithGames, CreatedFileKeepsTheCaseWritten) {
  // "GAMES" is looked up and finds the stored "Games", whereas the file is new, so its name is
  // stored just as it was written.
  EXPECT_GE(card_write("ms0:/GAMES/NewFile.TXT", kWrite | kCreate, "new"), 0);
  EXPECT_EQ(stored_contents("Games/NewFile.TXT"), "new");
  EXPECT_EQ(card_contents("ms0:/games/newfile.txt"), "new");
}

TEST_P(CardWithGames, RenamedFolderKeepsTheCaseWritten) {
  EXPECT_EQ(card_->rename("ms0:/games", "ms0:/MyGames"), 0);
  EXPECT_EQ(tree().at("MyGames"), "dir");
  EXPECT_FALSE(stored("Games"));
  // The folder's item is reached under the new name, so the rename moved the folder whole.
  EXPECT_EQ(card_contents("ms0:/mygames/save.bin"), "save");
}

// The card keeps each folder's names once listed: what changes in the storage past it,
// right after a lookup, and what its own renames and new files change, it sees at once.
TEST_P(CardWithGames, SeesEveryChangeAfterALookup) {
  EXPECT_EQ(card_contents("ms0:/games/save.bin"), "save");
  // Asks for the folder before it exists, so that a card which remembered the miss would fail the
  // same question after the folder is made.
  EXPECT_FALSE(is_folder("ms0:/later"));
  folder("Later");
  file("Games/More.bin", "more");
  EXPECT_TRUE(is_folder("ms0:/LATER"));
  EXPECT_EQ(card_contents("ms0:/games/more.bin"), "more");

  // From here the changes go through the card itself: the old name must be gone and the new one
  // found straight away, and renaming back must bring along the file that was added past the card.
  EXPECT_EQ(card_->rename("ms0:/games", "ms0:/Saves"), 0);
  EXPECT_FALSE(is_folder("ms0:/games"));
  EXPECT_EQ(card_contents("ms0:/saves/save.bin"), "save");
  EXPECT_EQ(card_->rename("ms0:/Saves", "ms0:/Games"), 0);
  EXPECT_EQ(card_contents("ms0:/GAMES/More.bin"), "more");
  EXPECT_GE(card_write("ms0:/games/new.txt", kWrite | kCreate, "new"), 0);
  // The exclusive open differs in case from the file made just before it, so it is refused only if
  // the card already knows its own new file and folds the case.
  EXPECT_EQ(card_write("ms0:/games/NEW.txt", kWrite | kCreate | kOpenExclusive, "again"),
            kCardExists);

  // A folder that a file of the same name takes the place of.
  if (memory_) {
    memory_->add_file("Later", "now a file");
  } else {
    // A stream cannot open a path that is a folder, so on the host the folder goes first.
    // fs::remove is enough because it is empty.
    fs::remove(root_ / "Later");
    file("Later", "now a file");
  }
  EXPECT_FALSE(is_folder("ms0:/later"));
  EXPECT_EQ(card_contents("ms0:/later"), "now a file");

  // A folder moved away past the card, and another one made in its place.
  if (!memory_) {
    // The name "Games" now belongs to another folder. A list of names kept by path alone would
    // still offer save.bin there, which the checks below rule out, and the old folder must be
    // found with its file under its new name.
    fs::rename(root_ / "Games", root_ / "Old");
    file("Games/other.bin", "other");
    EXPECT_EQ(card_contents("ms0:/games/other.bin"), "other");
    EXPECT_EQ(card_contents("ms0:/games/save.bin"), std::nullopt);
    EXPECT_EQ(card_contents("ms0:/old/save.bin"), "save");
  }
}

// ---- Renames that are refused ------------------------------------------------------

struct RefusedRename {
  std::string from;
  std::string to;
  int error;
};

class CardRenameRefused : public CardTable<RefusedRename> {
 protected:
  void lay_out() override { lay_out_renames(); }
};

TEST_P(CardRenameRefused, FailsAndChangesNothing) {
  // The tree holds the contents of files as well as their names, so a refused rename that had
  // emptied or replaced its target would show as a difference.
  Tree before = tree();
  EXPECT_EQ(card_->rename(param().from, param().to), param().error);
  EXPECT_EQ(tree(), before);
}

// In "ms0:/missing/empty" the folder does not exist, yet the result is kCardExists and not
// kCardNoEntry: the last part alone is used, and "empty" matches "Empty" beside the item.
// "ms0:/Full/other.txt" is refused in the same way because of other.txt in the root, though Full
// holds no such file.
INSTANTIATE_TEST_SUITE_P(
    NeverReplaces, CardRenameRefused,
    ::testing::Combine(
        kEachBacking,
        ::testing::Values(RefusedRename{"ms0:/Game", "ms0:/other.txt", kCardExists},
                          RefusedRename{"ms0:/Game", "ms0:/OTHER.TXT", kCardExists},
                          RefusedRename{"ms0:/Game", "ms0:/Full", kCardExists},
                          RefusedRename{"ms0:/Game", "ms0:/Empty", kCardExists},
                          RefusedRename{"ms0:/Game", "ms0:/eMPTY", kCardExists},
                          RefusedRename{"ms0:/other.txt", "ms0:/GAME", kCardExists},
                          // The new name counts in the item's own folder, not the one named.
                          RefusedRename{"ms0:/Game", "ms0:/Full/other.txt", kCardExists},
                          RefusedRename{"ms0:/Game", "ms0:/missing/empty", kCardExists},
                          // The handheld refuses a rename to the item's own name, wherever
                          // the new name says it lies.
                          RefusedRename{"ms0:/Game", "ms0:/Game", kCardExists},
                          RefusedRename{"ms0:/Game/", "ms0:/Full/Game", kCardExists})),
    TableName());

// The error tells how the old path failed: a part that is not there gives kCardNoEntry, and a file
// used as a folder gives kCardNotDirectory. The root cannot be renamed, and "ms0:/Game/.." is the
// root too. A path without the card's device is kCardBadDevice, even when it is empty.
INSTANTIATE_TEST_SUITE_P(
    BadOldName, CardRenameRefused,
    ::testing::Combine(
        kEachBacking,
        ::testing::Values(RefusedRename{"ms0:/Missing", "ms0:/New", kCardNoEntry},
                          RefusedRename{"ms0:/Missing/save.bin", "ms0:/New", kCardNoEntry},
                          RefusedRename{"ms0:/other.txt/x", "ms0:/New", kCardNotDirectory},
                          RefusedRename{"ms0:/", "ms0:/New", kCardInvalid},
                          RefusedRename{"ms0:/Game/..", "ms0:/New", kCardInvalid},
                          RefusedRename{"ef0:/Game", "ms0:/New", kCardBadDevice},
                          RefusedRename{"Game", "ms0:/New", kCardBadDevice},
                          RefusedRename{"", "ms0:/New", kCardBadDevice})),
    TableName());

// The new path must end in a usable name. A slash, "." or ".." at its end leaves none, so
// "ms0:/Full/" is invalid and does not mean the folder Full. The 256 letters are one more than
// fits; CardRenameMade has the case with 255 that is accepted.
INSTANTIATE_TEST_SUITE_P(
    BadNewName, CardRenameRefused,
    ::testing::Combine(kEachBacking,
                       ::testing::Values(RefusedRename{"ms0:/Game", "ms0:/", kCardInvalid},
                                         RefusedRename{"ms0:/Game", "ms0:/Full/", kCardInvalid},
                                         RefusedRename{"ms0:/Game", "ms0:/New/.", kCardInvalid},
                                         RefusedRename{"ms0:/Game", "ms0:/New/..", kCardInvalid},
                                         RefusedRename{"ms0:/Game", "ms0:/New?", kCardInvalid},
                                         RefusedRename{"ms0:/Game", "ms0:/a:b", kCardInvalid},
                                         RefusedRename{"ms0:/Game", "ms0:/a\\b", kCardInvalid},
                                         RefusedRename{"ms0:/Game", "ms0:/a\tb", kCardInvalid},
                                         // No name ends in a dot or a space.
                                         RefusedRename{"ms0:/Game", "ms0:/New.", kCardInvalid},
                                         RefusedRename{"ms0:/Game", "ms0:/New ", kCardInvalid},
                                         // FAT's names hold at most 255 characters.
                                         RefusedRename{"ms0:/Game", "ms0:/" + std::string(256, 'N'),
                                                       kCardNameTooLong},
                                         RefusedRename{"ms0:/Game", "ef0:/New", kCardBadDevice},
                                         RefusedRename{"ms0:/Game", "host0:/New", kCardBadDevice},
                                         RefusedRename{"ms0:/Game", "New", kCardBadDevice},
                                         RefusedRename{"ms0:/Game", "/New", kCardBadDevice},
                                         RefusedRename{"ms0:/Game", "", kCardBadDevice})),
    TableName());

// ---- Renames that are made ---------------------------------------------------------

struct MadeRename {
  std::string from;
  std::string to;
  std::string old_stored;  // relative stored paths before and after
  std::string new_stored;
};

class CardRenameMade : public CardTable<MadeRename> {
 protected:
  void lay_out() override { lay_out_renames(); }
};

TEST_P(CardRenameMade, GivesTheItemItsNewNameInItsOwnFolder) {
  Tree before = tree();
  EXPECT_EQ(card_->rename(param().from, param().to), 0);
  // The expected tree is worked out from the one before, so the test also fails if the rename
  // touched anything other than the item and what lies below it.
  EXPECT_EQ(tree(), moved(before, param().old_stored, param().new_stored));
}

// A new spelling of the item's own name is allowed, as with "Game" to "GAME", although the exact
// same name is refused in NeverReplaces. The folder given in the new path has no effect:
// "ms0:/Game/Moved.txt" leaves the file in Full as "Full/Moved.txt". "ms0:/Full/other.txt" is
// free, because the file of that name lies in the root.
INSTANTIATE_TEST_SUITE_P(
    Table, CardRenameMade,
    ::testing::Combine(
        kEachBacking,
        ::testing::Values(
            MadeRename{"ms0:/Game", "ms0:/Parked", "Game", "Parked"},
            MadeRename{"ms0:/Game", "ms0:/" + std::string(255, 'N'), "Game", std::string(255, 'N')},
            MadeRename{"MS0:/GAME/", "ms0://parked", "Game", "parked"},
            MadeRename{"ms0:/other.txt", "ms0:/Other.TXT", "other.txt", "Other.TXT"},
            MadeRename{"ms0:/Game", "ms0:/GAME", "Game", "GAME"},
            MadeRename{"ms0:/Game/save.bin", "ms0:/Saves/Old.bin", "Game/save.bin", "Game/Old.bin"},
            MadeRename{"ms0:/Full/inside.txt", "ms0:/Game/Moved.txt", "Full/inside.txt",
                       "Full/Moved.txt"},
            MadeRename{"ms0:/Full/inside.txt", "ms0:/Full/other.txt", "Full/inside.txt",
                       "Full/other.txt"},
            MadeRename{"ms0:/Full", "ms0:/Empty/Game2", "Full", "Game2"})),
    TableName());

// ---- Symbolic links ----------------------------------------------------------------

struct LinkCase {
  std::string name;
  // Gives the result of one card call: a handle or 0 when it works, a negative error when it is
  // refused.
  std::function<int(Card&)> call;
};

// Links exist on a host folder alone.
class CardWithLinks : public CardFixture {
 protected:
  void SetUp() override {
    make_card(Backing::kHostFolder);
    // The targets exist and can be read, so a card that followed a link would succeed and be
    // caught; with links that lead nowhere, the calls would fail for another reason.
    std::ofstream(outside_ / "secret.txt") << "secret";
    file("Game/save.bin", "game");
    fs::create_directory_symlink(outside_, root_ / "link");
    fs::create_symlink(outside_ / "secret.txt", root_ / "filelink");
  }
};

// The parameter is added here and not in CardWithLinks, so that the plain fixture can still serve
// a TEST_F.
class CardLinks : public CardWithLinks, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(CardLinks, AreNeverFollowed) {
  Tree outside = tree_of(outside_);
  Tree inside = tree_of(root_);
  int result = GetParam().call(*card_);
  EXPECT_LT(result, 0);
  // Closes a file that was opened against expectation, so that TearDown does not report it a
  // second time. The result is ignored because a rename gives 0, which is no handle of this test.
  if (result >= 0) card_->close(result);
  // Both trees are compared: a call could be refused and still have emptied the file outside, made
  // one there, or replaced the link itself.
  EXPECT_EQ(tree_of(outside_), outside);
  EXPECT_EQ(tree_of(root_), inside);
}

// The names become test names, so they hold letters alone. In the cases with dots, ".." stays at
// the root, so "ms0:/../outside" asks for "outside" on the card, where there is no such item; the
// folder beside ms0 must not be found.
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
  // ".." stops at the root, so this is the free name "outside" on the card, which a new file could
  // take. The path one line up gives nothing because its folder "outside" is not on the card.
  EXPECT_EQ(card_->resolve("ms0:/../outside"), "outside");
}

// ---- Opening files -----------------------------------------------------------------

struct OpenCase {
  std::string path;
  int flags;
  int error;  // 0: opens
};

class CardOpen : public CardTable<OpenCase> {
 protected:
  void lay_out() override { lay_out_games(); }
};

TEST_P(CardOpen, OpensPlainFilesOnly) {
  int fd = card_->open(param().path, param().flags, 0777);
  if (param().error == 0) {
    EXPECT_GE(fd, 0);
    // EXPECT_GE lets the test go on after a failure, so the handle is checked again before it is
    // closed.
    if (fd >= 0) {
      EXPECT_EQ(card_->close(fd), 0);
    }
  } else {
    EXPECT_EQ(fd, param().error);
  }
}

// Creating makes the last part alone: in "ms0:/nofolder/x.txt" the folder is missing and the open
// fails. Exclusive creation is refused for any spelling of a stored name. Flags of 0 ask for
// neither reading nor writing and are invalid, and a folder cannot be opened as a file even with
// kCreate.
INSTANTIATE_TEST_SUITE_P(
    Table, CardOpen,
    ::testing::Combine(
        kEachBacking,
        ::testing::Values(
            OpenCase{"ms0:/notes.txt", kRead, 0}, OpenCase{"ms0:/NOTES.TXT", kRead, 0},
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
            OpenCase{"notes.txt", kRead, kCardBadDevice}, OpenCase{"", kRead, kCardBadDevice})),
    TableName());

TEST_P(CardWithGames, AppendWritesGoToTheEndWhereverTheHandleWasMoved) {
  int fd = card_->open("ms0:/notes.txt", kWrite | kOpenAppend, 0);
  ASSERT_GE(fd, 0);
  // Moves the handle to the start; if the write went there, the file would read "++tes" and not
  // "notes++".
  EXPECT_EQ(card_->lseek(fd, 0, 0), 0);
  EXPECT_EQ(card_->write(fd, "++", 2), 2);
  EXPECT_EQ(card_->close(fd), 0);
  EXPECT_EQ(stored_contents("notes.txt"), "notes++");
}

TEST_P(CardWithGames, IgnoringAppendWritesAtTheHandlesPosition) {
  // With this fault a handle opened for appending starts at position 0 and writes there, so "NO"
  // replaces the first two bytes of "notes".
  card_->faults().ignore_append = true;
  EXPECT_GE(card_write("ms0:/notes.txt", kWrite | kOpenAppend, "NO"), 0);
  EXPECT_EQ(stored_contents("notes.txt"), "NOtes");
  int fd = card_->open("ms0:/notes.txt", kWrite | kOpenAppend, 0);
  ASSERT_GE(fd, 0);
  // A caller that seeks to the end itself still appends under the fault: the file has 5 bytes, and
  // the write goes in after them.
  EXPECT_EQ(card_->lseek(fd, 0, 2), 5);
  EXPECT_EQ(card_->write(fd, "++", 2), 2);
  EXPECT_EQ(card_->close(fd), 0);
  EXPECT_EQ(stored_contents("notes.txt"), "NOtes++");
}

TEST_P(CardWithGames, WritesReplaceBytesInPlaceUnlessTruncated) {
  EXPECT_GE(card_write("ms0:/notes.txt", kWrite, "NO"), 0);
  // The three bytes past the new text stay. With kOpenTruncate below, they go before the write.
  EXPECT_EQ(stored_contents("notes.txt"), "NOtes");
  EXPECT_GE(card_write("ms0:/notes.txt", kWrite | kOpenTruncate, "x"), 0);
  EXPECT_EQ(stored_contents("notes.txt"), "x");
}

TEST_P(CardEmpty, SeeksFromEachOriginIn64Bits) {
  file("digits.txt", "0123456789");
  int fd = card_->open("ms0:/digits.txt", kRead, 0);
  ASSERT_GE(fd, 0);
  char buffer[4] = {};
  EXPECT_EQ(card_->lseek(fd, 3, 0), 3);
  EXPECT_EQ(card_->read(fd, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "34");
  // Reading "34" left the handle at 5, so one back from there is 4. Origin 2 counts from the end:
  // the file has 10 bytes, and -2 gives 8.
  EXPECT_EQ(card_->lseek(fd, -1, 1), 4);
  EXPECT_EQ(card_->lseek(fd, -2, 2), 8);
  // Four bytes are asked for and two are left, so the read is short; the next one gives 0 for the
  // end of the file, which is no error.
  EXPECT_EQ(card_->read(fd, buffer, 4), 2);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(card_->read(fd, buffer, 4), 0);
  // 5 << 30 is 5368709120, more than 32 bits hold, so a position cut to 32 bits would come back as
  // 1073741824. Seeking past the end is allowed on its own. A negative position and an unknown
  // origin are refused below.
  EXPECT_EQ(card_->lseek(fd, int64_t{5} << 30, 0), int64_t{5} << 30);
  EXPECT_LT(card_->lseek(fd, -1, 0), 0);
  EXPECT_LT(card_->lseek(fd, 0, 3), 0);
  EXPECT_EQ(card_->close(fd), 0);
}

TEST_P(CardWithGames, HandlesRefuseWhatTheyWereNotOpenedFor) {
  char buffer[4];
  int reader = card_->open("ms0:/notes.txt", kRead, 0);
  int writer = card_->open("ms0:/games/save.bin", kWrite, 0);
  ASSERT_GE(reader, 0);
  ASSERT_GE(writer, 0);
  // The opens succeed and it is the calls that are refused; the contents are compared at the end
  // to show that the refused write left no trace.
  EXPECT_LT(card_->write(reader, "x", 1), 0);
  EXPECT_LT(card_->read(writer, buffer, sizeof buffer), 0);
  EXPECT_EQ(card_->close(reader), 0);
  EXPECT_EQ(card_->close(writer), 0);
  EXPECT_EQ(stored_contents("notes.txt"), "notes");
  EXPECT_EQ(stored_contents("Games/Save.bin"), "save");
}

TEST_P(CardWithGames, BadHandlesAreRefused) {
  int folder = card_->dopen("ms0:/games");
  int file = card_->open("ms0:/notes.txt", kRead, 0);
  ASSERT_GE(folder, 0);
  ASSERT_GE(file, 0);
  char buffer[4];
  // Folders and files take their handles from one table, so a number can be open and still be of
  // the wrong kind for the call. Such a call must leave the handle open, since both are closed
  // properly further down.
  EXPECT_EQ(card_->close(folder), kCardBadHandle);
  EXPECT_EQ(card_->read(folder, buffer, sizeof buffer), kCardBadHandle);
  EXPECT_EQ(card_->dclose(file), kCardBadHandle);
  // One number below the table, the first one past it, and one well beyond.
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
  // A closed number is refused the second time, as long as it has not been given out again.
  EXPECT_EQ(card_->dclose(folder), kCardBadHandle);
  EXPECT_EQ(card_->close(file), kCardBadHandle);
}

// ---- Counts of open handles --------------------------------------------------------

TEST_P(CardWithGames, CountsWhatIsOpenNow) {
  int folder = card_->dopen("ms0:/");
  int file = card_->open("ms0:/notes.txt", kRead, 0);
  // Each count covers its own kind of handle, and TearDown relies on both being back at 0.
  EXPECT_EQ(card_->open_directories(), 1);
  EXPECT_EQ(card_->open_files(), 1);
  EXPECT_EQ(card_->dclose(folder), 0);
  EXPECT_EQ(card_->open_directories(), 0);
  EXPECT_EQ(card_->close(file), 0);
  EXPECT_EQ(card_->open_files(), 0);
}

TEST_P(CardWithGames, RefusesHandlesPastTheTableAndReusesFreedOnes) {
  std::vector<int> folders, files;
  for (int i = 0; i < Card::kMaxHandles; ++i) {
    // Odd turns open a folder and even ones a file, so the table is filled by both kinds together
    // and not by one up to a limit of its own.
    int fd = i % 2 ? card_->dopen("ms0:/games") : card_->open("ms0:/notes.txt", kRead, 0);
    ASSERT_GE(fd, 0);
    (i % 2 ? folders : files).push_back(fd);
  }
  EXPECT_EQ(card_->dopen("ms0:/games"), kCardTooManyOpen);
  EXPECT_EQ(card_->open("ms0:/notes.txt", kRead, 0), kCardTooManyOpen);
  // The full table has to be noticed before the file is made, or a refused open would leave an
  // empty new.txt behind.
  EXPECT_EQ(card_->open("ms0:/new.txt", kWrite | kCreate, 0), kCardTooManyOpen);
  EXPECT_FALSE(stored("new.txt"));

  EXPECT_EQ(card_->dclose(folders.back()), 0);
  int again = card_->open("ms0:/notes.txt", kRead, 0);
  // The freed number is the one free place in the table, so the next open must get it. It then
  // belongs to a file, which is why it moves from one list to the other before everything is
  // closed.
  EXPECT_EQ(again, folders.back());
  folders.pop_back();
  files.push_back(again);
  for (int fd : folders) EXPECT_EQ(card_->dclose(fd), 0);
  for (int fd : files) EXPECT_EQ(card_->close(fd), 0);
}

// ---- Faults ------------------------------------------------------------------------

TEST_P(CardWithGames, FailNextRenameFailsOnceAndChangesNothing) {
  card_->faults().fail_next_rename = true;
  Tree before = tree();
  EXPECT_EQ(card_->rename("ms0:/Games", "ms0:/Parked"), kCardIoError);
  EXPECT_EQ(tree(), before);
  // The fault clears itself when it strikes, so the same rename goes through right after.
  EXPECT_FALSE(card_->faults().fail_next_rename);
  EXPECT_EQ(card_->rename("ms0:/Games", "ms0:/Parked"), 0);
}

// Faults are set on one spelling of a path and hold for every spelling of it.
class CardPathFault : public CardTable<std::string> {
 protected:
  void lay_out() override {
    lay_out_games();
    // The first four bytes, "ms0:", are what the read limit lets through in the test below.
    file("data/list.txt", "ms0:/a;ms0:/b\n");
    file("data/other.txt", "other");
  }
};

TEST_P(CardPathFault, UnopenablePathFailsToOpenInAnySpelling) {
  card_->faults().unopenable = {"ms0:/data/list.txt"};
  EXPECT_EQ(card_->open(param(), kRead, 0), kCardIoError);
  // Asking to create the file does not get round the fault: the file exists, and the open still
  // fails.
  EXPECT_EQ(card_->open(param(), kWrite | kCreate, 0), kCardIoError);
  EXPECT_EQ(card_contents("ms0:/data/other.txt"), "other");
  EXPECT_TRUE(is_folder("ms0:/data"));
}

TEST_P(CardPathFault, ReadsStopAtTheLimitThenFail) {
  // The limit is set in a spelling that none of the parameters uses, so it holds only if the card
  // compares the places that paths name and not their text.
  card_->faults().read_limits = {{"MS0:/Data//LIST.txt", 4}};
  int fd = card_->open(param(), kRead, 0);
  ASSERT_GE(fd, 0);
  char buffer[16];
  EXPECT_EQ(card_->read(fd, buffer, 3), 3);
  // The first read took 3 of the 4 bytes, so one is left, the ':' of "ms0:". Only the read after
  // that, which starts at the limit, fails.
  EXPECT_EQ(card_->read(fd, buffer, 3), 1);
  EXPECT_EQ(buffer[0], ':');
  EXPECT_EQ(card_->read(fd, buffer, 3), kCardIoError);
  // The limit is a position in the file and not a count of bytes read: after going back to the
  // start, the same 4 bytes can be read again.
  EXPECT_EQ(card_->lseek(fd, 0, 0), 0);
  EXPECT_EQ(card_->read(fd, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "ms0:");
  EXPECT_EQ(card_->close(fd), 0);
  EXPECT_EQ(card_contents("ms0:/data/other.txt"), "other");
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, CardPathFault,
    ::testing::Combine(kEachBacking,
                       ::testing::Values("ms0:/data/list.txt", "MS0:/DATA/LIST.TXT",
                                         "ms0://data//list.txt", "ms0:/games/../data/./list.txt")),
    TableName());

TEST_P(CardWithGames, ReadLimitPastTheFileChangesNothing) {
  card_->faults().read_limits = {{"ms0:/notes.txt", 1000}};
  // The file ends after 5 bytes, long before the limit, so the reader sees an ordinary end of file
  // and no error.
  EXPECT_EQ(card_contents("ms0:/notes.txt"), "notes");
}

TEST_P(CardWithGames, UnopenablePathFailsToOpenAndIsNotCreated) {
  // The path names a file that does not exist yet, so the fault has to match by place and not by a
  // stored file.
  card_->faults().unopenable = {"ms0:/made.log"};
  for (const char* path : {"ms0:/made.log", "MS0:/Made.LOG"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(card_->open(path, kWrite | kOpenAppend | kCreate, 0), kCardIoError);
  }
  EXPECT_FALSE(stored("made.log"));
  // A file of the same name in another folder is not affected.
  EXPECT_GE(card_write("ms0:/games/made.log", kWrite | kCreate, "x"), 0);

  card_->faults().unopenable.clear();
  EXPECT_GE(card_write("ms0:/made.log", kWrite | kOpenAppend | kCreate, "line\n"), 0);
  EXPECT_EQ(stored_contents("made.log"), "line\n");
}

// ---- Hooks -------------------------------------------------------------------------

TEST_P(CardWithGames, OnOperationSeesEveryCallWithItsResult) {
  std::vector<CardOperation> seen;
  card_->on_operation = [&](const CardOperation& op) { seen.push_back(op); };
  char buffer[8];
  int folder = card_->dopen("ms0:/Games");
  card_->dclose(folder);
  int file = card_->open("ms0:/NOTES.txt", kRead, 0);
  card_->read(file, buffer, sizeof buffer);
  card_->lseek(file, 2, 0);
  card_->close(file);
  // The operation carries both paths as the caller wrote them, here with the folder "x" that does
  // not exist and plays no part in the rename.
  card_->rename("ms0:/Games", "ms0:/x/Parked");
  // No file is open under 99, so the operation is reported with its error but without a path.
  card_->write(99, "x", 1);

  using Kind = CardOperation::Kind;
  struct Expected {
    Kind kind;
    std::string path, path2;
    int result;
  };
  // Calls on a handle report the path it was opened with, in that spelling: "NOTES.txt", although
  // the file is stored as "notes.txt". The order must match too, as the entries are compared one
  // by one.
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

TEST_P(CardWithGames, PowerLostBeforeAnOperationLeavesItUnmade) {
  int after = 0;
  card_->on_operation = [&](const CardOperation&) { ++after; };
  // Giving false stops the operation before it touches the storage; here renames and opens are
  // stopped and other kinds go on. The caller gets kCardIoError, and on_operation is not called
  // for it.
  card_->before_operation = [](const CardOperation& op) {
    return op.kind != CardOperation::Kind::kRename && op.kind != CardOperation::Kind::kOpen;
  };
  Tree before = tree();
  EXPECT_EQ(card_->rename("ms0:/Games", "ms0:/Parked"), kCardIoError);
  EXPECT_EQ(card_->open("ms0:/new.txt", kWrite | kCreate, 0), kCardIoError);
  EXPECT_EQ(tree(), before);
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(is_folder("ms0:/Games"));
  // is_folder makes two operations that are let through, a dopen and a dclose, and each is
  // reported once.
  EXPECT_EQ(after, 2);
}

// ---- Files ---------------------------------------------------------------------------

TEST_P(CardEmpty, AReadWriteAppendHandleReadsFromWhereItSeeksAndWritesAtTheEnd) {
  file("made.log", "old\n");
  EXPECT_GE(card_write("ms0:/made.log", kWrite | kOpenAppend | kCreate, "new\n"), 0);
  int fd = card_->open("ms0:/made.log", kRead | kWrite | kOpenAppend, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(card_->write(fd, "more", 4), 4);
  EXPECT_EQ(card_->lseek(fd, 0, 0), 0);
  char buffer[16];
  // The write took the handle to the end, so it goes back to the start first. The file is then
  // "old\n", "new\n" and "more", 4 bytes each, which makes 12.
  EXPECT_EQ(card_->read(fd, buffer, sizeof buffer), 12);
  EXPECT_EQ(std::string(buffer, 12), "old\nnew\nmore");
  EXPECT_EQ(card_->lseek(fd, 0, 2), 12);
  EXPECT_EQ(card_->close(fd), 0);
}

TEST_P(CardWithGames, FilesStayWithinTheFatFileSize) {
  int fd = card_->open("ms0:/notes.txt", kWrite, 0);
  ASSERT_GE(fd, 0);
  // This is the largest size that FAT's 32-bit field can hold. The seek to it is allowed, but one
  // more byte would make the file 2^32 bytes long, so the write is refused and the file is not
  // stretched either.
  EXPECT_EQ(card_->lseek(fd, 0xffffffff, 0), 0xffffffff);
  EXPECT_EQ(card_->write(fd, "x", 1), kCardIoError);
  EXPECT_EQ(card_->close(fd), 0);
  EXPECT_EQ(stored_contents("notes.txt"), "notes");
}

TEST_P(CardEmpty, LaterLookupsSeeEarlierRenames) {
  file("ISO/Game/save.bin", "A");
  file("ISO/Game_B/save.bin", "B");
  // These renames are the steps of a switch: the active folder is parked as Game_A, then Game_B
  // takes its place as Game. Each step depends on the card seeing the one before.
  EXPECT_EQ(card_->rename("ms0:/ISO/Game", "ms0:/ISO/Game_A"), 0);
  EXPECT_FALSE(is_folder("ms0:/ISO/Game"));
  EXPECT_TRUE(is_folder("ms0:/iso/game_a"));
  EXPECT_EQ(card_contents("ms0:/ISO/GAME_A/save.bin"), "A");
  EXPECT_EQ(card_->resolve("ms0:/iso/game_a/SAVE.BIN"), "ISO/Game_A/save.bin");

  EXPECT_EQ(card_->rename("ms0:/ISO/Game_B", "ms0:/ISO/Game"), 0);
  EXPECT_EQ(card_contents("ms0:/ISO/Game/save.bin"), "B");
  // "GAME" matches the folder that has just become Game, so it is taken. "game_b" is free again
  // since that folder moved away, and it is stored in the small letters written here.
  EXPECT_EQ(card_->rename("ms0:/ISO/Game_A", "ms0:/ISO/GAME"), kCardExists);
  EXPECT_EQ(card_->rename("ms0:/ISO/Game_A", "ms0:/ISO/game_b"), 0);
  EXPECT_EQ(card_contents("ms0:/ISO/Game_B/save.bin"), "A");
  EXPECT_EQ(card_->resolve("ms0:/ISO/GAME_B"), "ISO/game_b");
}

TEST_P(CardEmpty, RenamedFolderTakesItsItemsAlongAndRenamingBackRestoresIt) {
  file("ISO/Game/save.bin", "A");
  EXPECT_EQ(card_->rename("ms0:/ISO", "ms0:/Games"), 0);
  // The path goes through the folder's new name. The "x" in the new path does not exist and is
  // ignored, so the file stays in its folder.
  EXPECT_EQ(card_->rename("ms0:/Games/Game/save.bin", "ms0:/x/Renamed.bin"), 0);
  EXPECT_EQ(card_contents("ms0:/games/game/renamed.bin"), "A");
  EXPECT_EQ(card_contents("ms0:/ISO/Game/save.bin"), std::nullopt);
  EXPECT_EQ(card_->resolve("ms0:/games/game/renamed.bin"), "Games/Game/Renamed.bin");
  EXPECT_EQ(card_->rename("ms0:/Games", "ms0:/ISO"), 0);
  // The outer folder has its first name again, while the file inside keeps the name it was given
  // in between.
  EXPECT_EQ(card_->resolve("ms0:/iso/game"), "ISO/Game");
  EXPECT_FALSE(is_folder("ms0:/Games"));
}

TEST_P(CardWithGames, TypeNamesWhatDopenAndOpenFind) {
  EXPECT_EQ(card_->type("ms0:/GAMES"), StoredType::kFolder);
  EXPECT_EQ(card_->type("ms0:/"), StoredType::kFolder);
  EXPECT_EQ(card_->type("ms0:/games/save.BIN"), StoredType::kFile);
  EXPECT_EQ(card_->type("ms0:/games/missing"), std::nullopt);
  // Paths that cannot be followed, and other devices, give the same empty answer as a missing
  // item; type does not tell the reasons apart.
  EXPECT_EQ(card_->type("ms0:/notes.txt/x"), std::nullopt);
  EXPECT_EQ(card_->type("ef0:/games"), std::nullopt);
}

// Writes `text` to the file at `path`, as the kernel's files under /proc/self take it.
bool write_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The text goes out in one write and a short one counts as failure, because the kernel takes an
  // id map in a single write.
  const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return done;
}

// In a child process with a mount namespace of its own (and a user namespace when it is
// not root, which gives it the right to mount there), mounts a file system at `folder`
// with a folder GAME in it, remounts it read-only, and renames GAME on a card over it.
// Gives what the rename returned, or what step failed.
std::string rename_on_a_read_only_file_system(const fs::path& folder) {
  // The child reports through this pipe, since what it finds out in its own memory is lost to the
  // parent.
  int report[2];
  if (pipe(report) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(report[0]);
    // Sends one line to the parent and ends the child, so no step after a failed one is run. The
    // reason from errno is added unless the caller says that nothing failed.
    auto say = [&](const std::string& what, bool failed = true) {
      const std::string text = what + (failed ? std::string(": ") + std::strerror(errno) : "");
      (void)!::write(report[1], text.data(), text.size());
      // The child must not return into gtest, where it would run the remaining tests a second
      // time. _exit also skips the exit handlers and buffered output it inherited from the parent.
      _exit(0);
    };
    // Read before unshare: in a new user namespace without a map, the process no longer sees its
    // own ids.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
      if (unshare(CLONE_NEWNS) != 0) say("unshare of the mount namespace");
    } else {
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) say("unshare of the user namespace");
      // The kernel lets an ordinary user write gid_map only after setgroups has been denied. A map
      // of "0 1000 1" makes user 1000 outside appear as 0 inside, for that one id.
      if (!write_file("/proc/self/setgroups", "deny") ||
          !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        say("the user namespace's id maps");
      }
    }
    // Mounts may be shared with the namespace they were copied from. Making them private keeps the
    // mount below from showing up on the host.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) say("private mounts");
    if (mount("pathrotator-test", folder.c_str(), "tmpfs", 0, "size=1m") != 0) say("mount");
    // GAME has to be made while the file system can still be written to, that is, before the
    // remount.
    if (mkdir((folder / "GAME").c_str(), 0755) != 0) say("mkdir");
    if (mount("pathrotator-test", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      say("remount read-only");
    }
    // The card is made after the mounts, so that it opens the mounted file system and not the
    // folder underneath.
    Card card(host_folder(folder));
    const int result = card.rename("ms0:/GAME", "ms0:/GAME_A");
    // The type is asked for after the rename, so the report also shows whether a refused rename
    // left the folder in place.
    say("rename " + std::to_string(result) +
            (card.type("ms0:/GAME") == StoredType::kFolder ? ", GAME still there" : ", GAME gone"),
        false);
  }
  ::close(report[1]);
  // The parent has closed its own copy of the write end by now; otherwise the read below would
  // never see the end of the pipe and would wait for ever.
  std::string said;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(report[0], buffer, sizeof buffer)) > 0) said.append(buffer, got);
  ::close(report[0]);
  int status = 0;
  // Collects the child so that it does not stay behind as a zombie. Its status is not looked at,
  // because the report already says how far it got.
  waitpid(pid, &status, 0);
  return said;
}

// A card copied onto a file system that the PC mounted read-only: the host refuses the
// rename, and the card says so as it does for a read-only or immutable folder.
TEST(CardOnAHostFolder, ARenameOnAReadOnlyFileSystemIsTheHostsRefusal) {
  std::string base = (fs::temp_directory_path() / "card_test.XXXXXX").string();
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  const std::string said = rename_on_a_read_only_file_system(base);
  // The mount went away with the child's namespace, so what the parent removes here is the empty
  // folder it made.
  fs::remove_all(base);
  // If a step before the rename fails, for example where the system does not allow new namespaces,
  // the test fails and its message shows that step's name and reason.
  EXPECT_EQ(said, "rename " + std::to_string(kCardReadOnly) + ", GAME still there");
}

}  // namespace
}  // namespace pathrotator::sim
