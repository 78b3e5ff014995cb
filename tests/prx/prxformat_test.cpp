// The PRX format's readers on small inputs made by hand: relocation records, the ELF
// image's sections and symbols, the jumps' targets, and the names in messages.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "elf_image.h"
#include "imports.h"
#include "opcodes.h"
#include "prx_file.h"

namespace {

// ---- Relocation records ----------------------------------------------------------------

struct Record {
  uint32_t offset;
  uint32_t type;
};

std::vector<uint8_t> records(const std::vector<Record>& list) {
  std::vector<uint8_t> bytes(list.size() * 8);
  for (size_t i = 0; i < list.size(); i++) {
    prx::store_u32(bytes, i * 8, list[i].offset);
    prx::store_u32(bytes, i * 8 + 4, list[i].type);
  }
  return bytes;
}

// The text of the Error that reading the records throws, or "" when they are read.
std::string refusal(const std::vector<Record>& list, uint32_t segment_bytes) {
  try {
    prx::read_relocation_records(".rel.text", records(list), segment_bytes);
    return "";
  } catch (const prx::Error& e) {
    return e.what();
  }
}

struct Refused {
  const char* name;
  std::vector<Record> records;
  std::string message;
};

TEST(RelocationRecords, EachFaultIsRefusedNamingTheRecord) {
  const Refused cases[] = {
      {"a high half without a low half after it, not the first record",
       {{0x0, R_MIPS_LO16}, {0x4, R_MIPS_HI16}},
       "relocation record 1 of .rel.text (offset 0x00000004): an R_MIPS_HI16 with no "
       "R_MIPS_LO16 after it"},
      {"a second high half after the only low half",
       {{0x0, R_MIPS_HI16}, {0x4, R_MIPS_LO16}, {0x8, R_MIPS_32}, {0xc, R_MIPS_HI16}},
       "relocation record 3 of .rel.text (offset 0x0000000c): an R_MIPS_HI16 with no "
       "R_MIPS_LO16 after it"},
      {"a high half as the only record",
       {{0x0, R_MIPS_HI16}},
       "relocation record 0 of .rel.text (offset 0x00000000): an R_MIPS_HI16 with no "
       "R_MIPS_LO16 after it"},
      {"a record at the segment's end",
       {{0x10, R_MIPS_32}},
       "relocation record 0 of .rel.text (offset 0x00000010): lies outside the segment's bytes "
       "or is not word-aligned"},
      {"a record past the end of the address space",
       {{0x4, R_MIPS_32}, {0xfffffffc, R_MIPS_32}},
       "relocation record 1 of .rel.text (offset 0xfffffffc): lies outside the segment's bytes "
       "or is not word-aligned"},
      {"a record not on a word",
       {{0x6, R_MIPS_32}},
       "relocation record 0 of .rel.text (offset 0x00000006): lies outside the segment's bytes "
       "or is not word-aligned"},
      {"a type the loader does not apply",
       {{0x0, R_MIPS_GPREL16}},
       "relocation record 0 of .rel.text (offset 0x00000000): type R_MIPS_GPREL16 (7), which the "
       "loader refuses"},
      {"an offset relative to segment 1",
       {{0x0, R_MIPS_32 | 0x100}},
       "relocation record 0 of .rel.text (offset 0x00000000): names a segment other than the "
       "module's one segment"},
      {"a value in segment 1",
       {{0x0, R_MIPS_32 | 0x10000}},
       "relocation record 0 of .rel.text (offset 0x00000000): names a segment other than the "
       "module's one segment"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.records, 16), c.message);
  }
}

// A word that the segment's bytes hold only in part is outside it.
TEST(RelocationRecords, TheLastWordMustLieWhollyInTheSegment) {
  EXPECT_EQ(refusal({{0x10, R_MIPS_32}}, 20), "");
  EXPECT_EQ(refusal({{0x10, R_MIPS_32}}, 19),
            "relocation record 0 of .rel.text (offset 0x00000010): lies outside the segment's "
            "bytes or is not word-aligned");
}

