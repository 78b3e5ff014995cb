#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "elf_image.h"
#include "fixtures.h"
#include "imports.h"

namespace {

std::string hex_digest(std::string_view message) {
  std::string text;
  for (uint8_t byte : prx::sha1(message)) {
    // Two hex digits and the terminating NUL; %02x keeps the leading zero, so a byte 0x0A gives
    // "0a".
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    text += two;
  }
  return text;
}

// SHA-1 adds a 0x80 byte and an 8-byte length to the message: 56 + 1 + 8 = 65, one more than a
// 64-byte block holds. The empty message is all padding.
TEST(Sha1, MatchesKnownDigests) {
  EXPECT_EQ(hex_digest(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(hex_digest("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // 56 bytes: the length no longer fits in the first block.
  EXPECT_EQ(hex_digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

struct NidCase {
  const char* function;
  uint32_t nid;
};

void PrintTo(const NidCase& c, std::ostream* out) { *out << c.function; }

class Nid : public testing::TestWithParam<NidCase> {};

TEST_P(Nid, IsTheFirstWordOfTheNamesSha1) {
  EXPECT_EQ(prx::nid_of(GetParam().function), GetParam().nid) << GetParam().function;
}

INSTANTIATE_TEST_SUITE_P(FirmwareFunctions, Nid,
                         testing::Values(NidCase{"sceIoDopen", 0xB29DDF9C},
                                         NidCase{"sceIoGetstat", 0xACE946E8},
                                         NidCase{"sceKernelCreateThread", 0x446D8DE6},
                                         NidCase{"sceDisplayGetFrameBuf", 0xEEDA2E54}),
                         [](const auto& info) { return test_name(info.param.function); });

// An unindented name opens a library and an indented one, by spaces or a tab, is a function of it.
// The text mixes \n and \r\n ends, a blank line and a trailing comment, none of which may end up
// in a name.
TEST(ImportList, ReadsLibrariesWithTheirFunctionsInOrder) {
  auto libraries = prx::parse_import_list(
      "# comment\nsceCtrl\n  sceCtrlPeekBufferPositive  # trailing\n\nsceDisplay\r\n"
      "\tsceDisplayWaitVblankStart\r\n\tsceDisplayGetMode\n");
  ASSERT_EQ(libraries.size(), 2u);
  EXPECT_EQ(libraries[0].name, "sceCtrl");
  EXPECT_EQ(libraries[0].functions, std::vector<std::string>{"sceCtrlPeekBufferPositive"});
  EXPECT_EQ(libraries[1].name, "sceDisplay");
  EXPECT_EQ(libraries[1].functions,
            (std::vector<std::string>{"sceDisplayWaitVblankStart", "sceDisplayGetMode"}));
}

struct BadList {
  const char* text;
  const char* fault;
};

void PrintTo(const BadList& c, std::ostream* out) { *out << c.fault; }

class ImportListFault : public testing::TestWithParam<BadList> {};

TEST_P(ImportListFault, IsRefusedWithItsCause) {
  try {
    prx::parse_import_list(GetParam().text);
    // Reached when the parser throws nothing; without it an accepted bad list would pass the test.
    FAIL() << "accepted: " << GetParam().text;
  } catch (const prx::Error& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().fault);
  }
}

// The whole message is compared, so a change to the wording or to the line count must be made here
// too. The messages also name the tests and must stay distinct.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportListFault,
    testing::Values(BadList{"  sceIoOpen\n",
                            "import list line 1: function sceIoOpen before any library"},
                    BadList{"sceCtrl\nsceDisplay\n  sceDisplayGetMode\n",
                            "import list: library sceCtrl has no functions"},
                    BadList{"sceCtrl\n  sceCtrlPeekBufferPositive\n  sceCtrlPeekBufferPositive\n",
                            "import list line 3: sceCtrlPeekBufferPositive is given twice"},
                    // Blank lines and comment lines count.
                    BadList{"# the list\n\nsceCtrl\n  # its functions\n  a b\n",
                            "import list line 5: one name per line"}),
    [](const auto& info) { return test_name(info.param.fault); });

}  // namespace
