// The handheld's relocatable module form, the PRX: an ELF file of its own type whose one
// loadable segment is linked at 0, with a module information record and relocation
// records that the firmware's loader applies when it places the segment.
#ifndef PATHROTATOR_PRXFORMAT_PRX_FILE_H
#define PATHROTATOR_PRXFORMAT_PRX_FILE_H

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace prx {

// The ELF file type of a PRX.
inline constexpr uint16_t prx_file_type = 0xFFA0;
// The section type of the loader's relocation records: 8-byte REL records whose r_info
// holds the relocation type in bits 0-7, the index of the segment that r_offset is
// relative to in bits 8-15 and that of the segment the value points into in bits 16-23.
inline constexpr uint32_t prx_relocation_section_type = 0x700000A0;
inline constexpr uint32_t relocation_record_size = 8;
// The same type marks a program header over relocation records.
inline constexpr uint32_t prx_relocation_segment_type = prx_relocation_section_type;
// e_flags: the handheld's processor, the Allegrex, as its own modules carry it.
inline constexpr uint32_t prx_machine_flags = 0x10A23001;

// The section of the 52-byte module information record, and its address words.
inline constexpr const char* module_info_section = ".rodata.sceModuleInfo";
inline constexpr uint32_t module_info_size = 52;
inline constexpr uint32_t module_info_gp_offset = 32;
inline constexpr uint32_t module_info_exports_start_offset = 36;
inline constexpr uint32_t module_info_exports_end_offset = 40;
inline constexpr uint32_t module_info_imports_start_offset = 44;
inline constexpr uint32_t module_info_imports_end_offset = 48;

// The bytes at the start of a file that tell a PRX: the ELF magic, 32-bit class,
// little-endian data, and the type 0xFFA0 at offset 16.
inline constexpr size_t prx_magic_size = 18;
bool has_prx_magic(std::span<const uint8_t> first_bytes);

// Whether the loader applies relocations of this type: R_MIPS_32, R_MIPS_26,
// R_MIPS_HI16 and R_MIPS_LO16.
bool loader_accepts(uint32_t relocation_type);

// One relocation record, as the loader applies it.
struct RelocationRecord {
  uint32_t offset;  // in the segment, word-aligned
  uint32_t type;
  // For an R_MIPS_HI16: the offset of the R_MIPS_LO16 after it, whose low half gives the
  // carry. 0 for the other types.
  uint32_t low_offset = 0;
};

// Reads the records of one relocation section or segment, `name` for the messages, over
// a segment of `segment_bytes` file bytes. Throws Error naming the record at fault when
// the data is not whole 8-byte records, a type is one the loader refuses, a record names
// a segment other than 0, lies outside the segment's bytes or is not word-aligned, or an
// R_MIPS_HI16 has no R_MIPS_LO16 after it.
std::vector<RelocationRecord> read_relocation_records(const std::string& name,
                                                      std::span<const uint8_t> data,
                                                      uint32_t segment_bytes);

// The PRX that users install: `prx` up to the end of what its program headers hold, that
// is without its section headers, symbols and names, with e_shoff, e_shnum and
// e_shstrndx 0. Throws Error when `prx` is not an ELF file whose program headers hold the
// first bytes after its headers.
std::vector<uint8_t> installed_form(std::span<const uint8_t> prx);

// Where a PRX's symbols for debugging lie: beside it, "pathrotator.prx" giving
// "pathrotator.sym.prx".
std::filesystem::path symbol_file_path(const std::filesystem::path& prx);

}  // namespace prx

#endif  // PATHROTATOR_PRXFORMAT_PRX_FILE_H
