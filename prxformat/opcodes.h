// Which instruction words the handheld's processor decodes: the MIPS II integer set.
#ifndef PATHROTATOR_PRXFORMAT_OPCODES_H
#define PATHROTATOR_PRXFORMAT_OPCODES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "elf_image.h"

namespace prx {

// What a load or store instruction does with memory: the bytes it moves (lwl and swl
// count as 4) and whether it writes. The address is its base register plus its offset.
struct MemoryAccess {
  uint32_t width;
  bool write;
};

struct Decoded {
  // Whether the word is a MIPS II integer instruction other than a trap.
  bool allowed;
  // Its mnemonic, or what the word is, e.g. "clz (SPECIAL2)" or "unknown opcode 0x3b".
  std::string mnemonic;
  // For an allowed load or store.
  std::optional<MemoryAccess> access = std::nullopt;
};

// Decodes one instruction word. Rejected: traps, coprocessor and floating-point
// instructions, 64-bit instructions, the SPECIAL2 and SPECIAL3 tables, instructions of
// later ISA levels (movz, movn, pref, rotr, ...) and words whose unused fields are not 0.
Decoded decode_mips2(uint32_t word);

// A jump or branch that always goes: j, jal, b (beq $0, $0) or bal (bgezal $0).
struct Transfer {
  uint32_t target;
  bool links;  // whether it sets $ra, as jal and bal do
};

// Where the word at `address` always goes; nothing for any other word.
std::optional<Transfer> unconditional_transfer(uint32_t word, uint32_t address);

// The position-independent form of a j or jal at `address`: the b or bal to the same
// target, which the loader need not relocate. Nothing for another word, or when the
// target lies beyond a branch's reach of 128 KiB.
std::optional<uint32_t> relative_form(uint32_t word, uint32_t address);

struct OpcodeFinding {
  uint32_t address;
  uint32_t word;
  std::string mnemonic;
  // The function that holds the word, or "".
  std::string function;
};

// Every rejected word in the executable sections of the file.
std::vector<OpcodeFinding> scan_code(const ElfImage& elf);

}  // namespace prx

#endif  // PATHROTATOR_PRXFORMAT_OPCODES_H
