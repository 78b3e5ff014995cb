/*
 * Reads a whole ELF file into memory, checks its header and section table, then compares each
 * section's name with the wanted one. Names are found indirectly: e_shstrndx picks the section
 * that holds the name strings, and sh_name is an offset into it.
 */
#include "native/elf_section.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace pathrotator::sim {

std::optional<ElfSection> find_elf_section(const std::filesystem::path& file,
                                           std::string_view name) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto fail = [&](const char* why) { return std::runtime_error(file.string() + ": " + why); };
  Elf64_Ehdr header;
  // A file that cannot be opened reads as zero bytes, so it ends here too.
  if (bytes.size() < sizeof header) throw fail("not an ELF file");
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB) {
    throw fail("not a 64-bit little-endian ELF file");
  }
  const uint64_t table_end =
      header.e_shoff + static_cast<uint64_t>(header.e_shnum) * sizeof(Elf64_Shdr);
  // A file with no sections throws rather than giving nothing, since no index is below a count of
  // 0.
  if (header.e_shentsize != sizeof(Elf64_Shdr) || table_end > bytes.size() ||
      header.e_shstrndx >= header.e_shnum) {
    throw fail("damaged section table");
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), bytes.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  if (names.sh_offset + names.sh_size > bytes.size()) throw fail("damaged section names");
  for (const Elf64_Shdr& section : sections) {
    // Keeps room below at 1 or more; the subtraction is unsigned and would wrap.
    if (section.sh_name >= names.sh_size) continue;
    const char* section_name = bytes.data() + names.sh_offset + section.sh_name;
    const size_t room = names.sh_size - section.sh_name;
    // The last name may lack its terminator, so strnlen stops at the table's end.
    if (std::string_view(section_name, strnlen(section_name, room)) == name) {
      return ElfSection{section.sh_addr, section.sh_size};
    }
  }
  return std::nullopt;
}

}  // namespace pathrotator::sim
