/*
 * Parses an ELF file into owned bytes and views on them, with the file, byte and hex helpers that
 * this needs. The constructor works in a fixed order: identity, program headers, section headers,
 * section names and data, then symbols, which need the finished section list for their names and
 * addresses. Section data are spans into bytes_, so they are valid only while that buffer lives.
 * Lookups walk the vectors in file order, and malformed input ends in an Error.
 */
#include "elf_image.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace prx {

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw Error("cannot open " + path.string());
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in its failed state, where write does nothing, so this test
  // catches that case too.
  if (!out) {
    throw Error("cannot write " + path.string());
  }
}

uint32_t load_u32(std::span<const uint8_t> bytes, size_t offset) {
  if (offset + 4 > bytes.size()) {
    throw Error("read past the end of the data at offset " + std::to_string(offset));
  }
  // The bytes 78 56 34 12 give 0x12345678. The top byte is cast first because a plain byte is
  // promoted to int, where a shift by 24 could reach the sign bit.
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

uint16_t load_u16(std::span<const uint8_t> bytes, size_t offset) {
  if (offset + 2 > bytes.size()) {
    throw Error("read past the end of the data at offset " + std::to_string(offset));
  }
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Unlike the loads, this does not check the range: the caller must make sure that four bytes
// follow the offset.
void store_u32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

std::string hex(uint64_t value, int digits, HexCase letters) {
  // The widest 64-bit value needs 19 characters: "0x", 16 digits and the NUL. A larger `digits`
  // pads with zeros, so hex(0x1F, 8) gives "0x0000001F"; more than 21 digits would be cut off.
  char text[24];
  std::snprintf(text, sizeof text, letters == HexCase::kUpper ? "0x%0*llX" : "0x%0*llx", digits,
                static_cast<unsigned long long>(value));
  return text;
}

namespace {

// Copies a header struct out of the file; the host is little-endian like the file.
template <typename T>
T load_struct(std::span<const uint8_t> bytes, size_t offset, const char* what) {
  // Once the offset is known to be within the data, the subtraction cannot wrap, whereas offset +
  // sizeof(T) could for a huge offset.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    throw Error(std::string(what) + " lies outside the file");
  }
  T value;
  // The offset comes from the file and need not be aligned for T, hence a copy instead of a
  // pointer cast.
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

std::string string_at(std::span<const uint8_t> table, uint32_t offset) {
  if (offset >= table.size()) {
    throw Error("a name lies outside its string table");
  }
  const auto* start = reinterpret_cast<const char*>(table.data() + offset);
  // The length is bounded by the table, so a last name without its NUL ends where the table does.
  return std::string(start, strnlen(start, table.size() - offset));
}

}  // namespace

ElfImage::ElfImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
  static_assert(std::endian::native == std::endian::little);
  header_ = load_struct<Elf32_Ehdr>(bytes_, 0, "the ELF header");
  if (std::memcmp(header_.e_ident, ELFMAG, SELFMAG) != 0) {
    throw Error("not an ELF file");
  }
  if (header_.e_ident[EI_CLASS] != ELFCLASS32 || header_.e_ident[EI_DATA] != ELFDATA2LSB) {
    throw Error("not a 32-bit little-endian ELF file");
  }
  for (unsigned i = 0; i < header_.e_phnum; ++i) {
    // The step between headers is the file's own e_phentsize, not the size of the struct. The
    // size_t factor keeps the product from being computed in int.
    segments_.push_back(load_struct<Elf32_Phdr>(
        bytes_, header_.e_phoff + size_t{i} * header_.e_phentsize, "a program header"));
  }
  std::vector<Elf32_Shdr> headers;
  for (unsigned i = 0; i < header_.e_shnum; ++i) {
    headers.push_back(load_struct<Elf32_Shdr>(
        bytes_, header_.e_shoff + size_t{i} * header_.e_shentsize, "a section header"));
  }
  auto data_of = [&](const Elf32_Shdr& h) -> std::span<const uint8_t> {
    // An SHT_NOBITS section takes up no bytes in the file, so its offset and size must not be
    // checked against the file's length.
    if (h.sh_type == SHT_NOBITS || h.sh_size == 0) {
      return {};
    }
    if (h.sh_offset > bytes_.size() || bytes_.size() - h.sh_offset < h.sh_size) {
      throw Error("a section lies outside the file");
    }
    return std::span<const uint8_t>(bytes_).subspan(h.sh_offset, h.sh_size);
  };
  std::span<const uint8_t> names;
  // An index beyond the section list leaves `names` empty. The loop below then skips string_at,
  // which would throw on an empty table, and the file is still accepted.
  if (header_.e_shstrndx < headers.size()) {
    names = data_of(headers[header_.e_shstrndx]);
  }
  for (const Elf32_Shdr& h : headers) {
    // Asking for the data here checks the bounds of all sections at once, so a file with one bad
    // section is refused even if nobody reads that section.
    sections_.push_back({names.empty() ? "" : string_at(names, h.sh_name), h, data_of(h)});
  }
  for (const Section& s : sections_) {
    if (s.header.sh_type != SHT_SYMTAB) {
      continue;
    }
    if (s.header.sh_link >= sections_.size()) {
      throw Error("the symbol table names no string table");
    }
    std::span<const uint8_t> strings = sections_[s.header.sh_link].data;
    const bool section_offsets = header_.e_type != ET_EXEC && header_.e_type != ET_DYN;
    for (size_t at = 0; at + sizeof(Elf32_Sym) <= s.data.size(); at += sizeof(Elf32_Sym)) {
      auto sym = load_struct<Elf32_Sym>(s.data, at, "a symbol");
      uint32_t address = sym.st_value;
      // Reserved indexes such as SHN_ABS lie above the ordinary section numbers, so those values
      // stay as they are. A symbol at offset 0x20 of a section placed at 0x1000 gets the address
      // 0x1020.
      if (section_offsets && sym.st_shndx != SHN_UNDEF && sym.st_shndx < sections_.size()) {
        address += sections_[sym.st_shndx].header.sh_addr;
      }
      symbols_.push_back({string_at(strings, sym.st_name), sym, address});
    }
    // Only the first symbol table is read.
    break;
  }
}

const Section* ElfImage::section(std::string_view name) const {
  for (const Section& s : sections_) {
    if (s.name == name) {
      return &s;
    }
  }
  return nullptr;
}

const Symbol* ElfImage::symbol(std::string_view name) const {
  for (const Symbol& s : symbols_) {
    // Undefined symbols are passed over so that a mere reference does not hide a definition
    // further on.
    if (s.name == name && s.sym.st_shndx != SHN_UNDEF) {
      return &s;
    }
  }
  return nullptr;
}

std::string ElfImage::symbol_at(uint32_t address) const {
  const Symbol* nearest = nullptr;
  for (const Symbol& s : symbols_) {
    auto type = ELF32_ST_TYPE(s.sym.st_info);
    // The order of the tests matters: address >= s.address keeps the unsigned subtraction from
    // wrapping. A symbol at 0x100 of size 8 covers 0x100 to 0x107, and one of size 0 covers
    // nothing.
    if ((type == STT_FUNC || type == STT_OBJECT) && address >= s.address &&
        address - s.address < s.sym.st_size) {
      return s.name;
    }
    // A label without a size, as assembler sources often leave them.
    bool label = (type == STT_FUNC || type == STT_NOTYPE) && s.sym.st_size == 0 &&
                 !s.name.empty() && s.sym.st_shndx != SHN_UNDEF && s.sym.st_shndx < SHN_LORESERVE;
    // A label is only remembered, since a symbol with an extent may still follow and wins. The
    // strict comparison keeps the first of several labels at one address.
    if (label && s.address <= address && (nearest == nullptr || s.address > nearest->address)) {
      nearest = &s;
    }
  }
  return nearest == nullptr ? "" : nearest->name;
}

std::string mips_relocation_name(uint32_t type) {
  // The position in the table is the type number, R_MIPS_32 being 2 and R_MIPS_SHIFT5 16, so
  // entries must not be moved or dropped. The two types tested after it lie far above its end.
  static const char* const names[] = {
      "R_MIPS_NONE",
      "R_MIPS_16",
      "R_MIPS_32",
      "R_MIPS_REL32",
      "R_MIPS_26",
      "R_MIPS_HI16",
      "R_MIPS_LO16",
      "R_MIPS_GPREL16",
      "R_MIPS_LITERAL",
      "R_MIPS_GOT16",
      "R_MIPS_PC16",
      "R_MIPS_CALL16",
      "R_MIPS_GPREL32",
      "",
      "",
      "",
      "R_MIPS_SHIFT5",
      "R_MIPS_SHIFT6",
      "R_MIPS_64",
      "R_MIPS_GOT_DISP",
      "R_MIPS_GOT_PAGE",
      "R_MIPS_GOT_OFST",
      "R_MIPS_GOT_HI16",
      "R_MIPS_GOT_LO16",
      "R_MIPS_SUB",
      "R_MIPS_INSERT_A",
      "R_MIPS_INSERT_B",
      "R_MIPS_DELETE",
      "R_MIPS_HIGHER",
      "R_MIPS_HIGHEST",
      "R_MIPS_CALL_HI16",
      "R_MIPS_CALL_LO16",
      "R_MIPS_SCN_DISP",
      "R_MIPS_REL16",
      "R_MIPS_ADD_IMMEDIATE",
      "R_MIPS_PJUMP",
      "R_MIPS_RELGOT",
      "R_MIPS_JALR",
      "R_MIPS_TLS_DTPMOD32",
      "R_MIPS_TLS_DTPREL32",
      "R_MIPS_TLS_DTPMOD64",
      "R_MIPS_TLS_DTPREL64",
      "R_MIPS_TLS_GD",
      "R_MIPS_TLS_LDM",
      "R_MIPS_TLS_DTPREL_HI16",
      "R_MIPS_TLS_DTPREL_LO16",
      "R_MIPS_TLS_GOTTPREL",
      "R_MIPS_TLS_TPREL32",
      "R_MIPS_TLS_TPREL64",
      "R_MIPS_TLS_TPREL_HI16",
      "R_MIPS_TLS_TPREL_LO16",
      "R_MIPS_GLOB_DAT",
  };
  std::string name;
  if (type < std::size(names)) {
    name = names[type];
  } else if (type == R_MIPS_COPY) {
    name = "R_MIPS_COPY";
  } else if (type == R_MIPS_JUMP_SLOT) {
    name = "R_MIPS_JUMP_SLOT";
  }
  return name.empty() ? "relocation type " + std::to_string(type) : name;
}

}  // namespace prx
