// Turns the module's linked ELF file, kept with its relocations (ld -q), into the
// handheld's relocatable module form, the PRX.
#ifndef PATHROTATOR_TOOLS_PRX_PRX_WRITER_H
#define PATHROTATOR_TOOLS_PRX_PRX_WRITER_H

#include <cstdint>
#include <vector>

#include "elf_image.h"
#include "prx_file.h"

namespace prx::tool {

// Makes the PRX with its symbols, the file for debuggers (pathrotator.sym.prx); its
// installed_form() is the file that users install. In file order:
// - the ELF header (type 0xFFA0, e_flags prx_machine_flags, e_entry module_start);
// - two program headers: one PT_LOAD segment at address 0 holding every allocated
//   section, with p_paddr the file offset of the module information record, and one of
//   type 0x700000A0 over all the relocation records;
// - the segment's bytes, then the relocation records, section by section;
// - the sections' headers (of each allocated section, and of type 0x700000A0 over each
//   section's records), the ELF's symbols as offsets in their sections, and the names.
// Each relocated j and jal of the code becomes the b or bal to the same target, which
// the loader need not relocate. Fills the record's address words from the linker
// script's symbols _gp, __lib_ent_top,
// __lib_ent_bottom, __lib_stub_top and __lib_stub_bottom, each with an R_MIPS_32 record.
//
// Throws Error naming the cause when the ELF holds a relocation of a type the loader
// does not apply, an R_MIPS_HI16 without an R_MIPS_LO16 after it, static constructors,
// or lacks the record, module_start or one of those symbols.
std::vector<uint8_t> make_prx(const ElfImage& elf);

}  // namespace prx::tool

#endif  // PATHROTATOR_TOOLS_PRX_PRX_WRITER_H
