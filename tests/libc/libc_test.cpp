// Our C library, reached through its probe, over a simulated card in a fresh temporary
// folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "card/card.h"
#include "card/host_folder_storage.h"
#include "probe.h"
#include "support/inputs.h"

namespace {

namespace fs = std::filesystem;
using pathrotator::sim::Card;
using pathrotator::sim::CardOperation;

constexpr int kOpenRead = pathrotator::sim::kOpenRead;
constexpr int kOpenWrite = pathrotator::sim::kOpenWrite;
constexpr int kOpenBoth = kOpenRead | kOpenWrite;
constexpr int kOpenAppend = pathrotator::sim::kOpenAppend;
constexpr int kOpenCreate = pathrotator::sim::kOpenCreate;
constexpr int kOpenTruncate = pathrotator::sim::kOpenTruncate;

// The values that the library's calls must return or accept, written as numbers so that the tests
// pin them without the host's own stdio macros.
constexpr int kEof = -1;
constexpr int kSeekSet = 0;
constexpr int kSeekCur = 1;
constexpr int kSeekEnd = 2;
// The streams open at once: the module holds the switch list and the event log.
constexpr int kFopenMax = 2;
// The size of the module's line buffers.
constexpr int kLineSize = 500;

// The card that the library's file calls reach, and what its opens passed.
Card* bound_card = nullptr;
// Counted before the card is asked, so a refused or failed firmware open counts too. A test that
// expects the library to refuse a call by itself checks that this has not moved.
int open_calls = 0;
// The fixture does not reset the last flags and mode, so they mean something only after an open in
// the same test.
int last_open_flags = 0;
int last_open_mode = 0;
// What the firmware does beyond the card: at most this many bytes per write, and a close
// that reports a failure after closing.
uint32_t write_limit = UINT32_MAX;
bool close_fails = false;
// Makes a seek report -1 without reaching the card, whose position therefore stays where it was.
bool seeks_fail = false;

// The firmware calls as the library sees them. The functions capture nothing and find the card
// through bound_card, so one table serves each test, but bound_card must point to a live card
// whenever a library call can reach the firmware.
const libc_probe_io kCardIo = {
    [](const char* file, int flags, int mode) {
      open_calls++;
      last_open_flags = flags;
      last_open_mode = mode;
      return bound_card->open(file, flags, mode);
    },
    [](int fd, void* data, uint32_t size) { return bound_card->read(fd, data, size); },
    [](int fd, const void* data, uint32_t size) {
      // With a limit of 3, a request for 128 bytes reaches the card as one for 3. The default
      // limit, UINT32_MAX, changes no request.
      return bound_card->write(fd, data, std::min(size, write_limit));
    },
    [](int fd, int64_t offset, int whence) {
      return seeks_fail ? int64_t{-1} : bound_card->lseek(fd, offset, whence);
    },
    [](int fd) {
      // The card closes the handle before the failure is made up, so a test can expect both an
      // error from the library and no open file on the card.
      const int result = bound_card->close(fd);
      return close_fails ? -1 : result;
    },
    [](const char* from, const char* to) { return bound_card->rename(from, to); },
};

// mkdtemp replaces the six X characters in place, hence the writable string, and creates the
// folder, so each fixture gets a root of its own.
fs::path make_temp_root() {
  std::string pattern = (fs::temp_directory_path() / "libc_test.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder");
  }
  return pattern;
}

// A card over a fresh folder, bound beneath the library. Streams opened through open()
// are closed at the end of the test whatever happens in it.
class LibcStreams : public ::testing::Test {
 protected:
  // The knobs and the bound card are globals that outlive a test, so each one is put back here. A
  // new knob needs its reset here as well, or one test's fault carries over into the next.
  LibcStreams() : root_(make_temp_root()), card_(pathrotator::sim::host_folder(root_)) {
    bound_card = &card_;
    open_calls = 0;
    write_limit = UINT32_MAX;
    close_fails = false;
    seeks_fail = false;
    libc_probe_bind(&kCardIo);
  }

  // Closing comes first, while bound_card still points to the card, because fclose may write out a
  // buffer and closes the firmware handle. The folder goes last, after the files in it are closed.
  ~LibcStreams() override {
    for (libc_stream* stream : open_) {
      libc_probe_fclose(stream);
    }
    card_.before_operation = nullptr;
    bound_card = nullptr;
    fs::remove_all(root_);
  }

  // Records only streams that were really opened, so the destructor never passes it a null from a
  // refused open.
  libc_stream* open(const char* path, const char* mode) {
    libc_stream* stream = libc_probe_fopen(path, mode);
    if (stream != nullptr) {
      open_.push_back(stream);
    }
    return stream;
  }

  // The stream leaves the list before it is closed. Otherwise the destructor would close it again,
  // and since the library hands a released stream out once more, that second close could hit a
  // stream opened later.
  int close(libc_stream* stream) {
    std::erase(open_, stream);
    return libc_probe_fclose(stream);
  }

  // Writes a file on the card, under its host name relative to the card's root.
  void put(const std::string& name, const std::string& bytes) {
    // Makes missing parent folders, replaces a file that exists, and closes the host stream at the
    // end of the statement, so the bytes are in place before the library opens the file.
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }

