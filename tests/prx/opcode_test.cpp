#include <gtest/gtest.h>

#include <optional>

#include "fixtures.h"
#include "opcodes.h"
#include "prx_writer.h"

namespace {

struct WordCase {
  uint32_t word;
  bool allowed;
  const char* mnemonic;
};

void PrintTo(const WordCase& c, std::ostream* out) { *out << std::hex << c.word; }

class Decode : public testing::TestWithParam<WordCase> {};

TEST_P(Decode, SortsTheWord) {
  prx::Decoded d = prx::decode_mips2(GetParam().word);
  EXPECT_EQ(d.allowed, GetParam().allowed) << std::hex << GetParam().word << " " << d.mnemonic;
  // The mnemonic is compared for refused words too, where it carries the reason in brackets, as in
  // "clz (SPECIAL2)".
  EXPECT_EQ(d.mnemonic, GetParam().mnemonic);
}

// The zero word is the usual nop, which decodes as sll with register 0 as its target.
INSTANTIATE_TEST_SUITE_P(
    MipsII, Decode,
    testing::Values(WordCase{0x27BDFFF0, true, "addiu"}, WordCase{0x03E00008, true, "jr"},
                    WordCase{0x8FBF000C, true, "lw"}, WordCase{0x00000000, true, "sll"},
                    WordCase{0x00031102, true, "srl"}, WordCase{0xC0820000, true, "ll"},
                    WordCase{0xE0820000, true, "sc"}, WordCase{0x0000000C, true, "syscall"},
                    WordCase{0x0000000D, true, "break"}, WordCase{0x0C000040, true, "jal"},
                    WordCase{0x3C041234, true, "lui"}),
    [](const auto& info) {
      // The index keeps test names distinct if a mnemonic is listed more than once.
      return test_name(info.param.mnemonic) + "_" + std::to_string(info.index);
    });

// Some of these differ from an allowed word in one bit: 0x00231102 is the srl 0x00031102 with bit
// 21 set, which makes it rotr, and the malformed lui 0x3C241234 is 0x3C041234 with the same bit
// set. A decoder that ignores this field would let both through.
INSTANTIATE_TEST_SUITE_P(NotDecoded, Decode,
                         testing::Values(WordCase{0x70821020, false, "clz (SPECIAL2)"},
                                         WordCase{0x70641002, false, "mul (SPECIAL2)"},
                                         WordCase{0x7C051C20, false, "seb (mips32r2)"},
                                         WordCase{0x00231102, false, "rotr (mips32r2)"},
                                         WordCase{0x0064100A, false, "movz (mips4)"},
                                         WordCase{0x00800034, false, "teq (trap)"},
                                         WordCase{0x04AE0003, false, "tnei (trap)"},
                                         WordCase{0xDC820000, false, "ld (64-bit)"},
                                         WordCase{0x0064102D, false, "daddu (64-bit)"},
                                         WordCase{0x46241000, false, "add.d (double precision)"},
                                         WordCase{0xC4800000, false, "lwc1 (floating point)"},
                                         WordCase{0x3C241234, false, "lui (malformed)"}),
                         [](const auto& info) {
                           return test_name(info.param.mnemonic) + "_" + std::to_string(info.index);
                         });

struct ScanCase {
  const char* module;
  std::vector<std::string> mnemonics;
};

void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.module; }

class Scan : public testing::TestWithParam<ScanCase> {};