TEST(RelocationRecords, DataOfAPartRecordIsRefused) {
  std::vector<uint8_t> bytes = records({{0x0, R_MIPS_32}});
  bytes.pop_back();
  EXPECT_THROW(prx::read_relocation_records(".rel.text", bytes, 16), prx::Error);
}

// Each high half takes its carry from the next low half, past other high halves.
TEST(RelocationRecords, HighHalvesArePairedWithTheNextLowHalf) {
  const std::vector<prx::RelocationRecord> read =
      prx::read_relocation_records(".rel.text",
                                   records({{0x0, R_MIPS_HI16},
                                            {0x4, R_MIPS_HI16},
                                            {0x8, R_MIPS_HI16},
                                            {0xc, R_MIPS_LO16},
                                            {0x0, R_MIPS_HI16},
                                            {0x8, R_MIPS_LO16},
                                            {0xc, R_MIPS_26}}),
                                   16);
  ASSERT_EQ(read.size(), 7u);
  const uint32_t low_offsets[] = {0xc, 0xc, 0xc, 0, 0x8, 0, 0};
  const uint32_t offsets[] = {0x0, 0x4, 0x8, 0xc, 0x0, 0x8, 0xc};
  for (size_t i = 0; i < read.size(); i++) {
    EXPECT_EQ(read[i].offset, offsets[i]) << "record " << i;
    EXPECT_EQ(read[i].low_offset, low_offsets[i]) << "record " << i;
  }
  EXPECT_EQ(read[3].type, static_cast<uint32_t>(R_MIPS_LO16));
}

// ---- The ELF image -----------------------------------------------------------------------

// A linked ELF file made of a header, its section headers and then the sections' bytes,
// the last section ending at the last byte of the file.
class HandMadeElf {
 public:
  // Returns the new section's index.
  int section(const char* name, uint32_t type, uint32_t address, std::vector<uint8_t> bytes,
              uint32_t link = 0) {
    sections_.push_back({name, type, address, std::move(bytes), link});
    return static_cast<int>(sections_.size());
  }

  void symbol(const char* name, uint32_t value, uint32_t size, unsigned char type, int section) {
    symbols_.push_back({name, value, size, type, section});
  }

  // With the symbols given, as .symtab and .strtab, and the section names as .shstrtab.
  // `cut` bytes less at the end.
  std::vector<uint8_t> bytes(size_t cut = 0) {
    if (!symbols_.empty()) {
      std::vector<uint8_t> table(sizeof(Elf32_Sym)), names(1);
      for (const Named& s : symbols_) {
        Elf32_Sym sym{};
        sym.st_name = static_cast<uint32_t>(names.size());
        sym.st_value = s.value;
        sym.st_size = s.size;
        sym.st_info = ELF32_ST_INFO(STB_GLOBAL, s.type);
        sym.st_shndx = static_cast<uint16_t>(s.section);
        append(table, &sym, sizeof sym);
        append(names, s.name, std::strlen(s.name) + 1);
      }
      const int strings = static_cast<int>(sections_.size()) + 2;
      section(".symtab", SHT_SYMTAB, 0, table, static_cast<uint32_t>(strings));
      section(".strtab", SHT_STRTAB, 0, names);
    }
    std::vector<uint8_t> names(1);
    for (Part& p : sections_) {
      p.name_at = static_cast<uint32_t>(names.size());
      append(names, p.name, std::strlen(p.name) + 1);
    }
    const int shstrtab = section(".shstrtab", SHT_STRTAB, 0, names);
    sections_.back().name_at = static_cast<uint32_t>(names.size());
    append(sections_.back().data, ".shstrtab", 10);

    Elf32_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = type_;
    header.e_machine = EM_MIPS;
    header.e_ehsize = sizeof(Elf32_Ehdr);
    header.e_shoff = sizeof(Elf32_Ehdr);
    header.e_shentsize = sizeof(Elf32_Shdr);
    header.e_shnum = static_cast<uint16_t>(sections_.size() + 1);
    header.e_shstrndx = static_cast<uint16_t>(shstrtab);
    std::vector<uint8_t> out;
    append(out, &header, sizeof header);
    size_t data_at = sizeof(Elf32_Ehdr) + (sections_.size() + 1) * sizeof(Elf32_Shdr);
    Elf32_Shdr none{};
    append(out, &none, sizeof none);
    for (const Part& p : sections_) {
      Elf32_Shdr h{};
      h.sh_name = p.name_at;
      h.sh_type = p.type;
      h.sh_flags = p.type == SHT_PROGBITS ? SHF_ALLOC | SHF_EXECINSTR : 0;
      h.sh_addr = p.address;
      h.sh_offset = static_cast<uint32_t>(data_at);
      h.sh_size = static_cast<uint32_t>(p.data.size());
      h.sh_link = p.link;
      h.sh_entsize = p.type == SHT_SYMTAB ? sizeof(Elf32_Sym) : 0;
      append(out, &h, sizeof h);
      data_at += p.data.size();
    }
    for (const Part& p : sections_) {
      out.insert(out.end(), p.data.begin(), p.data.end());
    }
    out.erase(out.end() - static_cast<std::ptrdiff_t>(std::min(cut, out.size())), out.end());
    return out;
  }