  // Reads the host's file directly, so it shows what has reached the card and not what still waits
  // in a stream's buffer. A missing file also gives an empty string; tests that care about the
  // difference ask fs::exists.
  std::string contents(const std::string& name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The pieces that fgets gives with a buffer of `size`, until it gives NULL. Checks that
  // each piece ends with the NUL and that nothing is written past the buffer.
  static std::vector<std::string> pieces(libc_stream* stream, int size) {
    // The filler marks what fgets left alone. Scanning back over it finds the NUL that ends the
    // piece even when the piece holds NUL bytes itself, where strlen would stop too early.
    constexpr char kUntouched = '\x7f';
    std::vector<std::string> result;
    // The extra byte past `size` is the guard: fgets is told of `size` bytes only, so the filler
    // there must survive.
    std::vector<char> buffer(size + 1);
    for (;;) {
      std::fill(buffer.begin(), buffer.end(), kUntouched);
      char* got = libc_probe_fgets(buffer.data(), size, stream);
      EXPECT_EQ(buffer[size], kUntouched);
      if (got == nullptr) {
        return result;
      }
      EXPECT_EQ(got, buffer.data());
      // For the line a, NUL, b, LF and a size of 500, the scan starts at 501 and stops at 5: four
      // bytes of data and the closing NUL at index 4. The piece is then the first four bytes.
      size_t end = buffer.size();
      while (end > 0 && buffer[end - 1] == kUntouched) {
        end--;
      }
      EXPECT_GT(end, 0u);
      EXPECT_EQ(buffer[end - 1], '\0');
      result.emplace_back(buffer.data(), end - 1);
    }
  }

  // root_ must stay declared before card_: members are initialised in the order of declaration,
  // and the card is built over root_.
  fs::path root_;
  Card card_;
  // Streams that open() handed out and close() has not taken back.
  std::vector<libc_stream*> open_;
};

// The b may stand before or after the + and changes no flag. The creation mode is 0777 for reading
// modes too.
TEST_F(LibcStreams, ModesGiveTheFirmwareOpenFlags) {
  const struct {
    const char* mode;
    int flags;
  } cases[] = {
      {"r", kOpenRead},
      {"rb", kOpenRead},
      {"r+", kOpenBoth},
      {"rb+", kOpenBoth},
      {"r+b", kOpenBoth},
      {"w", kOpenWrite | kOpenCreate | kOpenTruncate},
      {"wb", kOpenWrite | kOpenCreate | kOpenTruncate},
      {"w+", kOpenBoth | kOpenCreate | kOpenTruncate},
      {"a", kOpenWrite | kOpenCreate | kOpenAppend},
      {"ab", kOpenWrite | kOpenCreate | kOpenAppend},
      {"a+", kOpenBoth | kOpenCreate | kOpenAppend},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Written anew for each mode, since the w modes of earlier rounds empty the file and a reading
    // mode needs it to exist.
    put("file.txt", "x");
    libc_stream* stream = open("ms0:/file.txt", c.mode);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(last_open_flags, c.flags);
    EXPECT_EQ(last_open_mode, 0777);
    EXPECT_EQ(close(stream), 0);
  }
}

// Anything but r, w or a with an optional b and + is refused, even spellings that other C
// libraries know, such as rt and wx. A null path or mode is refused the same way, and the count of
// zero shows that none of these got as far as the firmware.
TEST_F(LibcStreams, OtherModesAreRefusedWithoutOpening) {
  put("file.txt", "x");
  for (const char* mode : {"", "x", "R", "rw", "ra", "rt", "r+x", "+r", "wx"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(open("ms0:/file.txt", mode), nullptr);
  }
  EXPECT_EQ(open(nullptr, "r"), nullptr);
  EXPECT_EQ(open("ms0:/file.txt", nullptr), nullptr);
  EXPECT_EQ(open_calls, 0);
}

// The failing opens would give null whether or not they kept their stream. The leak would show in
// the second loop, where every stream must still be free.
TEST_F(LibcStreams, FailedOpenTakesNoStream) {
  for (int i = 0; i < kFopenMax + 1; i++) {
    EXPECT_EQ(open("ms0:/missing.txt", "r"), nullptr);
  }
  put("file.txt", "x");
  for (int i = 0; i < kFopenMax; i++) {
    EXPECT_NE(open("ms0:/file.txt", "r"), nullptr);
  }
}

TEST_F(LibcStreams, AtMostFopenMaxStreamsAndAClosedOneIsReused) {
  std::vector<libc_stream*> streams;
  for (int i = 0; i < kFopenMax; i++) {
    std::string path = "ms0:/file" + std::to_string(i) + ".txt";
    streams.push_back(open(path.c_str(), "w"));
    ASSERT_NE(streams.back(), nullptr);
  }
  EXPECT_EQ(open("ms0:/one_more.txt", "w"), nullptr);
  // The refusal comes before the firmware is asked: two opens were counted, two files are open and
  // the third was not created, although mode w would have created it.
  EXPECT_EQ(open_calls, kFopenMax);
  EXPECT_EQ(card_.open_files(), kFopenMax);
  EXPECT_FALSE(fs::exists(root_ / "one_more.txt"));

  EXPECT_EQ(close(streams[0]), 0);
  EXPECT_EQ(card_.open_files(), kFopenMax - 1);
  // With one stream free, the next open must take that one, so its pointer equals the one just
  // closed.
  EXPECT_EQ(open("ms0:/one_more.txt", "w"), streams[0]);
}

TEST_F(LibcStreams, ClosedAndNullStreamsAreRefused) {
  put("file.txt", "line\n");
  libc_stream* stream = open("ms0:/file.txt", "r+");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(close(stream), 0);
  EXPECT_EQ(card_.open_files(), 0);

  char line[kLineSize];
  // Calls the probe directly and not the fixture's close(). The closed stream and the null one
  // must give the same results from each call, and the file must not gain the x.
  for (libc_stream* gone : {stream, static_cast<libc_stream*>(nullptr)}) {
    EXPECT_EQ(libc_probe_fclose(gone), kEof);
    EXPECT_EQ(libc_probe_fgets(line, kLineSize, gone), nullptr);
    EXPECT_EQ(libc_probe_fputc('x', gone), kEof);
    EXPECT_EQ(libc_probe_fputs("x", gone), kEof);
    EXPECT_EQ(libc_probe_fseek(gone, 0, kSeekEnd), -1);
    EXPECT_EQ(libc_probe_ftell(gone), -1);
  }
  EXPECT_EQ(contents("file.txt"), "line\n");
}

// One file and the pieces fgets must cut it into, without the final null. The name becomes part of
// the test's name, so it may hold only letters, digits and underscores.
struct FgetsCase {
  const char* name;
  std::string file;
  std::vector<std::string> pieces;
};

// GoogleTest finds this by the argument's type, so it must stay in the type's namespace. It keeps
// whole files of test bytes out of the messages.
void PrintTo(const FgetsCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to a fixture that is already a Test; TestWithParam would
// bring in a second Test base.
class FgetsPieces : public LibcStreams, public ::testing::WithParamInterface<FgetsCase> {};

TEST_P(FgetsPieces, OfTheModulesLineSize) {
  put("list.txt", GetParam().file);
  libc_stream* stream = open("ms0:/list.txt", "r");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(pieces(stream, kLineSize), GetParam().pieces);
  // The last null must come from the end of the file. A failed read also gives null, and only
  // these two flags tell them apart.
  EXPECT_TRUE(libc_probe_feof(stream));
  EXPECT_FALSE(libc_probe_ferror(stream));
}

// Lines of 26 bytes for one-digit numbers and 28 for two-digit ones, 2,780 bytes in all, so that
// lines straddle the ends of the 128-byte buffer at varying places.
std::string many_lines() {
  std::string file;
  for (int i = 0; i < 100; i++) {
    file += "ms0:/game" + std::to_string(i) + ";ms0:/game" + std::to_string(i) + "_off\n";
  }
  return file;
}

// Works out the expected lines without fgets: each keeps its LF, and a rest without one is the
// last line. It does not cut long lines, so it suits only files whose lines fit in one piece.
std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < file.size();) {
    size_t end = file.find('\n', start);
    end = end == std::string::npos ? file.size() : end + 1;
    lines.push_back(file.substr(start, end - start));
    start = end;
  }
  return lines;
}

// A buffer of 500 leaves 499 bytes for data, as the NUL takes one. So 498 bytes and their LF fit
// in one piece, 499 bytes push the LF into the next, and 1,200 are cut into 499, 499 and 202.
// Strings with NUL bytes are given their length, since a literal alone would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    LibcStreams, FgetsPieces,
    ::testing::Values(FgetsCase{"LinesKeepTheirLf", "one\ntwo\n", {"one\n", "two\n"}},
                      FgetsCase{"LastLineWithoutLf", "one\nlast", {"one\n", "last"}},
                      FgetsCase{"EmptyFile", "", {}}, FgetsCase{"EmptyLines", "\n\n", {"\n", "\n"}},
                      FgetsCase{"CrIsData", "a\r\nb", {"a\r\n", "b"}},
                      FgetsCase{"NulBytesAreData",
                                std::string("a\0b\n\0\0\n", 7),
                                {std::string("a\0b\n", 4), std::string("\0\0\n", 3)}},
                      FgetsCase{"LfAfter499BytesIsTheNextPiece",
                                std::string(499, 'b') + "\n",
                                {std::string(499, 'b'), "\n"}},
                      FgetsCase{"LfAfter498BytesFitsThePiece",
                                std::string(498, 'b') + "\n",
                                {std::string(498, 'b') + "\n"}},
                      FgetsCase{"LongLineIsCutInto499BytePieces",
                                std::string(1200, 'a') + "\ntail",
                                {std::string(499, 'a'), std::string(499, 'a'),
                                 std::string(202, 'a') + "\n", "tail"}},
                      FgetsCase{"LinesAcrossManyBuffers", many_lines(), lines_of(many_lines())}),
    [](const ::testing::TestParamInfo<FgetsCase>& info) { return info.param.name; });

