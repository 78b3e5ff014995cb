/*
 * Sorts MIPS machine words into integer instructions of MIPS II, which are allowed, and everything
 * else, which is refused with a name that says why. decode_mips2 goes by the top six bits and
 * passes the opcodes that are whole groups to helpers, which look at a further field. scan_code
 * applies it to the executable sections of an ELF file and collects the refused words. Apart from
 * that, unconditional_transfer works out where a jump or branch goes, and relative_form uses it to
 * rewrite a jump as a branch. Nothing keeps state between calls.
 */
#include "opcodes.h"

#include <cstdio>

namespace prx {

namespace {

Decoded ok(const char* mnemonic) { return {true, mnemonic}; }

Decoded no(const std::string& mnemonic) { return {false, mnemonic}; }

// The width is in bytes; the flag after it is false for a load and true for a store.
Decoded load(const char* mnemonic, uint32_t width) {
  return {true, mnemonic, MemoryAccess{width, false}};
}

Decoded store(const char* mnemonic, uint32_t width) {
  return {true, mnemonic, MemoryAccess{width, true}};
}

Decoded unknown(const char* table, uint32_t code) {
  char text[64];
  std::snprintf(text, sizeof text, "unknown %s 0x%02x", table, code);
  return no(text);
}

// A MIPS II instruction whose field that must be 0 is not.
Decoded malformed(const char* mnemonic) { return no(std::string(mnemonic) + " (malformed)"); }

// The last six bits select the instruction. Only the shifts have their unused field checked: rs
// for shifts by a constant, sa for shifts by a register. A 1 in that field turns a right shift
// into a rotate, so 0x00200002 is reported as rotr and not as srl.
Decoded special(uint32_t word) {
  const uint32_t rs = word >> 21 & 31;
  const uint32_t sa = word >> 6 & 31;
  const uint32_t funct = word & 63;
  switch (funct) {
    case 0x00:
      // The word 0 lands here, as nop is sll with all fields zero, so zero padding between
      // functions is allowed.
      return rs == 0 ? ok("sll") : malformed("sll");
    case 0x02:
      return rs == 0 ? ok("srl") : rs == 1 ? no("rotr (mips32r2)") : malformed("srl");
    case 0x03:
      return rs == 0 ? ok("sra") : malformed("sra");
    case 0x04:
      return sa == 0 ? ok("sllv") : malformed("sllv");
    case 0x06:
      return sa == 0 ? ok("srlv") : sa == 1 ? no("rotrv (mips32r2)") : malformed("srlv");
    case 0x07:
      return sa == 0 ? ok("srav") : malformed("srav");
    case 0x08:
      return ok("jr");
    case 0x09:
      return ok("jalr");
    case 0x0c:
      return ok("syscall");
    case 0x0d:
      return ok("break");
    case 0x0f:
      return ok("sync");
    case 0x10:
      return ok("mfhi");
    case 0x11:
      return ok("mthi");
    case 0x12:
      return ok("mflo");
    case 0x13:
      return ok("mtlo");
    case 0x18:
      return ok("mult");
    case 0x19:
      return ok("multu");
    case 0x1a:
      return ok("div");
    case 0x1b:
      return ok("divu");
    case 0x20:
      return ok("add");
    case 0x21:
      return ok("addu");
    case 0x22:
      return ok("sub");
    case 0x23:
      return ok("subu");
    case 0x24:
      return ok("and");
    case 0x25:
      return ok("or");
    case 0x26:
      return ok("xor");
    case 0x27:
      return ok("nor");
    case 0x2a:
      return ok("slt");
    case 0x2b:
      return ok("sltu");
    case 0x01:
      return no("movf/movt (mips4)");
    case 0x0a:
      return no("movz (mips4)");
    case 0x0b:
      return no("movn (mips4)");
    case 0x14:
      return no("dsllv (64-bit)");
    case 0x16:
      return no("dsrlv (64-bit)");
    case 0x17:
      return no("dsrav (64-bit)");
    case 0x1c:
      return no("dmult (64-bit)");
    case 0x1d:
      return no("dmultu (64-bit)");
    case 0x1e:
      return no("ddiv (64-bit)");
    case 0x1f:
      return no("ddivu (64-bit)");
    case 0x2c:
      return no("dadd (64-bit)");
    case 0x2d:
      return no("daddu (64-bit)");
    case 0x2e:
      return no("dsub (64-bit)");
    case 0x2f:
      return no("dsubu (64-bit)");
    case 0x30:
      return no("tge (trap)");
    case 0x31:
      return no("tgeu (trap)");
    case 0x32:
      return no("tlt (trap)");
    case 0x33:
      return no("tltu (trap)");
    case 0x34:
      return no("teq (trap)");
    case 0x36:
      return no("tne (trap)");
    case 0x38:
      return no("dsll (64-bit)");
    case 0x3a:
      return no("dsrl (64-bit)");
    case 0x3b:
      return no("dsra (64-bit)");
    case 0x3c:
      return no("dsll32 (64-bit)");
    case 0x3e:
      return no("dsrl32 (64-bit)");
    case 0x3f:
      return no("dsra32 (64-bit)");
    default:
      return unknown("SPECIAL function", funct);
  }
}

// In this group the rt field holds no register but selects the instruction.
Decoded regimm(uint32_t word) {
  const uint32_t rt = word >> 16 & 31;
  switch (rt) {
    case 0x00:
      return ok("bltz");
    case 0x01:
      return ok("bgez");
    case 0x02:
      return ok("bltzl");
    case 0x03:
      return ok("bgezl");
    case 0x10:
      return ok("bltzal");
    case 0x11:
      return ok("bgezal");
    case 0x12:
      return ok("bltzall");
    case 0x13:
      return ok("bgezall");
    case 0x08:
      return no("tgei (trap)");
    case 0x09:
      return no("tgeiu (trap)");
    case 0x0a:
      return no("tlti (trap)");
    case 0x0b:
      return no("tltiu (trap)");
    case 0x0c:
      return no("teqi (trap)");
    case 0x0e:
      return no("tnei (trap)");
    case 0x1f:
      return no("synci (mips32r2)");
    default:
      return unknown("REGIMM", rt);
  }
}

// All results here are refusals; the separate names only make the findings readable.
Decoded special2(uint32_t word) {
  switch (word & 63) {
    case 0x00:
      return no("madd (SPECIAL2)");
    case 0x01:
      return no("maddu (SPECIAL2)");
    case 0x02:
      return no("mul (SPECIAL2)");
    case 0x04:
      return no("msub (SPECIAL2)");
    case 0x05:
      return no("msubu (SPECIAL2)");
    case 0x20:
      return no("clz (SPECIAL2)");
    case 0x21:
      return no("clo (SPECIAL2)");
    case 0x3f:
      return no("sdbbp (SPECIAL2)");
    default:
      return no("SPECIAL2");
  }
}

Decoded special3(uint32_t word) {
  const uint32_t funct = word & 63;
  if (funct == 0x00) {
    return no("ext (mips32r2)");
  }
  if (funct == 0x04) {
    return no("ins (mips32r2)");
  }
  // This function code covers a subgroup, told apart by the field in bits 6 to 10.
  if (funct == 0x20) {
    switch (word >> 6 & 31) {
      case 0x02:
        return no("wsbh (mips32r2)");
      case 0x10:
        return no("seb (mips32r2)");
      case 0x18:
        return no("seh (mips32r2)");
      default:
        break;
    }
  }
  if (funct == 0x3b) {
    return no("rdhwr (mips32r2)");
  }
  return no("SPECIAL3");
}

// The whole unit is refused, so this only builds a name. The first formats are register moves and
// the branch. For the others the format gives the suffix and the low six bits the operation:
// 0x46000000 becomes "add.s (floating point)" and 0x46200000 "add.d (double precision)".
Decoded cop1(uint32_t word) {
  const uint32_t fmt = word >> 21 & 31;
  switch (fmt) {
    case 0x00:
      return no("mfc1 (floating point)");
    case 0x02:
      return no("cfc1 (floating point)");
    case 0x04:
      return no("mtc1 (floating point)");
    case 0x06:
      return no("ctc1 (floating point)");
    case 0x08:
      return no("bc1 (floating point)");
    default:
      break;
  }
  const char* suffix = fmt == 0x10 ? ".s" : fmt == 0x11 ? ".d" : fmt == 0x14 ? ".w" : ".?";
  static const char* const ops[] = {"add", "sub", "mul", "div", "sqrt", "abs", "mov", "neg"};
  const uint32_t funct = word & 63;
  // The codes 0x20 to 0x27 are conversions named after their target format; the suffix shows the
  // source format.
  std::string op = funct < 8 ? ops[funct] : funct >= 0x20 && funct < 0x28 ? "cvt" : "cop1";
  return no(op + suffix + (fmt == 0x11 ? " (double precision)" : " (floating point)"));
}

}  // namespace

// The shift binds tighter than the mask, so `word >> 21 & 31` takes the five bits from bit 21 up.
Decoded decode_mips2(uint32_t word) {
  const uint32_t opcode = word >> 26;
  const uint32_t rs = word >> 21 & 31;
  const uint32_t rt = word >> 16 & 31;
  switch (opcode) {
    case 0x00:
      return special(word);
    case 0x01:
      return regimm(word);
    case 0x02:
      return ok("j");
    case 0x03:
      return ok("jal");
    case 0x04:
      return ok("beq");
    case 0x05:
      return ok("bne");
    case 0x06:
      // These branches compare one register with zero, so the rt field must be 0; the likely forms
      // below follow the same rule.
      return rt == 0 ? ok("blez") : malformed("blez");
    case 0x07:
      return rt == 0 ? ok("bgtz") : malformed("bgtz");
    case 0x08:
      return ok("addi");
    case 0x09:
      return ok("addiu");
    case 0x0a:
      return ok("slti");
    case 0x0b:
      return ok("sltiu");
    case 0x0c:
      return ok("andi");
    case 0x0d:
      return ok("ori");
    case 0x0e:
      return ok("xori");
    case 0x0f:
      return rs == 0 ? ok("lui") : malformed("lui");
    case 0x10:
      return no("cop0 (privileged)");
    case 0x11:
      return cop1(word);
    case 0x12:
      return no("cop2");
    case 0x13:
      return no("cop1x (floating point)");
    case 0x14:
      return ok("beql");
    case 0x15:
      return ok("bnel");
    case 0x16:
      return rt == 0 ? ok("blezl") : malformed("blezl");
    case 0x17:
      return rt == 0 ? ok("bgtzl") : malformed("bgtzl");
    case 0x18:
      return no("daddi (64-bit)");
    case 0x19:
      return no("daddiu (64-bit)");
    case 0x1a:
      return no("ldl (64-bit)");
    case 0x1b:
      return no("ldr (64-bit)");
    case 0x1c:
      // This group and the next came after MIPS II, so their helpers have no allowed result.
      return special2(word);
    case 0x1f:
      return special3(word);
    case 0x20:
      return load("lb", 1);
    case 0x21:
      return load("lh", 2);
    case 0x22:
      // The left and right forms are given the full width of the word they work in, although they
      // move one to four bytes depending on the address.
      return load("lwl", 4);
    case 0x23:
      return load("lw", 4);
    case 0x24:
      return load("lbu", 1);
    case 0x25:
      return load("lhu", 2);
    case 0x26:
      return load("lwr", 4);
    case 0x27:
      return no("lwu (64-bit)");
    case 0x28:
      return store("sb", 1);
    case 0x29:
      return store("sh", 2);
    case 0x2a:
      return store("swl", 4);
    case 0x2b:
      return store("sw", 4);
    case 0x2c:
      return no("sdl (64-bit)");
    case 0x2d:
      return no("sdr (64-bit)");
    case 0x2e:
      return store("swr", 4);
    case 0x2f:
      return no("cache (privileged)");
    case 0x30:
      // ll and sc belong to MIPS II and count as an ordinary word load and store.
      return load("ll", 4);
    case 0x31:
      return no("lwc1 (floating point)");
    case 0x32:
      return no("lwc2");
    case 0x33:
      return no("pref (mips4)");
    case 0x34:
      return no("lld (64-bit)");
    case 0x35:
      return no("ldc1 (double precision)");
    case 0x36:
      return no("ldc2");
    case 0x37:
      return no("ld (64-bit)");
    case 0x38:
      return store("sc", 4);
    case 0x39:
      return no("swc1 (floating point)");
    case 0x3a:
      return no("swc2");
    case 0x3c:
      return no("scd (64-bit)");
    case 0x3d:
      return no("sdc1 (double precision)");
    case 0x3e:
      return no("sdc2");
    case 0x3f:
      return no("sd (64-bit)");
    default:
      return unknown("opcode", opcode);
  }
}

namespace {

// The jumps are recognised by their six-bit opcode alone. The branches need the whole upper half,
// since it also has to show that the registers are $zero and the branch is always taken.
constexpr uint32_t kJ = 0x02;
constexpr uint32_t kJal = 0x03;
constexpr uint32_t kB = 0x10000000;    // beq $zero, $zero, offset
constexpr uint32_t kBal = 0x04110000;  // bgezal $zero, offset

}  // namespace

// Conditional branches and jumps through a register give nullopt, as the word alone does not fix
// where they lead. The second value of a Transfer tells whether the return address is saved.
std::optional<Transfer> unconditional_transfer(uint32_t word, uint32_t address) {
  const uint32_t opcode = word >> 26;
  if (opcode == kJ || opcode == kJal) {
    // A jump carries 26 bits of a word address and takes the top four bits from the address of its
    // delay slot. At 0x08804100 the word 0x0E201000 is a jal to 0x08804000.
    return Transfer{((address + 4) & 0xf0000000) | (word & 0x03ffffff) << 2, opcode == kJal};
  }
  if ((word & 0xffff0000) == kB || (word & 0xffff0000) == kBal) {
    // The cast to int16_t extends the sign, so backward branches work. 0x1000FFFF has offset -1,
    // or -4 bytes, which counted from the delay slot leads back to the branch itself.
    const auto offset = static_cast<int32_t>(static_cast<int16_t>(word & 0xffff)) * 4;
    return Transfer{address + 4 + static_cast<uint32_t>(offset), (word & 0xffff0000) == kBal};
  }
  return std::nullopt;
}

// The result is meant for the same address as the jump and leads to the same target, with the link
// kept. It depends on that address, so the word cannot be moved elsewhere afterwards.
std::optional<uint32_t> relative_form(uint32_t word, uint32_t address) {
  const uint32_t opcode = word >> 26;
  if (opcode != kJ && opcode != kJal) {
    return std::nullopt;
  }
  // The dereference relies on unconditional_transfer giving a value for both jump opcodes, the
  // only ones that get this far.
  const uint32_t target = unconditional_transfer(word, address)->target;
  // The 64-bit difference keeps its sign for backward targets. For a jal at 0x08804100 to
  // 0x08804000 it is -0x104 bytes, or -65 words, which makes the word 0x0411FFBF.
  const int64_t offset = (int64_t{target} - (int64_t{address} + 4)) / 4;
  // A branch reaches 32768 words back and 32767 forward from its delay slot, about 128 KiB each
  // way; a target further off has no relative form.
  if (offset < INT16_MIN || offset > INT16_MAX) {
    return std::nullopt;
  }
  return (opcode == kJal ? kBal : kB) | (static_cast<uint32_t>(offset) & 0xffff);
}

// The scan goes by section headers, so a file without them gives no findings. Data placed in an
// executable section is decoded like code and may be reported.
std::vector<OpcodeFinding> scan_code(const ElfImage& elf) {
  std::vector<OpcodeFinding> findings;
  for (const Section& s : elf.sections()) {
    if (!(s.header.sh_flags & SHF_EXECINSTR) || s.header.sh_type == SHT_NOBITS) {
      continue;
    }
    // Instructions are four bytes long, so one to three bytes left at the end of a section are not
    // looked at.
    for (size_t at = 0; at + 4 <= s.data.size(); at += 4) {
      uint32_t word = load_u32(s.data, at);
      Decoded d = decode_mips2(word);
      if (!d.allowed) {
        // The section's address is added because symbol_at expects an address in the image, not an
        // offset in the section.
        uint32_t address = s.header.sh_addr + static_cast<uint32_t>(at);
        findings.push_back({address, word, d.mnemonic, elf.symbol_at(address)});
      }
    }
  }
  return findings;
}

}  // namespace prx
