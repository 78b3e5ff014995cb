// The processor's faults stop the run, and the error names what was done, the address,
// the instruction (its word and mnemonic) and the thread. Each case is a few raw
// instruction words run as a thread at the module's load address.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "emu/emu_support.h"
#include "emu/prx_runner.h"

namespace pathrotator::testing {
namespace {

constexpr uint32_t kNop = 0x00000000;

struct Fault {
  const char* name;
  std::vector<uint32_t> words;
  std::vector<std::string> told;
};

void PrintTo(const Fault& f, std::ostream* out) { *out << f.name; }

const Fault kFaults[] = {
    {"UnalignedRead",
     {0x3c080880, 0x35084002, 0x8d090000, kNop},  // lui t0; ori t0, 0x4002; lw t1, 0(t0)
     {"unaligned read of 0x08804002", "0x08804008", "0x8d090000 lw"}},
    {"UnalignedWrite",
     {0x3c080880, 0x35084001, 0xad090000, kNop},  // ...; sw t1, 0(t0)
     {"unaligned write of 0x08804001", "0x08804008", "0xad090000 sw"}},
    {"UndecodableSpecial2Word",
     {kNop, 0x71084802, kNop},  // mul t1, t0, t0: not MIPS II
     {"cannot decode", "0x08804004", "0x71084802 mul (SPECIAL2)"}},
    {"UnknownOpcode", {0xec000000, kNop}, {"cannot decode", "0x08804000", "0xec000000"}},
    {"JumpToZero", {0x00000008, kNop}, {"jump to 0x00000000", "0x08804000", "0x00000008 jr"}},
    {"StackOverflow",
     // addiu sp, sp, -64; sw ra, 0(sp); jal the first word; nop
     {0x27bdffc0, 0xafbf0000, 0x0e201000, kNop},
     {"stack overflow", "below the stack of thread \"probe\"", "0x08804004", "0xafbf0000 sw"}},
    {"WriteOutsideMappedMemory",
     {0x3c081000, 0xad000010, kNop},  // lui t0, 0x1000; sw zero, 16(t0)
     {"write of 0x10000010", "outside mapped memory", "0x08804004", "sw"}},
    {"ReadOutsideMappedMemory",
     {0x8c090000, kNop},  // lw t1, 0(zero)
     {"read of 0x00000000", "outside mapped memory", "0x08804000", "lw"}},
    {"UnresolvedImport",
     {kNop, 0x0000014c, kNop},  // syscall 5
     {"unresolved import", "0x08804004", "syscall"}},
};

class MachineFault : public ::testing::TestWithParam<Fault> {};

TEST_P(MachineFault, StopsTheRunNamingAddressInstructionAndThread) {
  Bench bench;
  sim::PrxRunner runner(bench.firmware);
  runner.load_words(GetParam().words, "probe");
  try {
    runner.run_frame();
    ADD_FAILURE() << "the fault went unnoticed";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("thread \"probe\""), std::string::npos) << text;
    for (const std::string& part : GetParam().told) {
      EXPECT_NE(text.find(part), std::string::npos) << "\"" << part << "\" not in: " << text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RawWords, MachineFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MachineWords, AThreadThatReturnsEndsAndTheRunWithIt) {
  Bench bench;
  sim::PrxRunner runner(bench.firmware);
  const uint32_t words[] = {0x24020007, 0x03e00008, kNop};  // li v0, 7; jr ra; nop
  runner.load_words(words, "probe");
  EXPECT_FALSE(runner.run_frame());
  EXPECT_EQ(runner.stats()->instructions, 3u);
  EXPECT_FALSE(runner.run_frame());
}

}  // namespace
}  // namespace pathrotator::testing