TEST_F(LibcStreams, FgetsWithTinyBuffers) {
  put("list.txt", "ab\n");
  libc_stream* stream = open("ms0:/list.txt", "r");
  ASSERT_NE(stream, nullptr);
  char line[4] = "xyz";
  // A size of 0 has no room even for the NUL, so it gives null; a size of 1 gives an empty string.
  // Neither may consume a byte, which the pieces a, b and LF afterwards confirm.
  EXPECT_EQ(libc_probe_fgets(line, 0, stream), nullptr);
  EXPECT_EQ(libc_probe_fgets(line, 1, stream), line);
  EXPECT_EQ(line[0], '\0');
  EXPECT_EQ(pieces(stream, 2), (std::vector<std::string>{"a", "b", "\n"}));
}

TEST_F(LibcStreams, FgetsGivesNullWhenAReadFails) {
  const std::string file = "first\n" + std::string(600, 'x') + "\n";
  // Each limit is the number of bytes that can be read before reads fail. At 3 the part of a line
  // already read is dropped, not returned. At 520, six bytes make the first line and 499 the next
  // piece, and the 15 left over are lost to the failure.
  const struct {
    uint64_t limit;
    std::vector<std::string> pieces_before;
  } cases[] = {
      {0, {}},
      {3, {}},
      {6, {"first\n"}},
      {520, {"first\n", std::string(499, 'x')}},
  };
  put("seplugins/pathrotator.txt", file);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    // The limit belongs to a path, so the file opened below must be the one that kSwitchListPath
    // names, or the reads would succeed.
    card_.faults().read_limits[pathrotator::testing::kSwitchListPath] = c.limit;
    libc_stream* stream = open("ms0:/seplugins/pathrotator.txt", "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(pieces(stream, kLineSize), c.pieces_before);
    EXPECT_TRUE(libc_probe_ferror(stream));
    EXPECT_FALSE(libc_probe_feof(stream));
    EXPECT_EQ(close(stream), 0);
  }
}

