// The firmware libraries that the module imports, their function ids (NIDs), the entries
// of a PRX's import table, and the import stubs generated from them.
#ifndef PATHROTATOR_PRXFORMAT_IMPORTS_H
#define PATHROTATOR_PRXFORMAT_IMPORTS_H

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace prx {

// The SHA-1 digest of the bytes.
std::array<uint8_t, 20> sha1(std::string_view bytes);

// The firmware's id of a function: the first four bytes of the SHA-1 of its name, read
// as a little-endian word.
uint32_t nid_of(std::string_view function_name);

struct ImportLibrary {
  std::string name;
  std::vector<std::string> functions;
};

// Reads an import list: a library name at the start of a line, then its functions, one
// per indented line. '#' starts a comment. Throws Error on a function before any
// library, a library without functions or a name given twice.
std::vector<ImportLibrary> parse_import_list(std::string_view text);

// Bytes of one entry of the import table and of one stub.
inline constexpr uint32_t import_entry_size = 20;
inline constexpr uint32_t stub_size = 8;
// The entry's word at offset 4: its version and attributes.
inline constexpr uint32_t import_entry_flags = 0x40010000;
// The entry's size in words, at offset 8.
inline constexpr uint8_t import_entry_words = import_entry_size / 4;

// One entry of the import table, as its 20 bytes hold it.
struct ImportEntry {
  uint32_t name;  // address of the library's name
  uint32_t flags;
  uint8_t words;      // the entry's size in words
  uint8_t variables;  // imported variables
  uint16_t functions;
  uint32_t nids;   // address of the functions' NIDs, 4 bytes each
  uint32_t stubs;  // address of their stubs, stub_size bytes each
};

// The entry whose 20 bytes start at `offset`. Throws Error when they lie past the end.
ImportEntry read_import_entry(std::span<const uint8_t> bytes, size_t offset);

// The two instructions of an unpatched stub: jr $ra; nop.
inline constexpr uint32_t stub_jr_ra = 0x03E00008;
inline constexpr uint32_t stub_nop = 0x00000000;

// Assembler source (GNU as, MIPS) of the import table: one 20-byte entry per library in
// .lib.stub (name address, 0x40010000, entry size 5, no variables, the function count,
// the address of its NIDs, the address of its stubs), the NIDs in .rodata.sceNid and
// one global 8-byte stub per function, under the function's own name, in .sceStub.text.
std::string import_stub_source(const std::vector<ImportLibrary>& libraries);

}  // namespace prx

#endif  // PATHROTATOR_PRXFORMAT_IMPORTS_H
