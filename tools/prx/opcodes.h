// Which instruction words the handheld's processor decodes: the MIPS II integer set.
#ifndef PATHROTATOR_TOOLS_PRX_OPCODES_H
#define PATHROTATOR_TOOLS_PRX_OPCODES_H

#include <cstdint>
#include <string>
#include <vector>

#include "elf_image.h"

namespace prx {

struct Decoded {
  // Whether the word is a MIPS II integer instruction other than a trap.
  bool allowed;
  // Its mnemonic, or what the word is, e.g. "clz (SPECIAL2)" or "unknown opcode 0x3b".
  std::string mnemonic;
};

// Decodes one instruction word. Rejected: traps, coprocessor and floating-point
// instructions, 64-bit instructions, the SPECIAL2 and SPECIAL3 tables, instructions of
// later ISA levels (movz, movn, pref, rotr, ...) and words whose unused fields are not 0.
Decoded decode_mips2(uint32_t word);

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

#endif  // PATHROTATOR_TOOLS_PRX_OPCODES_H