TEST_F(LibcStreams, AppendCreatesTheFileAndAddsToItsEnd) {
  // The way the event log writes one message.
  auto log = [this](const char* message) {
    libc_stream* stream = open("ms0:/pathrotator.log", "a");
    ASSERT_NE(stream, nullptr);
    // Mode a already adds at the end; the seek must succeed all the same, on a file that was
    // created a moment ago and is still empty.
    EXPECT_EQ(libc_probe_fseek(stream, 0, kSeekEnd), 0);
    EXPECT_GE(libc_probe_fputs(message, stream), 0);
    EXPECT_EQ(libc_probe_fputc('\n', stream), '\n');
    EXPECT_EQ(close(stream), 0);
  };
  log("one");
  EXPECT_EQ(contents("pathrotator.log"), "one\n");
  // A percent sign and a backslash must come through as they are, since fputs formats nothing. The
  // empty message that follows adds a bare LF.
  log("100% \\ ;");
  log("");
  EXPECT_EQ(contents("pathrotator.log"), "one\n100% \\ ;\n\n");
  EXPECT_EQ(card_.open_files(), 0);
}

TEST_F(LibcStreams, SeekMovesPastWhatWasReadAhead) {
  put("file.txt", "hello\nworld\n");
  libc_stream* stream = open("ms0:/file.txt", "r");
  ASSERT_NE(stream, nullptr);
  char line[kLineSize];
  ASSERT_STREQ(libc_probe_fgets(line, kLineSize, stream), "hello\n");
  // The position is that of the reader, six bytes in, however far the library has read ahead. A
  // relative seek counts from there as well: 6 + 1 = 7, the o of world.
  EXPECT_EQ(libc_probe_ftell(stream), 6);
  EXPECT_EQ(libc_probe_fseek(stream, 1, kSeekCur), 0);
  EXPECT_STREQ(libc_probe_fgets(line, kLineSize, stream), "orld\n");
  // The file has 12 bytes, so six back from the end is offset 6, the start of the second line.
  EXPECT_EQ(libc_probe_fseek(stream, -6, kSeekEnd), 0);
  EXPECT_STREQ(libc_probe_fgets(line, kLineSize, stream), "world\n");

  EXPECT_EQ(libc_probe_fseek(stream, 0, kSeekEnd), 0);
  EXPECT_EQ(libc_probe_ftell(stream), 12);
  EXPECT_EQ(libc_probe_fgets(line, kLineSize, stream), nullptr);
  EXPECT_TRUE(libc_probe_feof(stream));

  EXPECT_EQ(libc_probe_fseek(stream, 0, kSeekSet), 0);
  // A successful seek clears the end-of-file flag that the failed fgets set, and reading goes on.
  EXPECT_FALSE(libc_probe_feof(stream));
  EXPECT_STREQ(libc_probe_fgets(line, kLineSize, stream), "hello\n");
  // From the start or the end, what was read ahead plays no part.
  EXPECT_EQ(libc_probe_fseek(stream, 2, kSeekSet), 0);
  EXPECT_STREQ(libc_probe_fgets(line, kLineSize, stream), "llo\n");
  EXPECT_EQ(libc_probe_fseek(stream, -3, kSeekEnd), 0);
  EXPECT_STREQ(libc_probe_fgets(line, kLineSize, stream), "ld\n");

  // A whence that is none of the three, and a target before the start of the file, are both
  // refused.
  EXPECT_EQ(libc_probe_fseek(stream, 0, 7), -1);
  EXPECT_EQ(libc_probe_fseek(stream, -1, kSeekSet), -1);
}

TEST_F(LibcStreams, WritesWaitInTheBufferUntilFlushOrClose) {
  libc_stream* stream = open("ms0:/out.txt", "w");
  ASSERT_NE(stream, nullptr);
  EXPECT_GE(libc_probe_fputs("abc", stream), 0);
  EXPECT_EQ(contents("out.txt"), "");
  EXPECT_EQ(libc_probe_fflush(stream), 0);
  EXPECT_EQ(contents("out.txt"), "abc");
  EXPECT_EQ(libc_probe_fputc('d', stream), 'd');
  // The position takes in bytes not yet written out: three on the card and one in the buffer.
  EXPECT_EQ(libc_probe_ftell(stream), 4);
  EXPECT_EQ(close(stream), 0);
  EXPECT_EQ(contents("out.txt"), "abcd");
}

// None of the runs of 700, 600 and 1,400 bytes is a multiple of the 128-byte buffer, so they begin
// and end inside it. The first holds each byte value, NUL included; the one for fputs holds
// letters only, because fputs stops at a NUL.
TEST_F(LibcStreams, WritesAcrossTheBufferSizeKeepEveryByte) {
  std::string items;
  for (int i = 0; i < 700; i++) {
    items += static_cast<char>(i % 256);
  }
  std::string bytes;
  for (int i = 0; i < 600; i++) {
    bytes += static_cast<char>(0x80 + i % 128);
  }
  std::string text;
  for (int i = 0; i < 1400; i++) {
    text += static_cast<char>('a' + i % 26);
  }

  libc_stream* stream = open("ms0:/out.bin", "w");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(libc_probe_fwrite(items.data(), 7, 100, stream), 100u);
  for (char c : bytes) {
    // The result must be the byte as an unsigned value. Returned as a signed char, 0xff would be
    // -1 and look like kEof.
    ASSERT_EQ(libc_probe_fputc(c, stream), static_cast<unsigned char>(c));
  }
  EXPECT_GE(libc_probe_fputs(text.c_str(), stream), 0);
  EXPECT_EQ(libc_probe_fwrite("!", 1, 1, stream), 1u);
  const std::string all = items + bytes + text + "!";
  EXPECT_EQ(libc_probe_ftell(stream), static_cast<long>(all.size()));
  EXPECT_EQ(close(stream), 0);
  EXPECT_EQ(contents("out.bin"), all);
}