 private:
  struct Part {
    const char* name;
    uint32_t type;
    uint32_t address;
    std::vector<uint8_t> data;
    uint32_t link;
    uint32_t name_at = 0;
  };
  struct Named {
    const char* name;
    uint32_t value;
    uint32_t size;
    unsigned char type;
    int section;
  };

  static void append(std::vector<uint8_t>& to, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    to.insert(to.end(), bytes, bytes + size);
  }

  std::vector<Part> sections_;
  std::vector<Named> symbols_;

 public:
  // ET_EXEC unless set.
  uint16_t type_ = ET_EXEC;
};

TEST(ElfImage, ASectionThatEndsAtTheFilesEndIsRead) {
  HandMadeElf made;
  made.section(".text", SHT_PROGBITS, 0x100, {1, 2, 3, 4, 5, 6, 7, 8});
  const std::vector<uint8_t> file = made.bytes();
  const prx::ElfImage elf(file);
  const prx::Section* shstrtab = elf.section(".shstrtab");
  ASSERT_NE(shstrtab, nullptr);
  EXPECT_EQ(shstrtab->header.sh_offset + shstrtab->header.sh_size, file.size());
  const prx::Section* text = elf.section(".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(text->data.begin(), text->data.end()),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

  HandMadeElf cut;
  cut.section(".text", SHT_PROGBITS, 0x100, {1, 2, 3, 4, 5, 6, 7, 8});
  try {
    prx::ElfImage(cut.bytes(1));
    FAIL() << "a section one byte past the file's end was read";
  } catch (const prx::Error& e) {
    EXPECT_STREQ(e.what(), "a section lies outside the file");
  }
}

std::string refusal(const std::vector<uint8_t>& file) {
  try {
    prx::ElfImage{file};
    return "";
  } catch (const prx::Error& e) {
    return e.what();
  }
}

// Where the section headers lie, and a header's field.
constexpr size_t kSectionHeaders = sizeof(Elf32_Ehdr);
size_t header_field(int section, size_t field) {
  return kSectionHeaders + section * sizeof(Elf32_Shdr) + field;
}

TEST(ElfImage, HeadersAndNamesOutsideTheFileOrTheirTableAreRefused) {
  HandMadeElf made;
  made.section(".text", SHT_PROGBITS, 0x100, {1, 2, 3, 4});
  const std::vector<uint8_t> file = made.bytes();
  ASSERT_EQ(refusal(file), "");

  std::vector<uint8_t> cut(file.begin(), file.begin() + header_field(2, 20));
  EXPECT_EQ(refusal(cut), "a section header lies outside the file");

  // .text's name at the end of the section names (.shstrtab, section 2).
  std::vector<uint8_t> named = file;
  const uint32_t names_size = prx::load_u32(file, header_field(2, offsetof(Elf32_Shdr, sh_size)));
  prx::store_u32(named, header_field(1, offsetof(Elf32_Shdr, sh_name)), names_size);
  EXPECT_EQ(refusal(named), "a name lies outside its string table");
  prx::store_u32(named, header_field(1, offsetof(Elf32_Shdr, sh_name)), names_size - 1);
  EXPECT_EQ(refusal(named), "");
}

TEST(ElfImage, OnlyA32BitLittleEndianElfFileIsRead) {
  HandMadeElf made;
  made.section(".text", SHT_PROGBITS, 0x100, {1, 2, 3, 4});
  const std::vector<uint8_t> file = made.bytes();
  const struct {
    const char* name;
    size_t at;
    uint8_t value;
    const char* refusal;
  } cases[] = {
      {"another magic", 1, 'e', "not an ELF file"},
      {"64-bit", EI_CLASS, ELFCLASS64, "not a 32-bit little-endian ELF file"},
      {"big-endian", EI_DATA, ELFDATA2MSB, "not a 32-bit little-endian ELF file"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> changed = file;
    changed[c.at] = c.value;
    EXPECT_EQ(refusal(changed), c.refusal) << c.name;
  }
}

// An empty section has no bytes wherever it says they lie; a section of one byte has it.
TEST(ElfImage, SectionsOfNoBytesAndOfOne) {
  HandMadeElf made;
  made.section(".empty", SHT_PROGBITS, 0x100, {});
  made.section(".one", SHT_PROGBITS, 0x100, {7});
  std::vector<uint8_t> file = made.bytes();
  prx::store_u32(file, header_field(1, offsetof(Elf32_Shdr, sh_offset)), 0x7ffffff0);
  const prx::ElfImage elf(file);
  ASSERT_NE(elf.section(".empty"), nullptr);
  EXPECT_TRUE(elf.section(".empty")->data.empty());
  ASSERT_NE(elf.section(".one"), nullptr);
  EXPECT_EQ(
      std::vector<uint8_t>(elf.section(".one")->data.begin(), elf.section(".one")->data.end()),
      std::vector<uint8_t>{7});
}

TEST(ElfImage, ASymbolTableMustNameAStringTable) {
  HandMadeElf made;
  const int text = made.section(".text", SHT_PROGBITS, 0x100, {1, 2, 3, 4});
  made.symbol("start", 0x100, 4, STT_FUNC, text);
  std::vector<uint8_t> file = made.bytes();
  // .symtab is section 2 of 5 (the null section, .text, .symtab, .strtab, .shstrtab).
  prx::store_u32(file, header_field(2, offsetof(Elf32_Shdr, sh_link)), 5);
  EXPECT_EQ(refusal(file), "the symbol table names no string table");
  prx::store_u32(file, header_field(2, offsetof(Elf32_Shdr, sh_link)), 4);
  EXPECT_EQ(refusal(file), "");
}

// In a relocatable file (a PRX) a symbol's value is an offset in its section; one of no
// section, or of a section index the file does not have, keeps its value.
TEST(ElfImage, SymbolsOfARelocatableFileLieInTheirSections) {
  HandMadeElf made;
  made.type_ = ET_REL;
  const int text = made.section(".text", SHT_PROGBITS, 0x100, std::vector<uint8_t>(16));
  made.symbol("inside", 0x8, 4, STT_FUNC, text);
  made.symbol("absolute", 0x30, 0, STT_NOTYPE, SHN_ABS);
  // The file has sections 0 to 4: null, .text, .symtab, .strtab and .shstrtab.
  made.symbol("past", 0x40, 0, STT_NOTYPE, 5);
  const prx::ElfImage elf(made.bytes());
  ASSERT_EQ(elf.sections().size(), 5u);
  const struct {
    const char* name;
    uint32_t address;
  } cases[] = {{"inside", 0x108}, {"absolute", 0x30}, {"past", 0x40}};
  for (const auto& c : cases) {
    const prx::Symbol* symbol = nullptr;
    for (const prx::Symbol& s : elf.symbols()) {
      if (s.name == c.name) symbol = &s;
    }
    ASSERT_NE(symbol, nullptr) << c.name;
    EXPECT_EQ(symbol->address, c.address) << c.name;
  }
}

// A name that runs to the end of its table without a NUL ends there.
TEST(ElfImage, ANameEndsAtItsTablesEnd) {
  HandMadeElf made;
  const int text = made.section(".text", SHT_PROGBITS, 0x100, {1, 2, 3, 4});
  made.symbol("last", 0x100, 4, STT_FUNC, text);
  std::vector<uint8_t> file = made.bytes();
  // .strtab (section 3) holds "\0last\0": its last byte leaves the table, and turns into a
  // letter so that a name read past the table would take it.
  const uint32_t at = prx::load_u32(file, header_field(3, offsetof(Elf32_Shdr, sh_offset)));
  const uint32_t size = prx::load_u32(file, header_field(3, offsetof(Elf32_Shdr, sh_size)));
  ASSERT_EQ(size, 6u);
  file[at + size - 1] = 'X';
  prx::store_u32(file, header_field(3, offsetof(Elf32_Shdr, sh_size)), size - 1);
  const prx::ElfImage elf(file);
  ASSERT_EQ(elf.symbols().size(), 2u);
  EXPECT_EQ(elf.symbols()[1].name, "last");
}

// An address takes the name of the function or object that holds it, else of the nearest
// label at or below it.
TEST(ElfImage, SymbolAtNamesTheSymbolThatHoldsTheAddressOrTheNearestLabelBelow) {
  HandMadeElf made;
  const int text = made.section(".text", SHT_PROGBITS, 0x100, std::vector<uint8_t>(0x200));
  made.symbol("start", 0x100, 0, STT_NOTYPE, text);
  made.symbol("later", 0x180, 0, STT_FUNC, text);
  made.symbol("middle", 0x140, 0, STT_NOTYPE, text);
  made.symbol("sized", 0x200, 0x10, STT_FUNC, text);
  made.symbol("table", 0x280, 0x8, STT_OBJECT, text);
  made.symbol("elsewhere", 0x120, 0, STT_NOTYPE, SHN_UNDEF);
  made.symbol("absolute", 0x130, 0, STT_NOTYPE, SHN_ABS);
  made.symbol("common", 0x150, 0, STT_NOTYPE, SHN_LORESERVE);
  const prx::ElfImage elf(made.bytes());
  const struct {
    uint32_t address;
    const char* name;
  } cases[] = {
      {0x0fc, ""},       {0x100, "start"}, {0x13c, "start"}, {0x140, "middle"}, {0x154, "middle"},
      {0x17c, "middle"}, {0x180, "later"}, {0x1fc, "later"}, {0x200, "sized"},  {0x20c, "sized"},
      {0x210, "later"},  {0x284, "table"}, {0x288, "later"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(elf.symbol_at(c.address), c.name) << std::hex << c.address;
  }
}

std::vector<uint8_t> words(std::initializer_list<uint32_t> list) {
  std::vector<uint8_t> bytes(list.size() * 4);
  size_t at = 0;
  for (uint32_t word : list) {
    prx::store_u32(bytes, at, word);
    at += 4;
  }
  return bytes;
}

// Every word of an executable section is scanned, its last one too.
TEST(ScanCode, FindsARefusedWordAtTheSectionsEnd) {
  HandMadeElf made;
  const int text = made.section(".text", SHT_PROGBITS, 0x100, words({0x27BDFFF0, 0x00800034}));
  made.symbol("trap_at_the_end", 0x100, 8, STT_FUNC, text);
  const prx::ElfImage elf(made.bytes());
  const std::vector<prx::OpcodeFinding> findings = prx::scan_code(elf);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].address, 0x104u);
  EXPECT_EQ(findings[0].word, 0x00800034u);
  EXPECT_EQ(findings[0].mnemonic, "teq (trap)");
  EXPECT_EQ(findings[0].function, "trap_at_the_end");
}

// The installed form keeps the program headers even where no segment's bytes follow them.
TEST(InstalledForm, KeepsTheProgramHeaders) {
  Elf32_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS32;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_type = ET_EXEC;
  header.e_phoff = sizeof(Elf32_Ehdr);
  header.e_phnum = 1;
  header.e_phentsize = sizeof(Elf32_Phdr);
  Elf32_Phdr segment{};
  segment.p_type = PT_LOAD;
  segment.p_filesz = sizeof(Elf32_Ehdr);  // the segment is the ELF header itself
  std::vector<uint8_t> file(sizeof header + sizeof segment + 16, 0xee);
  std::memcpy(file.data(), &header, sizeof header);
  std::memcpy(file.data() + sizeof header, &segment, sizeof segment);
  EXPECT_EQ(prx::installed_form(file).size(), sizeof header + sizeof segment);
}

// ---- Jump targets ------------------------------------------------------------------------

// A j or jal goes within the 256 MiB region of its delay slot: for one in the last word of
// a region, that is the next region.
TEST(Jumps, TheLastWordOfARegionJumpsIntoTheNext) {
  const uint32_t j = 0x08000040;    // j to word 0x40 of the region
  const uint32_t jal = 0x0C000040;  // jal to the same
  const std::optional<prx::Transfer> last = prx::unconditional_transfer(j, 0x0ffffffc);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->target, 0x10000100u);
  EXPECT_FALSE(last->links);
  const std::optional<prx::Transfer> before = prx::unconditional_transfer(jal, 0x0ffffff8);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->target, 0x00000100u);
  EXPECT_TRUE(before->links);
  // b +0x40 from the delay slot at 0x10000000.
  EXPECT_EQ(prx::relative_form(j, 0x0ffffffc), 0x10000040u);
}