TEST_P(Scan, FindsEveryWordTheProcessorCannotDecode) {
  SKIP_WITHOUT_CROSS_COMPILER();
  prx::ElfImage module(prx::tool::make_prx(load_fixture(GetParam().module)));
  std::vector<prx::OpcodeFinding> findings = prx::scan_code(module);
  std::vector<std::string> mnemonics;
  for (const prx::OpcodeFinding& f : findings) {
    mnemonics.push_back(f.mnemonic);
    EXPECT_EQ(prx::decode_mips2(f.word).mnemonic, f.mnemonic);
  }
  EXPECT_EQ(mnemonics, GetParam().mnemonics);
  if (!findings.empty()) {
    const prx::Symbol* function = module.symbol(findings[0].function);
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(findings[0].address, function->address);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Scan,
                         testing::Values(ScanCase{"addresses.elf", {}},
                                         ScanCase{"mips32r2.elf",
                                                  {"clz (SPECIAL2)", "seb (mips32r2)"}},
                                         ScanCase{"trap.elf", {"teq (trap)", "tnei (trap)"}}),
                         [](const auto& info) { return test_name(info.param.module); });

class ScanRun : public ScratchDir {};

TEST_F(ScanRun, CheckFailsNamingAddressWordAndMnemonic) {
  SKIP_WITHOUT_CROSS_COMPILER();
  std::string prx = (dir_ / "mips32r2.prx").string();
  // Making succeeds although the module has words the processor cannot decode; refusing them is
  // the work of check.
  ASSERT_EQ(run_tool({"make", fixture_path("mips32r2.elf").string(), prx}).status, 0);
  ToolRun run = run_tool({"check", prx, "--imports", fixture_import_list().string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("in fixture_r2: 70821020 clz (SPECIAL2)"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("7C051C20 seb (mips32r2)"), std::string::npos) << run.output;
}

}  // namespace

namespace {

struct AccessCase {
  uint32_t word;
  const char* mnemonic;
  // In bytes.
  uint32_t width;  // 0: no memory access
  bool write;
};

void PrintTo(const AccessCase& c, std::ostream* out) { *out << c.mnemonic; }

class Access : public testing::TestWithParam<AccessCase> {};

// What the emulated handheld names as the faulting load or store comes from the table.
TEST_P(Access, LoadsAndStoresTellTheirWidthAndDirection) {
  const prx::Decoded d = prx::decode_mips2(GetParam().word);
  EXPECT_EQ(d.mnemonic, GetParam().mnemonic);
  // Words without a memory access must leave the optional empty. The return keeps the lines below
  // from asking for a value.
  if (GetParam().width == 0) {
    EXPECT_FALSE(d.access.has_value());
    return;
  }
  ASSERT_TRUE(d.access.has_value());
  EXPECT_EQ(d.access->width, GetParam().width);
  EXPECT_EQ(d.access->write, GetParam().write);
}

// The unaligned forms lwl, lwr, swl and swr count as width 4, although one of them may touch fewer
// bytes of the word. ll counts as a load and sc as a store.
INSTANTIATE_TEST_SUITE_P(
    Words, Access,
    testing::Values(AccessCase{0x8FBF000C, "lw", 4, false}, AccessCase{0x94820000, "lhu", 2, false},
                    AccessCase{0x80820000, "lb", 1, false}, AccessCase{0x88820000, "lwl", 4, false},
                    AccessCase{0xC0820000, "ll", 4, false}, AccessCase{0xA0820000, "sb", 1, true},
                    AccessCase{0xA4820000, "sh", 2, true}, AccessCase{0xB8820000, "swr", 4, true},
                    AccessCase{0xE0820000, "sc", 4, true}, AccessCase{0x84820000, "lh", 2, false},
                    AccessCase{0x90820000, "lbu", 1, false},
                    AccessCase{0x98820000, "lwr", 4, false}, AccessCase{0xA8820000, "swl", 4, true},
                    AccessCase{0xAC820000, "sw", 4, true},
                    AccessCase{0x27BDFFF0, "addiu", 0, false},
                    AccessCase{0x03E00008, "jr", 0, false}),
    [](const auto& info) { return test_name(info.param.mnemonic); });

struct BranchCase {
  const char* what;
  uint32_t word;
  uint32_t address;
  // Empty where no branch can stand in: the word is no j or jal, or the target is out of reach.
  std::optional<uint32_t> branch;
};

void PrintTo(const BranchCase& c, std::ostream* out) { *out << c.what; }

class RelativeForm : public testing::TestWithParam<BranchCase> {};

// The branch offset counts words from the delay slot. For jal_forward the target is 0x80 * 4 =
// 0x200 and the delay slot 0x104, so the offset is 0xFC / 4 = 0x3F. For j_backward it is (0 -
// 0x1004) / 4 = -0x401, stored as 0xFBFF.
TEST_P(RelativeForm, IsTheBranchToTheJumpsTarget) {
  EXPECT_EQ(prx::relative_form(GetParam().word, GetParam().address), GetParam().branch);
}

// The limits come in pairs one word apart. From address 0, the target 0x20000 is 0x1FFFC bytes
// past the delay slot, which is 0x7FFF words and just fits; the next word does not. Going back, a
// jump at 0x1FFFC to 0 needs -0x8000 words, the lowest 16-bit value, and one at 0x20000 needs one
// more.
INSTANTIATE_TEST_SUITE_P(
    Words, RelativeForm,
    testing::Values(
        BranchCase{"jal_forward", 0x0C000080, 0x100, 0x0411003F},  // to 0x200: bal +0x3f
        BranchCase{"j_backward", 0x08000000, 0x1000, 0x1000FBFF},  // to 0: b -0x401
        BranchCase{"jal_at_the_load_address", 0x0E201040, 0x08804000, 0x0411003F},
        BranchCase{"jal_into_its_own_delay_slot", 0x0C000041, 0x100, 0x04110000},
        BranchCase{"beyond_a_branchs_reach", 0x0C040000, 0x0, std::nullopt},  // 1 MiB away
        // A branch reaches 32767 words ahead of its delay slot and 32768 back.
        BranchCase{"at_the_farthest_ahead", 0x08008000, 0x0, 0x10007FFF},
        BranchCase{"one_word_past_the_farthest_ahead", 0x08008001, 0x0, std::nullopt},
        BranchCase{"at_the_farthest_back", 0x08000000, 0x1FFFC, 0x10008000},
        BranchCase{"one_word_past_the_farthest_back", 0x08000000, 0x20000, std::nullopt},
        BranchCase{"not_a_jump", 0x27BDFFF0, 0x100, std::nullopt}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