TEST_F(LibcStreams, FreadCountsWholeItems) {
  std::string file;
  for (int i = 0; i < 1500; i++) {
    file += static_cast<char>(i % 256);
  }
  put("file.bin", file);
  libc_stream* stream = open("ms0:/file.bin", "rb");
  ASSERT_NE(stream, nullptr);
  std::string got(1500, '\0');
  EXPECT_EQ(libc_probe_fread(got.data(), 1, 996, stream), 996u);
  EXPECT_EQ(libc_probe_fread(got.data() + 996, 4, 1, stream), 1u);
  // After 996 + 4 bytes, 500 remain: 71 items of 7 make 497. The last three bytes are not counted
  // but are still stored, which the comparison with the whole file shows, and running short sets
  // the end-of-file flag.
  EXPECT_EQ(libc_probe_fread(got.data() + 1000, 7, 100, stream), 71u);
  EXPECT_EQ(got, file);
  EXPECT_TRUE(libc_probe_feof(stream));
  EXPECT_EQ(libc_probe_fread(got.data(), 1, 1, stream), 0u);
}

// No items, items of no bytes, and more bytes than a size_t counts: nothing moves.
TEST_F(LibcStreams, FreadAndFwriteOfNothingOrOfTooMuchMoveNothing) {
  put("file.txt", "0123456789abcdef0123456789abcdef");
  libc_stream* stream = open("ms0:/file.txt", "r+");
  ASSERT_NE(stream, nullptr);
  char bytes[32] = "................";
  // 16 times this count is 16 more than a size_t holds.
  const size_t too_many = SIZE_MAX / 16 + 2;
  EXPECT_EQ(libc_probe_fread(bytes, 0, 4, stream), 0u);
  EXPECT_EQ(libc_probe_fread(bytes, 4, 0, stream), 0u);
  // The product wraps round to 16. Multiplied without a check it would look like a small valid
  // request, overwrite the 16 dots and move the position to 16.
  EXPECT_EQ(libc_probe_fread(bytes, 16, too_many, stream), 0u);
  EXPECT_EQ(std::string(bytes), "................");
  EXPECT_EQ(libc_probe_ftell(stream), 0);
  EXPECT_EQ(libc_probe_fwrite(bytes, 0, 4, stream), 0u);
  EXPECT_EQ(libc_probe_fwrite(bytes, 4, 0, stream), 0u);
  EXPECT_EQ(libc_probe_fwrite(bytes, 16, too_many, stream), 0u);
  EXPECT_EQ(close(stream), 0);
  EXPECT_EQ(contents("file.txt"), "0123456789abcdef0123456789abcdef");
}

// Standard C asks for a seek or a flush between reading and writing on one stream. This library
// must do without: after the read of six bytes the W lands on offset 6, and the next read goes on
// at 7.
TEST_F(LibcStreams, UpdateModeSwitchesBetweenReadingAndWriting) {
  put("file.txt", "hello\nworld\n");
  libc_stream* stream = open("ms0:/file.txt", "r+");
  ASSERT_NE(stream, nullptr);
  char line[kLineSize];
  ASSERT_STREQ(libc_probe_fgets(line, kLineSize, stream), "hello\n");
  EXPECT_EQ(libc_probe_fputc('W', stream), 'W');
  EXPECT_STREQ(libc_probe_fgets(line, kLineSize, stream), "orld\n");
  EXPECT_EQ(libc_probe_fseek(stream, 0, kSeekSet), 0);
  EXPECT_GE(libc_probe_fputs("HE", stream), 0);
  // The two bytes written at the start may still be in the buffer when this read begins, so the
  // library has to write them out first and then read from offset 2.
  EXPECT_STREQ(libc_probe_fgets(line, kLineSize, stream), "llo\n");
  EXPECT_EQ(close(stream), 0);
  EXPECT_EQ(contents("file.txt"), "HEllo\nWorld\n");

  // One byte read ahead and not handed out: the write still lands where the reader
  // stopped.
  put("one.txt", "ab\nc");
  stream = open("ms0:/one.txt", "r+");
  ASSERT_NE(stream, nullptr);
  ASSERT_STREQ(libc_probe_fgets(line, kLineSize, stream), "ab\n");
  EXPECT_EQ(libc_probe_fputc('X', stream), 'X');
  EXPECT_EQ(close(stream), 0);
  EXPECT_EQ(contents("one.txt"), "ab\nX");
}

// The call in the wrong direction fails and sets the stream's error flag, but leaves the file
// alone. The flag by itself does not make the close fail: the reader has nothing to write out and
// closes with 0.
TEST_F(LibcStreams, StreamsRefuseTheDirectionTheyWereNotOpenedFor) {
  put("file.txt", "data\n");
  libc_stream* reader = open("ms0:/file.txt", "r");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(libc_probe_fputc('x', reader), kEof);
  EXPECT_EQ(libc_probe_fputs("x", reader), kEof);
  EXPECT_EQ(libc_probe_fwrite("x", 1, 1, reader), 0u);
  EXPECT_TRUE(libc_probe_ferror(reader));
  EXPECT_EQ(close(reader), 0);
  EXPECT_EQ(contents("file.txt"), "data\n");

  libc_stream* writer = open("ms0:/file.txt", "a");
  ASSERT_NE(writer, nullptr);
  char line[kLineSize];
  EXPECT_EQ(libc_probe_fgets(line, kLineSize, writer), nullptr);
  EXPECT_EQ(libc_probe_fread(line, 1, 1, writer), 0u);
  EXPECT_TRUE(libc_probe_ferror(writer));
}

