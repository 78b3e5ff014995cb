// Turns the module's linked ELF file, kept with its relocations (ld -q), into the
// handheld's relocatable module form, the PRX.
#ifndef PATHROTATOR_TOOLS_PRX_PRX_WRITER_H
#define PATHROTATOR_TOOLS_PRX_PRX_WRITER_H

#include <cstdint>
#include <vector>

#include "elf_image.h"

namespace prx {

// The ELF file type of a PRX.
inline constexpr uint16_t prx_file_type = 0xFFA0;
// The section type of the loader's relocation records: 8-byte REL records whose r_info
// holds the relocation type in bits 0-7, the index of the segment that r_offset is
// relative to in bits 8-15 and that of the segment the value points into in bits 16-23.
inline constexpr uint32_t prx_relocation_section_type = 0x700000A0;

// The section of the 52-byte module information record, and its address words.
inline constexpr const char* module_info_section = ".rodata.sceModuleInfo";
inline constexpr uint32_t module_info_size = 52;
inline constexpr uint32_t module_info_gp_offset = 32;
inline constexpr uint32_t module_info_exports_start_offset = 36;
inline constexpr uint32_t module_info_exports_end_offset = 40;
inline constexpr uint32_t module_info_imports_start_offset = 44;
inline constexpr uint32_t module_info_imports_end_offset = 48;

// Whether the loader applies relocations of this type: R_MIPS_32, R_MIPS_26,
// R_MIPS_HI16 and R_MIPS_LO16.
bool loader_accepts(uint32_t relocation_type);

// Makes the PRX: one PT_LOAD segment at address 0 holding every allocated section, with
// p_paddr the file offset of the module information record; the relocation records of
// those sections in sections of type 0x700000A0; e_entry the address of module_start;
// and the ELF's symbols, outside the segment. Fills the record's address words from the
// linker script's symbols _gp, __lib_ent_top, __lib_ent_bottom, __lib_stub_top and
// __lib_stub_bottom, each with an R_MIPS_32 record.
//
// Throws Error naming the cause when the ELF holds a relocation of a type the loader
// does not apply, an R_MIPS_HI16 without an R_MIPS_LO16 after it, static constructors,
// or lacks the record, module_start or one of those symbols.
std::vector<uint8_t> make_prx(const ElfImage& elf);

}  // namespace prx

#endif  // PATHROTATOR_TOOLS_PRX_PRX_WRITER_H
