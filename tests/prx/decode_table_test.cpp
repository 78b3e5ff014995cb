// The opcode checker's verdict on every encoding of the processor's instruction set, as
// the MIPS32 Release 2 manual lays it out: every primary opcode, every SPECIAL function,
// every REGIMM rt value, and the SPECIAL2, SPECIAL3 and COP1 encodings. Allowed are the
// MIPS II integer instructions other than traps; refused are the traps, the coprocessors
// (privileged, floating point, COP2), the 64-bit instructions, those of later levels and
// every encoding the manual leaves undefined.
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <sstream>
#include <string>
#include <vector>

#include "opcodes.h"

namespace {

// The manual's instruction formats, with the fields given.
constexpr uint32_t immediate(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  // Shifts bind tighter than |, so each field lands in its own bits: op from bit 26, rs from 21,
  // rt from 16. Nothing is masked, so a value must fit its field, and a negative offset has to be
  // given as its low 16 bits. A branch two words back passes 0xfffe: immediate(0x04, 4, 5, 0xfffe)
  // is 0x10000000 | 0x00800000 | 0x00050000 | 0xfffe, or 0x1085fffe. A plain -2 would set the
  // upper bits too and overwrite the opcode.
  return op << 26 | rs << 21 | rt << 16 | imm;
}
// The target is a 26-bit count of words, not a byte address. The jal row uses the largest that
// fits: jump(0x03, 0x3ffffff) is 0x0c000000 | 0x03ffffff, or 0x0fffffff. A higher bit would fall
// into the opcode.
constexpr uint32_t jump(uint32_t op, uint32_t target) { return op << 26 | target; }
// Rows call this directly when the helpers below would fill a field that the instruction wants
// zero, or when a field holds something other than a register.
constexpr uint32_t registers(uint32_t op, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa,
                             uint32_t funct) {
  // rs, rt, rd and sa take five bits each and funct six, again unmasked. addu, as special(0x21),
  // comes to 0x00800000 | 0x00050000 | 0x1000 | 0x21, or 0x00851021.
  return op << 26 | rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
// SPECIAL (opcode 0) with $a0, $a1 into $v0.
constexpr uint32_t special(uint32_t funct) { return registers(0x00, 4, 5, 2, 0, funct); }
// REGIMM (opcode 1) on $a0, branching 16 words ahead.
constexpr uint32_t regimm(uint32_t rt) { return immediate(0x01, 4, rt, 0x0010); }
// SPECIAL2 (opcode 0x1c) with the same operands as special(), so that only the opcode separates
// the two: function 0x02 gives 0x70851002, which is mul, where opcode 0 would make it a shift.
constexpr uint32_t special2(uint32_t funct) { return registers(0x1c, 4, 5, 2, 0, funct); }
// SPECIAL3 (opcode 0x1f) from $a1 into $v0. Under function 0x20 the sa field is a second selector:
// 0x02 is wsbh, 0x10 is seb and 0x18 is seh. So sa is a parameter here, while special() and
// special2() hold it at zero.
constexpr uint32_t special3(uint32_t sa, uint32_t funct) {
  // seb, as special3(0x10, 0x20), is 0x7c000000 | 0x00050000 | 0x1000 | 0x400 | 0x20, or
  // 0x7c051420. With rs fixed at zero this cannot build ext and ins, which read a source from rs
  // and keep bit positions in rd and sa; their rows call registers() instead.
  return registers(0x1f, 0, 5, 2, sa, funct);
}
// COP1 (opcode 0x11): fmt in the rs field, $f2 and $f4 into $f6.
constexpr uint32_t cop1(uint32_t fmt, uint32_t funct) {
  // The fields in order are fmt, ft, fs, fd and funct, so add.s, as cop1(0x10, 0x00), is
  // 0x46022180. The bc1 rows use immediate() instead, because a branch holds its condition in rt
  // and its offset in the low 16 bits.
  return registers(0x11, fmt, 2, 4, 6, funct);
}

// One row of a table: an encoding and the full answer expected for it.
struct Verdict {
  // The instruction as a 32-bit number, the opcode in its top six bits.
  uint32_t word;
  // False also for an allowed instruction whose must-be-zero fields are not zero, which the rows
  // call malformed.
  bool allowed;
  // The exact text expected, with the reason for a refusal in parentheses where there is one.
  // Unknown encodings carry their number as two lowercase hex digits, as in "unknown REGIMM 0x0d".
  const char* mnemonic;
};

// Checks the rows in turn with EXPECT rather than ASSERT, so a wrong row is reported and the rest
// of the table still runs.
void expect_verdicts(const std::vector<Verdict>& table) {
  for (const Verdict& v : table) {
    // A new stream for each row, so that the digits of earlier words do not pile up in it.
    std::ostringstream word;
    // No zero padding: addu's 0x00851021 is shown as 0x851021.
    word << std::hex << v.word;
    // A failure below is reported at a line of this helper, the same for each row, so the trace is
    // what tells which encoding failed. It lasts until the end of this pass of the loop.
    SCOPED_TRACE("word 0x" + word.str());
    // The decoder is given the word alone, with no address, so the branch and jump rows need no
    // valid destination.
    const prx::Decoded d = prx::decode_mips2(v.word);
    // The decoder's own mnemonic is printed with a wrong verdict, to show what it took the word
    // for.
    EXPECT_EQ(d.allowed, v.allowed) << d.mnemonic;
    // The text is compared as well because two refusals can differ only in their reason: the srl
    // word with rs 1 must be refused as rotr, and the one with rs 2 as malformed.
    EXPECT_EQ(d.mnemonic, v.mnemonic);
  }
}

// One row at least for each opcode from 0x00 to 0x3f, in order. Opcodes 0x00, 0x01, 0x11, 0x1c and
// 0x1f are whole families and have a single sample here; the tests below take them apart.
TEST(DecodeTable, EveryPrimaryOpcode) {
  // An opcode with a field that must be zero has a second row that breaks the rule: rt for blez,
  // bgtz and their likely forms, rs for lui. So 0x3c041234 is lui, while 0x3c241234, the same word
  // with rs 1, is refused.
  expect_verdicts({
      {special(0x21), true, "addu"},
      {regimm(0x00), true, "bltz"},
      {jump(0x02, 0x0000040), true, "j"},
      {jump(0x03, 0x3ffffff), true, "jal"},
      {immediate(0x04, 4, 5, 0xfffe), true, "beq"},
      {immediate(0x05, 4, 5, 0x0003), true, "bne"},
      {immediate(0x06, 4, 0, 0x0003), true, "blez"},
      {immediate(0x06, 4, 1, 0x0003), false, "blez (malformed)"},
      {immediate(0x07, 4, 0, 0x0003), true, "bgtz"},
      {immediate(0x07, 4, 5, 0x0003), false, "bgtz (malformed)"},
      {immediate(0x08, 29, 29, 0xfff0), true, "addi"},
      {immediate(0x09, 29, 29, 0xfff0), true, "addiu"},
      {immediate(0x0a, 4, 2, 0x0010), true, "slti"},
      {immediate(0x0b, 4, 2, 0x0010), true, "sltiu"},
      {immediate(0x0c, 4, 2, 0x00ff), true, "andi"},
      {immediate(0x0d, 4, 2, 0x00ff), true, "ori"},
      {immediate(0x0e, 4, 2, 0x00ff), true, "xori"},
      {immediate(0x0f, 0, 4, 0x1234), true, "lui"},
      {immediate(0x0f, 1, 4, 0x1234), false, "lui (malformed)"},
      {immediate(0x10, 4, 5, 0x6000), false, "cop0 (privileged)"},
      {cop1(0x00, 0x00), false, "mfc1 (floating point)"},
      {immediate(0x12, 4, 5, 0x0000), false, "cop2"},
      {registers(0x13, 4, 5, 2, 6, 0x21), false, "cop1x (floating point)"},
      {immediate(0x14, 4, 5, 0x0003), true, "beql"},
      {immediate(0x15, 4, 5, 0x0003), true, "bnel"},
      {immediate(0x16, 4, 0, 0x0003), true, "blezl"},
      {immediate(0x16, 4, 2, 0x0003), false, "blezl (malformed)"},
      {immediate(0x17, 4, 0, 0x0003), true, "bgtzl"},
      {immediate(0x17, 4, 31, 0x0003), false, "bgtzl (malformed)"},
      {immediate(0x18, 4, 2, 0x0001), false, "daddi (64-bit)"},
      {immediate(0x19, 4, 2, 0x0001), false, "daddiu (64-bit)"},
      {immediate(0x1a, 4, 2, 0x0000), false, "ldl (64-bit)"},
      {immediate(0x1b, 4, 2, 0x0000), false, "ldr (64-bit)"},
      {special2(0x02), false, "mul (SPECIAL2)"},
      {jump(0x1d, 0x0000040), false, "unknown opcode 0x1d"},
      {immediate(0x1e, 4, 2, 0x0000), false, "unknown opcode 0x1e"},
      {special3(0x10, 0x20), false, "seb (mips32r2)"},
      {immediate(0x20, 4, 2, 0x0001), true, "lb"},
      {immediate(0x21, 4, 2, 0x0002), true, "lh"},
      {immediate(0x22, 4, 2, 0x0003), true, "lwl"},
      {immediate(0x23, 29, 31, 0x000c), true, "lw"},
      {immediate(0x24, 4, 2, 0x0001), true, "lbu"},
      {immediate(0x25, 4, 2, 0x0002), true, "lhu"},
      {immediate(0x26, 4, 2, 0x0000), true, "lwr"},
      {immediate(0x27, 4, 2, 0x0000), false, "lwu (64-bit)"},
      {immediate(0x28, 4, 2, 0x0001), true, "sb"},
      {immediate(0x29, 4, 2, 0x0002), true, "sh"},
      {immediate(0x2a, 4, 2, 0x0003), true, "swl"},
      {immediate(0x2b, 29, 31, 0x000c), true, "sw"},
      {immediate(0x2c, 4, 2, 0x0000), false, "sdl (64-bit)"},
      {immediate(0x2d, 4, 2, 0x0000), false, "sdr (64-bit)"},
      {immediate(0x2e, 4, 2, 0x0000), true, "swr"},
      {immediate(0x2f, 4, 0x14, 0x0000), false, "cache (privileged)"},
      {immediate(0x30, 4, 2, 0x0000), true, "ll"},
      {immediate(0x31, 4, 2, 0x0000), false, "lwc1 (floating point)"},
      {immediate(0x32, 4, 2, 0x0000), false, "lwc2"},
      {immediate(0x33, 4, 0, 0x0000), false, "pref (mips4)"},
      {immediate(0x34, 4, 2, 0x0000), false, "lld (64-bit)"},
      {immediate(0x35, 4, 2, 0x0000), false, "ldc1 (double precision)"},
      {immediate(0x36, 4, 2, 0x0000), false, "ldc2"},
      {immediate(0x37, 4, 2, 0x0000), false, "ld (64-bit)"},
      {immediate(0x38, 4, 2, 0x0000), true, "sc"},
      {immediate(0x39, 4, 2, 0x0000), false, "swc1 (floating point)"},
      {immediate(0x3a, 4, 2, 0x0000), false, "swc2"},
      {immediate(0x3b, 4, 2, 0x0000), false, "unknown opcode 0x3b"},
      {immediate(0x3c, 4, 2, 0x0000), false, "scd (64-bit)"},
      {immediate(0x3d, 4, 2, 0x0000), false, "sdc1 (double precision)"},
      {immediate(0x3e, 4, 2, 0x0000), false, "sdc2"},
      {immediate(0x3f, 4, 2, 0x0000), false, "sd (64-bit)"},
  });
}

// Covers functions 0x00 to 0x3f in order. For the shifts the function alone does not decide, so
// they have several rows: 0x00051102 is srl, rs 1 makes it rotr (0x00251102), and rs 2 is
// malformed (0x00451102). srlv does the same with sa. sra and srav have no rotating form, so a 1
// in that place is already malformed.
TEST(DecodeTable, EverySpecialFunction) {
  // special() serves the functions that take rs, rt and rd, and many of the refused ones. Allowed
  // instructions with fewer operands are spelled out with zeros in the unused fields: mult has no
  // rd and is 0x00850018, where special(0x18) would put 2 in rd and give 0x00851018.
  expect_verdicts({
      {registers(0x00, 0, 5, 2, 4, 0x00), true, "sll"},
      {registers(0x00, 1, 5, 2, 4, 0x00), false, "sll (malformed)"},
      {registers(0x00, 4, 0, 2, 0, 0x01), false, "movf/movt (mips4)"},
      {registers(0x00, 0, 5, 2, 4, 0x02), true, "srl"},
      {registers(0x00, 1, 5, 2, 4, 0x02), false, "rotr (mips32r2)"},
      {registers(0x00, 2, 5, 2, 4, 0x02), false, "srl (malformed)"},
      {registers(0x00, 0, 5, 2, 4, 0x03), true, "sra"},
      {registers(0x00, 1, 5, 2, 4, 0x03), false, "sra (malformed)"},
      {registers(0x00, 4, 5, 2, 0, 0x04), true, "sllv"},
      {registers(0x00, 4, 5, 2, 1, 0x04), false, "sllv (malformed)"},
      {special(0x05), false, "unknown SPECIAL function 0x05"},
      {registers(0x00, 4, 5, 2, 0, 0x06), true, "srlv"},
      {registers(0x00, 4, 5, 2, 1, 0x06), false, "rotrv (mips32r2)"},
      {registers(0x00, 4, 5, 2, 2, 0x06), false, "srlv (malformed)"},
      {registers(0x00, 4, 5, 2, 0, 0x07), true, "srav"},
      {registers(0x00, 4, 5, 2, 1, 0x07), false, "srav (malformed)"},
      {registers(0x00, 4, 5, 2, 2, 0x07), false, "srav (malformed)"},
      {registers(0x00, 31, 0, 0, 0, 0x08), true, "jr"},
      {registers(0x00, 25, 0, 31, 0, 0x09), true, "jalr"},
      {special(0x0a), false, "movz (mips4)"},
      {special(0x0b), false, "movn (mips4)"},
      {registers(0x00, 0, 0, 0, 0, 0x0c), true, "syscall"},
      {registers(0x00, 0, 0, 0, 0, 0x0d), true, "break"},
      {special(0x0e), false, "unknown SPECIAL function 0x0e"},
      {registers(0x00, 0, 0, 0, 0, 0x0f), true, "sync"},
      {registers(0x00, 0, 0, 2, 0, 0x10), true, "mfhi"},
      {registers(0x00, 4, 0, 0, 0, 0x11), true, "mthi"},
      {registers(0x00, 0, 0, 2, 0, 0x12), true, "mflo"},
      {registers(0x00, 4, 0, 0, 0, 0x13), true, "mtlo"},
      {special(0x14), false, "dsllv (64-bit)"},
      {special(0x15), false, "unknown SPECIAL function 0x15"},
      {special(0x16), false, "dsrlv (64-bit)"},
      {special(0x17), false, "dsrav (64-bit)"},
      {registers(0x00, 4, 5, 0, 0, 0x18), true, "mult"},
      {registers(0x00, 4, 5, 0, 0, 0x19), true, "multu"},
      {registers(0x00, 4, 5, 0, 0, 0x1a), true, "div"},
      {registers(0x00, 4, 5, 0, 0, 0x1b), true, "divu"},
      {special(0x1c), false, "dmult (64-bit)"},
      {special(0x1d), false, "dmultu (64-bit)"},
      {special(0x1e), false, "ddiv (64-bit)"},
      {special(0x1f), false, "ddivu (64-bit)"},
      {special(0x20), true, "add"},
      {special(0x21), true, "addu"},
      {special(0x22), true, "sub"},
      {special(0x23), true, "subu"},
      {special(0x24), true, "and"},
      {special(0x25), true, "or"},
      {special(0x26), true, "xor"},
      {special(0x27), true, "nor"},
      {special(0x28), false, "unknown SPECIAL function 0x28"},
      {special(0x29), false, "unknown SPECIAL function 0x29"},
      {special(0x2a), true, "slt"},
      {special(0x2b), true, "sltu"},
      {special(0x2c), false, "dadd (64-bit)"},
      {special(0x2d), false, "daddu (64-bit)"},
      {special(0x2e), false, "dsub (64-bit)"},
      {special(0x2f), false, "dsubu (64-bit)"},
      {special(0x30), false, "tge (trap)"},
      {special(0x31), false, "tgeu (trap)"},
      {special(0x32), false, "tlt (trap)"},
      {special(0x33), false, "tltu (trap)"},
      {special(0x34), false, "teq (trap)"},
      {special(0x35), false, "unknown SPECIAL function 0x35"},
      {special(0x36), false, "tne (trap)"},
      {special(0x37), false, "unknown SPECIAL function 0x37"},
      {registers(0x00, 0, 5, 2, 4, 0x38), false, "dsll (64-bit)"},
      {special(0x39), false, "unknown SPECIAL function 0x39"},
      {registers(0x00, 0, 5, 2, 4, 0x3a), false, "dsrl (64-bit)"},
      {registers(0x00, 0, 5, 2, 4, 0x3b), false, "dsra (64-bit)"},
      {registers(0x00, 0, 5, 2, 4, 0x3c), false, "dsll32 (64-bit)"},
      {special(0x3d), false, "unknown SPECIAL function 0x3d"},
      {registers(0x00, 0, 5, 2, 4, 0x3e), false, "dsrl32 (64-bit)"},
      {registers(0x00, 0, 5, 2, 4, 0x3f), false, "dsra32 (64-bit)"},
  });
}

// In this family rt selects the operation instead of naming a register, so its 32 values are the
// whole family. For example regimm(0x11), bgezal on $a0, is 0x04000000 | 0x00800000 | 0x00110000 |
// 0x10, or 0x04910010.
TEST(DecodeTable, EveryRegimmRt) {
  // The allowed values are two groups of four, 0x00 to 0x03 and the linking forms 0x10 to 0x13.
  // The rows next to them, 0x04 and 0x14, would catch a decoder that looked at only some bits of
  // rt.
  expect_verdicts({
      {regimm(0x00), true, "bltz"},
      {regimm(0x01), true, "bgez"},
      {regimm(0x02), true, "bltzl"},
      {regimm(0x03), true, "bgezl"},
      {regimm(0x04), false, "unknown REGIMM 0x04"},
      {regimm(0x05), false, "unknown REGIMM 0x05"},
      {regimm(0x06), false, "unknown REGIMM 0x06"},
      {regimm(0x07), false, "unknown REGIMM 0x07"},
      {regimm(0x08), false, "tgei (trap)"},
      {regimm(0x09), false, "tgeiu (trap)"},
      {regimm(0x0a), false, "tlti (trap)"},
      {regimm(0x0b), false, "tltiu (trap)"},
      {regimm(0x0c), false, "teqi (trap)"},
      {regimm(0x0d), false, "unknown REGIMM 0x0d"},
      {regimm(0x0e), false, "tnei (trap)"},
      {regimm(0x0f), false, "unknown REGIMM 0x0f"},
      {regimm(0x10), true, "bltzal"},
      {regimm(0x11), true, "bgezal"},
      {regimm(0x12), true, "bltzall"},
      {regimm(0x13), true, "bgezall"},
      {regimm(0x14), false, "unknown REGIMM 0x14"},
      {regimm(0x15), false, "unknown REGIMM 0x15"},
      {regimm(0x16), false, "unknown REGIMM 0x16"},
      {regimm(0x17), false, "unknown REGIMM 0x17"},
      {regimm(0x18), false, "unknown REGIMM 0x18"},
      {regimm(0x19), false, "unknown REGIMM 0x19"},
      {regimm(0x1a), false, "unknown REGIMM 0x1a"},
      {regimm(0x1b), false, "unknown REGIMM 0x1b"},
      {regimm(0x1c), false, "unknown REGIMM 0x1c"},
      {regimm(0x1d), false, "unknown REGIMM 0x1d"},
      {regimm(0x1e), false, "unknown REGIMM 0x1e"},
      {regimm(0x1f), false, "synci (mips32r2)"},
  });
}

// SPECIAL2 and SPECIAL3 hold only instructions of MIPS32 and later, and COP1 only floating
// point: all refused, each named where the manual names it.
TEST(DecodeTable, Special2Special3AndCop1) {
  // A sample rather than the full range, chosen around the edges of what has a name. seb at sa
  // 0x10 is followed by 0x11, and wsbh's sa 0x02 is tried again under function 0x21; an encoding
  // without a name gets only its family's. In COP1, functions 0x20 to 0x27 are conversions, so
  // 0x27 under fmt 0x14 is cvt.w and 0x28 is plain cop1.w. The suffix comes from fmt, and 0x15,
  // which has no letter here, gives "cvt.?".
  expect_verdicts({
      {special2(0x00), false, "madd (SPECIAL2)"},
      {special2(0x01), false, "maddu (SPECIAL2)"},
      {special2(0x02), false, "mul (SPECIAL2)"},
      {special2(0x03), false, "SPECIAL2"},
      {special2(0x04), false, "msub (SPECIAL2)"},
      {special2(0x05), false, "msubu (SPECIAL2)"},
      {special2(0x06), false, "SPECIAL2"},
      {special2(0x1f), false, "SPECIAL2"},
      {special2(0x20), false, "clz (SPECIAL2)"},
      {special2(0x21), false, "clo (SPECIAL2)"},
      {special2(0x22), false, "SPECIAL2"},
      {special2(0x24), false, "SPECIAL2"},
      {special2(0x3e), false, "SPECIAL2"},
      {special2(0x3f), false, "sdbbp (SPECIAL2)"},

      {registers(0x1f, 4, 2, 7, 3, 0x00), false, "ext (mips32r2)"},
      {registers(0x1f, 4, 2, 7, 3, 0x01), false, "SPECIAL3"},
      {registers(0x1f, 4, 2, 7, 3, 0x04), false, "ins (mips32r2)"},
      {special3(0x00, 0x20), false, "SPECIAL3"},
      {special3(0x02, 0x20), false, "wsbh (mips32r2)"},
      {special3(0x03, 0x20), false, "SPECIAL3"},
      {special3(0x10, 0x20), false, "seb (mips32r2)"},
      {special3(0x11, 0x20), false, "SPECIAL3"},
      {special3(0x18, 0x20), false, "seh (mips32r2)"},
      {special3(0x19, 0x20), false, "SPECIAL3"},
      {special3(0x02, 0x21), false, "SPECIAL3"},
      {special3(0x00, 0x3b), false, "rdhwr (mips32r2)"},
      {special3(0x00, 0x3a), false, "SPECIAL3"},
      {special3(0x00, 0x3f), false, "SPECIAL3"},

      {cop1(0x00, 0x00), false, "mfc1 (floating point)"},
      {cop1(0x02, 0x00), false, "cfc1 (floating point)"},
      {cop1(0x04, 0x00), false, "mtc1 (floating point)"},
      {cop1(0x06, 0x00), false, "ctc1 (floating point)"},
      {immediate(0x11, 0x08, 0, 0x0004), false, "bc1 (floating point)"},
      {immediate(0x11, 0x08, 1, 0x0004), false, "bc1 (floating point)"},
      {cop1(0x10, 0x00), false, "add.s (floating point)"},
      {cop1(0x10, 0x01), false, "sub.s (floating point)"},
      {cop1(0x10, 0x02), false, "mul.s (floating point)"},
      {cop1(0x10, 0x03), false, "div.s (floating point)"},
      {cop1(0x10, 0x04), false, "sqrt.s (floating point)"},
      {cop1(0x10, 0x05), false, "abs.s (floating point)"},
      {cop1(0x10, 0x06), false, "mov.s (floating point)"},
      {cop1(0x10, 0x07), false, "neg.s (floating point)"},
      {cop1(0x10, 0x08), false, "cop1.s (floating point)"},
      {cop1(0x10, 0x0c), false, "cop1.s (floating point)"},
      {cop1(0x10, 0x1f), false, "cop1.s (floating point)"},
      {cop1(0x10, 0x28), false, "cop1.s (floating point)"},
      {cop1(0x10, 0x24), false, "cvt.s (floating point)"},
      {cop1(0x10, 0x32), false, "cop1.s (floating point)"},
      {cop1(0x11, 0x00), false, "add.d (double precision)"},
      {cop1(0x11, 0x07), false, "neg.d (double precision)"},
      {cop1(0x11, 0x20), false, "cvt.d (double precision)"},
      {cop1(0x14, 0x20), false, "cvt.w (floating point)"},
      {cop1(0x14, 0x27), false, "cvt.w (floating point)"},
      {cop1(0x14, 0x28), false, "cop1.w (floating point)"},
      {cop1(0x15, 0x20), false, "cvt.? (floating point)"},
  });
}

}  // namespace