TEST_F(LibcStreams, FailedWritesAreReportedAndCloseStillReleasesTheStream) {
  // Refuses writes and lets the rest through, so files can still be opened and closed. It stays in
  // force to the end of the test.
  card_.before_operation = [](const CardOperation& op) {
    return op.kind != CardOperation::Kind::kWrite;
  };
  libc_stream* flushed = open("ms0:/a.txt", "w");
  ASSERT_NE(flushed, nullptr);
  // Three bytes only go into the buffer, so fputs succeeds and the failure surfaces at the flush.
  // On the second stream it is the close that flushes and reports it.
  EXPECT_GE(libc_probe_fputs("abc", flushed), 0);
  EXPECT_EQ(libc_probe_fflush(flushed), kEof);
  EXPECT_TRUE(libc_probe_ferror(flushed));

  libc_stream* closed = open("ms0:/b.txt", "w");
  ASSERT_NE(closed, nullptr);
  EXPECT_GE(libc_probe_fputs("abc", closed), 0);
  EXPECT_EQ(close(closed), kEof);
  // Writes are still refused, so a result of 0 means that nothing was left to write: the bytes of
  // the failed flush are given up and not tried again.
  EXPECT_EQ(close(flushed), 0);
  EXPECT_EQ(card_.open_files(), 0);

  // Both streams must be free again after their failures, or one of these opens would be refused.
  for (int i = 0; i < kFopenMax; i++) {
    EXPECT_NE(open("ms0:/a.txt", "r"), nullptr);
  }
}

// A full buffer that cannot be written out takes no more bytes: the byte or the items that
// would need the room are refused, and what went into the buffer before is counted.
TEST_F(LibcStreams, AFullBufferThatCannotBeWrittenOutTakesNoMore) {
  // Must equal the library's own buffer size. The expected counts below follow from it: 128 single
  // bytes, 118 after the first 10, and 2 items of 48.
  constexpr int kBufferSize = 128;
  card_.before_operation = [](const CardOperation& op) {
    return op.kind != CardOperation::Kind::kWrite;
  };
  libc_stream* by_byte = open("ms0:/a.txt", "w");
  ASSERT_NE(by_byte, nullptr);
  for (int i = 0; i < kBufferSize; i++) {
    ASSERT_EQ(libc_probe_fputc('a', by_byte), 'a') << "byte " << i;
  }
  // Filling the buffer to its last byte does not write it out; that waits for the next byte, the
  // 129th, which is the one refused.
  EXPECT_FALSE(libc_probe_ferror(by_byte));
  EXPECT_EQ(libc_probe_fputc('b', by_byte), kEof);
  EXPECT_TRUE(libc_probe_ferror(by_byte));
  // The result is ignored because the refused bytes are the point here. The close itself is
  // needed, since the test opens three files and only two streams exist.
  close(by_byte);

  const std::string bytes(300, 'w');
  libc_stream* by_items = open("ms0:/b.txt", "w");
  ASSERT_NE(by_items, nullptr);
  EXPECT_EQ(libc_probe_fwrite(bytes.data(), 1, 10, by_items), 10u);
  EXPECT_EQ(libc_probe_fwrite(bytes.data(), 1, bytes.size(), by_items), 118u);
  EXPECT_TRUE(libc_probe_ferror(by_items));
  close(by_items);

  libc_stream* by_blocks = open("ms0:/c.txt", "w");
  ASSERT_NE(by_blocks, nullptr);
  // Two items take 96 bytes. The 32 left hold part of the third, which does not count, as the
  // result is in whole items.
  EXPECT_EQ(libc_probe_fwrite(bytes.data(), 48, 6, by_blocks), 2u);
  EXPECT_EQ(contents("a.txt") + contents("b.txt") + contents("c.txt"), "");
}

// A firmware write may take fewer bytes than asked: the rest follow in further writes.
TEST_F(LibcStreams, PartWritesAreFollowedByTheRest) {
  // The pattern repeats every 90 characters, so a piece of three that is skipped or sent twice
  // shows up in the comparison.
  std::string bytes;
  for (int i = 0; i < 200; i++) {
    bytes += static_cast<char>('!' + i % 90);
  }
  // A full buffer of 128 bytes then needs 43 writes, 42 of three bytes and one of two, each
  // starting where the last one stopped.
  write_limit = 3;
  libc_stream* stream = open("ms0:/file.txt", "w");
  ASSERT_NE(stream, nullptr);
  EXPECT_GE(libc_probe_fputs(bytes.c_str(), stream), 0);
  EXPECT_EQ(close(stream), 0);
  EXPECT_EQ(contents("file.txt"), bytes);
}

// A write that takes nothing fails the flush instead of being retried for ever.
TEST_F(LibcStreams, AWriteThatTakesNothingFailsTheFlush) {
  write_limit = 0;
  libc_stream* stream = open("ms0:/file.txt", "w");
  ASSERT_NE(stream, nullptr);
  EXPECT_GE(libc_probe_fputs("abc", stream), 0);
  EXPECT_EQ(libc_probe_fflush(stream), kEof);
  EXPECT_TRUE(libc_probe_ferror(stream));
}

TEST_F(LibcStreams, AFailedCloseIsReportedAndReleasesTheStream) {
  close_fails = true;
  // One round more than there are streams: if a failed close kept its stream, the last open would
  // give null.
  for (int i = 0; i < kFopenMax + 1; i++) {
    libc_stream* stream = open("ms0:/file.txt", "w");
    ASSERT_NE(stream, nullptr) << "stream " << i;
    EXPECT_EQ(close(stream), kEof);
  }
  EXPECT_EQ(card_.open_files(), 0);
}

TEST_F(LibcStreams, AFailedSeekFailsFseekAndFtell) {
  put("file.txt", "data\n");
  libc_stream* stream = open("ms0:/file.txt", "r");
  ASSERT_NE(stream, nullptr);
  seeks_fail = true;
  // Even asking for the position fails, because the library gets it from a firmware seek. The
  // fault is set after the open so that only these two calls meet it.
  EXPECT_EQ(libc_probe_ftell(stream), -1);
  EXPECT_EQ(libc_probe_fseek(stream, 0, kSeekSet), -1);
}

