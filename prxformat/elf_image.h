// A read-only view of a 32-bit little-endian ELF file held in memory, and the few
// helpers for reading and writing one: the ground that the PRX tool and the emulated
// handheld's loader share.
#ifndef PATHROTATOR_PRXFORMAT_ELF_IMAGE_H
#define PATHROTATOR_PRXFORMAT_ELF_IMAGE_H

#include <elf.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace prx {

// A malformed file or one that cannot be turned into a module; the text says why.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::vector<uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

uint32_t load_u32(std::span<const uint8_t> bytes, size_t offset);
uint16_t load_u16(std::span<const uint8_t> bytes, size_t offset);
void store_u32(std::span<uint8_t> bytes, size_t offset, uint32_t value);

// How hex() writes the letters: upper case for ids, types and fields (0xFFA0), lower case
// for addresses and machine words (0x08804000).
enum class HexCase { kUpper, kLower };

// "0x" and the value in hexadecimal, with at least `digits` digits.
std::string hex(uint64_t value, int digits = 0, HexCase letters = HexCase::kUpper);

struct Section {
  std::string name;
  Elf32_Shdr header;
  // The section's bytes in the file; empty for SHT_NOBITS.
  std::span<const uint8_t> data;
};

struct Symbol {
  std::string name;
  Elf32_Sym sym;
  // Where the symbol lies in the linked image: st_value in a linked file (ET_EXEC), the
  // address of its section plus st_value in a relocatable one (a PRX, ET_REL), whose
  // symbols are offsets in their sections.
  uint32_t address;
};

// The file's headers, sections and symbols. Throws Error when the file is not a 32-bit
// little-endian ELF file or a header points outside it.
class ElfImage {
 public:
  explicit ElfImage(std::vector<uint8_t> bytes);

  const Elf32_Ehdr& header() const { return header_; }
  const std::vector<Elf32_Phdr>& segments() const { return segments_; }
  const std::vector<Section>& sections() const { return sections_; }
  // Empty when the file has no .symtab.
  const std::vector<Symbol>& symbols() const { return symbols_; }
  std::span<const uint8_t> bytes() const { return bytes_; }

  // The first section of that name.
  const Section* section(std::string_view name) const;
  // The first symbol of that name that is defined.
  const Symbol* symbol(std::string_view name) const;
  // The name of the function or object whose extent holds the address, else of the
  // nearest label without a size before it, or "".
  std::string symbol_at(uint32_t address) const;

 private:
  std::vector<uint8_t> bytes_;
  Elf32_Ehdr header_{};
  std::vector<Elf32_Phdr> segments_;
  std::vector<Section> sections_;
  std::vector<Symbol> symbols_;
};

// The name of a MIPS relocation type as the ELF ABI spells it, e.g. "R_MIPS_GPREL16".
std::string mips_relocation_name(uint32_t type);

}  // namespace prx

#endif  // PATHROTATOR_PRXFORMAT_ELF_IMAGE_H