// ---- Import entries ----------------------------------------------------------------------

TEST(ImportEntry, IsReadUpToTheDatasEndAndNotPastIt) {
  std::vector<uint8_t> bytes(21);
  prx::store_u32(bytes, 1, 0x00001000);
  prx::store_u32(bytes, 5, 0x40010000);
  bytes[9] = 5;
  bytes[10] = 0;
  bytes[11] = 3;
  prx::store_u32(bytes, 13, 0x00002000);
  prx::store_u32(bytes, 17, 0x00003000);
  const prx::ImportEntry entry = prx::read_import_entry(bytes, 1);
  EXPECT_EQ(entry.name, 0x1000u);
  EXPECT_EQ(entry.flags, 0x40010000u);
  EXPECT_EQ(entry.words, 5);
  EXPECT_EQ(entry.variables, 0);
  EXPECT_EQ(entry.functions, 3);
  EXPECT_EQ(entry.nids, 0x2000u);
  EXPECT_EQ(entry.stubs, 0x3000u);
  for (size_t offset : {size_t{2}, size_t{21}, size_t{100}}) {
    try {
      prx::read_import_entry(bytes, offset);
      ADD_FAILURE() << "read at offset " << offset;
    } catch (const prx::Error& e) {
      EXPECT_EQ(std::string(e.what()),
                "an import entry at offset " + std::to_string(offset) + " lies past the end");
    }
  }
}

// ---- Names in messages -------------------------------------------------------------------

TEST(RelocationNames, AreTheAbisOrTheNumber) {
  const struct {
    uint32_t type;
    const char* name;
  } cases[] = {
      {0, "R_MIPS_NONE"},           {4, "R_MIPS_26"},
      {12, "R_MIPS_GPREL32"},       {13, "relocation type 13"},
      {15, "relocation type 15"},   {16, "R_MIPS_SHIFT5"},
      {37, "R_MIPS_JALR"},          {50, "R_MIPS_TLS_TPREL_LO16"},
      {51, "R_MIPS_GLOB_DAT"},      {52, "relocation type 52"},
      {53, "relocation type 53"},   {125, "relocation type 125"},
      {126, "R_MIPS_COPY"},         {127, "R_MIPS_JUMP_SLOT"},
      {128, "relocation type 128"}, {255, "relocation type 255"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prx::mips_relocation_name(c.type), c.name) << c.type;
  }
}

}  // namespace