// fflush(NULL) writes out every stream, and fails when any of them fails.
TEST_F(LibcStreams, FlushingNullWritesOutEveryStream) {
  libc_stream* first = open("ms0:/a.txt", "w");
  libc_stream* second = open("ms0:/b.txt", "w");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_GE(libc_probe_fputs("one", first), 0);
  EXPECT_GE(libc_probe_fputs("two", second), 0);
  EXPECT_EQ(libc_probe_fflush(nullptr), 0);
  EXPECT_EQ(contents("a.txt") + "|" + contents("b.txt"), "one|two");

  // Refuses writes to the second file only. The first stream must still be written out, and the
  // error flag must be set on the stream that failed and not on the other.
  card_.before_operation = [](const CardOperation& op) {
    return op.kind != CardOperation::Kind::kWrite || op.path != "ms0:/b.txt";
  };
  EXPECT_GE(libc_probe_fputs("1", first), 0);
  EXPECT_GE(libc_probe_fputs("2", second), 0);
  EXPECT_EQ(libc_probe_fflush(nullptr), kEof);
  EXPECT_EQ(contents("a.txt") + "|" + contents("b.txt"), "one1|two");
  EXPECT_FALSE(libc_probe_ferror(first));
  EXPECT_TRUE(libc_probe_ferror(second));
}

TEST_F(LibcStreams, RenameGivesZeroOrMinusOne) {
  for (const char* folder : {"game", "taken", "other"}) {
    fs::create_directory(root_ / folder);
  }
  // The cases run in order and build on each other: the first moves game away, so the second finds
  // nothing to rename, and the last moves it back. Renaming other to taken fails because the
  // target exists.
  const struct {
    const char* from;
    const char* to;
    int result;
  } cases[] = {
      {"ms0:/game", "ms0:/game_off", 0},     {"ms0:/game", "ms0:/game_back", -1},
      {"ms0:/missing", "ms0:/anything", -1}, {"ms0:/other", "ms0:/taken", -1},
      {"ms0:/game_off", "ms0:/game", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(libc_probe_rename(c.from, c.to), c.result);
  }
  EXPECT_TRUE(fs::is_directory(root_ / "game"));
  EXPECT_TRUE(fs::is_directory(root_ / "other"));

  // The folder exists again and its target does not, so only the injected fault can make this
  // rename fail. The folder must then keep its old name.
  card_.faults().fail_next_rename = true;
  EXPECT_EQ(libc_probe_rename("ms0:/game", "ms0:/game_off"), -1);
  EXPECT_TRUE(fs::is_directory(root_ / "game"));
}

// One snprintf call, made with whatever buffer and size the test gives.
struct FormatCase {
  // The arguments as they stand in the source, used to name the case in a failure.
  const char* call;
  // Holds the whole call but for its buffer and size, so that one case can be repeated with each
  // size.
  std::function<int(char*, size_t)> format;
  std::string expected;
};

// clang-format off
#define FORMAT_CASE(expected, ...)                                                   \
  FormatCase{#__VA_ARGS__,                                                           \
             [](char* buf, size_t size) {                                            \
               return libc_probe_snprintf(buf, size, __VA_ARGS__);                   \
             },                                                                      \
             expected}
// clang-format on

const std::string long_text(600, 'p');
// 499 characters, the longest string that a line buffer of 500 holds. It has namespace scope
// because the functions made by FORMAT_CASE capture nothing and could not use a local variable.
const std::string parked_path = "ms0:/" + std::string(494, 'q');

TEST(LibcFormat, EveryBufferSizeGetsThePrefixAndTheFullLength) {
  const FormatCase cases[] = {
      FORMAT_CASE("plain", "plain"),
      FORMAT_CASE("abc", "%s", "abc"),
      FORMAT_CASE(long_text, "%s", long_text.c_str()),
      FORMAT_CASE("Switched to: " + parked_path, "Switched to: %s", parked_path.c_str()),
      FORMAT_CASE("(null)", "%s", static_cast<const char*>(nullptr)),
      // The module formats only %s: any other '%' is written as it stands, flags, widths
      // and letters with it.
      FORMAT_CASE("%.2s|ab", "%.2s|%s", "ab"),
      FORMAT_CASE("%6s|", "%6s|"),
      FORMAT_CASE("%d %x %c %p", "%d %x %c %p"),
      FORMAT_CASE("a%b", "a%b"),
      FORMAT_CASE("100%", "100%%"),
      FORMAT_CASE("%q", "%q"),
      FORMAT_CASE("50%", "50%"),
  };
  constexpr char kUntouched = '#';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const int length = static_cast<int>(c.expected.size());
    // With no buffer and a size of 0 the call only measures, and still gives the full length.
    EXPECT_EQ(c.format(nullptr, 0), length);
    // Runs past the length by two, to take in the size that cuts one character, the size that fits
    // exactly with its NUL, and one with room to spare.
    for (size_t size = 0; size <= c.expected.size() + 2; size++) {
      std::string buffer(size + 2, kUntouched);
      ASSERT_EQ(c.format(buffer.data(), size), length) << "size " << size;
      if (size > 0) {
        // For abc, a size of 3 keeps ab and a size of 4 keeps it all. The test for a size above 0
        // keeps size - 1 from wrapping round.
        const size_t kept = std::min(size - 1, c.expected.size());
        ASSERT_EQ(buffer.substr(0, kept), c.expected.substr(0, kept)) << "size " << size;
        ASSERT_EQ(buffer[kept], '\0') << "size " << size;
      }
      // The two bytes after the stated size must stay as they were. At size 0 that means that not
      // even a NUL is written.
      ASSERT_EQ(buffer.substr(size), std::string(2, kUntouched)) << "size " << size;
    }
  }
}

