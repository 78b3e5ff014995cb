// Checks of a PRX file's form: its headers, the module information record and the
// import table, as the loader reads them.
#ifndef PATHROTATOR_TOOLS_PRX_LAYOUT_H
#define PATHROTATOR_TOOLS_PRX_LAYOUT_H

#include <string>
#include <vector>

#include "elf_image.h"
#include "imports.h"
#include "runtime/module_info.h"

namespace prx::tool {

// What the module information record must hold besides its address words.
struct ExpectedRecord {
  uint16_t attribute = MODULE_ATTRIBUTE;
  uint8_t version[2] = {MODULE_VERSION_MINOR, MODULE_VERSION_MAJOR};
  std::string name = MODULE_NAME;
};

// Returns one line per fault, empty when the file (the one with its sections and
// symbols) is as the loader expects: an ELF file of type 0xFFA0 for MIPS with one PT_LOAD
// segment at address 0 whose p_paddr is the file offset of the record, and a program
// header of type 0x700000A0 over exactly the relocation sections' records; the record with the
// expected values, an empty export table and an import table of whole 20-byte entries; each entry
// with its name, 0x40010000, size 5, no variables, and NIDs and stubs that lie in .rodata.sceNid
// and .sceStub.text, NIDs that are those of the libraries' functions in `imports` (in order) and of
// the stubs' symbols, and stubs that are "jr $ra; nop"; an R_MIPS_32 record for each address word
// of the record and the entries; only relocation types that the loader applies.
std::vector<std::string> check_layout(const ElfImage& prx,
                                      const std::vector<ImportLibrary>& imports,
                                      const ExpectedRecord& expected = {});

}  // namespace prx::tool

#endif  // PATHROTATOR_TOOLS_PRX_LAYOUT_H
