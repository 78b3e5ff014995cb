// The firmware loader's reading of a PRX: the checks of its headers and module
// information record, the placing of its one segment at a load address with every
// relocation record applied, and its import table. No processor is involved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pathrotator::sim::emu {

// One imported function: where its 8-byte stub lies and what it names.
struct PrxImport {
  std::string library;
  uint32_t nid = 0;
  uint32_t stub = 0;  // the stub's address at the load address
};

// A module placed at its load address, relocated, with its stubs not yet patched.
struct PrxImage {
  uint32_t base = 0;            // load address of the segment
  std::vector<uint8_t> memory;  // the segment's bytes, p_memsz long, .bss zeroed
  uint32_t entry = 0;           // module_start
  uint32_t gp = 0;
  uint32_t module_info = 0;  // address of the 52-byte record
  std::vector<PrxImport> imports;
  // Extents of the executable sections, as addresses at the load address.
  struct Range {
    uint32_t begin;
    uint32_t end;
  };
  std::vector<Range> code;

  // The address of a defined function or object of the symbol table, at the load address.
  std::optional<uint32_t> symbol(std::string_view name) const;
  // "name+0x10" for an address inside a symbol's extent, "" otherwise.
  std::string describe(uint32_t address) const;

  struct Symbol {
    std::string name;
    uint32_t address;
    uint32_t size;
  };
  std::vector<Symbol> symbols;

  uint32_t read_u32(uint32_t address) const;
  void write_u32(uint32_t address, uint32_t value);
  bool contains(uint32_t address, uint32_t size) const {
    return address >= base && address - base <= memory.size() &&
           memory.size() - (address - base) >= size;
  }
};

// Reads a PRX as the firmware's loader does and places it at `base` (a multiple of 16).
// Checks: a 32-bit little-endian MIPS ELF file of type 0xFFA0 whose first program header
// is its one PT_LOAD segment, linked at 0, and whose others hold relocation records;
// p_paddr the file offset of a module information record inside that segment with no
// exports and an import table of whole 20-byte entries inside the module (the record's
// attribute, version and name are the firmware's check of which module it is,
// Firmware::check_module); each import entry of flags 0x40010000, 5 words and no
// variables, with its NID and stub tables inside the module. Applies the relocation
// records (type 0x700000A0) of the relocation sections, or where the file has none, those
// of the relocation program headers: R_MIPS_32, R_MIPS_26, R_MIPS_HI16 with the carry
// from the next R_MIPS_LO16, and R_MIPS_LO16. The code extents and symbols come from the
// file's sections, when it has them. Throws std::runtime_error whose text names the
// field, record or type at fault.
PrxImage load_prx(const std::vector<uint8_t>& file, uint32_t base);

// Takes the code extents and symbols from `with_symbols`, the module's file with its
// sections and symbols, after checking that `installed`, the file that was placed, is it
// without them. Throws std::runtime_error when it is not.
void take_symbols(PrxImage& image, std::span<const uint8_t> installed,
                  const std::vector<uint8_t>& with_symbols);

}  // namespace pathrotator::sim::emu