TEST(LibcMemory, MemmoveCopiesOverlapsInBothDirections) {
  char forward[] = "abcdefgh";
  // The target lies after the source, so the copy has to start from the end. Byte by byte from the
  // front it would read what it had just written and give abababah.
  EXPECT_EQ(libc_probe_memmove(forward + 2, forward, 5), forward + 2);
  EXPECT_STREQ(forward, "ababcdeh");
  char backward[] = "abcdefgh";
  // Here the target lies before the source, and a copy from the end would spoil it in the same
  // way.
  libc_probe_memmove(backward, backward + 2, 5);
  EXPECT_STREQ(backward, "cdefgfgh");
  char apart[9] = "";
  EXPECT_EQ(libc_probe_memcpy(apart, "abcdefgh", 9), apart);
  EXPECT_STREQ(apart, "abcdefgh");
}

TEST(LibcMemory, ComparisonsTakeBytesAsUnsigned) {
  // Where char is signed, 0x80 is -128 and would sort below 1; as an unsigned byte it is 128 and
  // sorts above.
  EXPECT_GT(libc_probe_memcmp("a\x80", "a\x01", 2), 0);
  EXPECT_LT(libc_probe_memcmp("a\x01", "a\x80", 2), 0);
  EXPECT_LT(libc_probe_memcmp("ab", "bb", 2), 0);
  EXPECT_EQ(libc_probe_memcmp("abX", "abY", 2), 0);
  EXPECT_GT(libc_probe_strcmp("a\x80", "a\x01"), 0);
  EXPECT_LT(libc_probe_strcmp("abc", "abd"), 0);
  EXPECT_LT(libc_probe_strcmp("ab", "abc"), 0);
  EXPECT_EQ(libc_probe_strcmp("", ""), 0);
  EXPECT_EQ(libc_probe_strcmp("abc", "abc"), 0);
  EXPECT_GT(libc_probe_strcmp("abd", "abc"), 0);
  EXPECT_EQ(libc_probe_strncmp("abcX", "abcY", 3), 0);
  EXPECT_LT(libc_probe_strncmp("ab", "abc", 5), 0);
  // The comparison ends at the NUL that both strings share, so the x and y behind it are not
  // looked at, though the count of 4 takes them in.
  EXPECT_EQ(libc_probe_strncmp("ab\0x", "ab\0y", 4), 0);
  EXPECT_EQ(libc_probe_strncmp("a", "b", 0), 0);
  EXPECT_LT(libc_probe_strncmp("a", "b", 1), 0);
  EXPECT_GT(libc_probe_strncmp("xb", "xa", 2), 0);
}

TEST(LibcMemory, SearchesFindTheFirstMatchWithinTheirRange) {
  const char text[] = "a;b;c";
  EXPECT_EQ(libc_probe_memchr(text, ';', 5), text + 1);
  EXPECT_EQ(libc_probe_memchr(text, ';', 1), nullptr);
  // The value is cut to its low byte before the search, so 0x100 more makes no difference.
  EXPECT_EQ(libc_probe_memchr(text, 0x100 + ';', 5), text + 1);
  EXPECT_EQ(libc_probe_strchr(text, ';'), text + 1);
  // The closing NUL counts as part of the string for strchr, so looking for it gives the end, at
  // index 5.
  EXPECT_EQ(libc_probe_strchr(text, '\0'), text + 5);
  EXPECT_EQ(libc_probe_strchr(text, 'z'), nullptr);
  EXPECT_EQ(libc_probe_strlen(text), 5u);
  EXPECT_EQ(libc_probe_strlen(""), 0u);
}

TEST(LibcMemory, CopiesAndFillsWriteExactlyTheirBytes) {
  char buffer[8];
  // Only the low byte of the value is used: 0x1ff fills with 0xff. This filler also serves the
  // strncpy checks at the end, so the buffer must not be reset in between.
  EXPECT_EQ(libc_probe_memset(buffer, 0x1ff, sizeof buffer), buffer);
  EXPECT_EQ(std::string(buffer, 8), std::string(8, '\xff'));
  libc_probe_memset(buffer, 'x', 0);
  EXPECT_EQ(buffer[0], '\xff');

  // Every length up to two words from each alignment: the bytes before a word boundary,
  // the whole words, and the bytes after them.
  for (size_t offset = 0; offset < 4; offset++) {
    for (size_t length = 0; length <= 9; length++) {
      SCOPED_TRACE("offset " + std::to_string(offset) + ", length " + std::to_string(length));
      // The alignment makes `offset` the true distance from a word boundary. The longest case ends
      // at 3 + 9 = 12, which leaves four dots to show a write past the end.
      alignas(4) char area[16];
      std::fill(std::begin(area), std::end(area), '.');
      libc_probe_memset(area + offset, 'x', length);
      EXPECT_EQ(std::string(area, 16), std::string(offset, '.') + std::string(length, 'x') +
                                           std::string(16 - offset - length, '.'));
    }
  }

  // A short source is padded with NULs up to the count: two letters, four NULs, and the last two
  // bytes still 0xff.
  EXPECT_EQ(libc_probe_strncpy(buffer, "ab", 6), buffer);
  EXPECT_EQ(std::string(buffer, 8), std::string("ab\0\0\0\0\xff\xff", 8));
  // A source longer than the count gets no NUL of its own. The one at index 3 is left from the
  // call before.
  libc_probe_strncpy(buffer, "abcdefgh", 3);
  EXPECT_EQ(std::string(buffer, 8), std::string("abc\0\0\0\xff\xff", 8));
  EXPECT_EQ(libc_probe_strcpy(buffer, "xyz"), buffer);
  EXPECT_EQ(std::string(buffer, 8), std::string("xyz\0\0\0\xff\xff", 8));
}

}  // namespace
