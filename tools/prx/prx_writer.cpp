#include "prx_writer.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "opcodes.h"

namespace prx::tool {

namespace {

// The input record's symbol is not kept, since the output record says only which word moves with
// the module and how. The offset is an address from 0 and also serves as an index into
// Placement::image.
struct Relocation {
  uint32_t offset;
  uint32_t type;
};

// Relocations to write, by the index of the input section they apply to.
using Relocations = std::map<size_t, std::vector<Relocation>>;

// Where the allocated sections go in the one segment.
struct Placement {
  std::vector<size_t> kept;                 // input section indices, in address order
  std::map<size_t, uint16_t> output_index;  // input section index -> output index
  // The end of the highest section, with or without contents. It exceeds image.size() by the part
  // of the segment that has no bytes in the file.
  uint32_t memory_size = 0;
  uint32_t alignment = 16;
  std::vector<uint8_t> image;  // the segment's bytes in the file
};

// The alignment must not be 0 but need not be a power of two. A value that is already a multiple
// stays as it is.
uint32_t align_up(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

std::string where(const ElfImage& elf, const Section& section, uint32_t address) {
  std::string text = hex(address) + " in " + section.name;
  std::string function = elf.symbol_at(address);
  if (!function.empty()) {
    text += " (" + function + ")";
  }
  return text;
}

// Throws instead of returning 0 for a missing symbol, because 0 is a valid address in a module
// linked at 0.
uint32_t required_symbol(const ElfImage& elf, const char* name) {
  const Symbol* symbol = elf.symbol(name);
  if (symbol == nullptr) {
    throw Error(std::string("the ELF file has no symbol ") + name);
  }
  return symbol->address;
}

// Refuses an ELF file that is no linked MIPS module the loader could run.
void validate(const ElfImage& elf) {
  const Elf32_Ehdr& in = elf.header();
  if (in.e_machine != EM_MIPS) {
    throw Error("not a MIPS ELF file");
  }
  // In a linked file, symbol values and relocation offsets are addresses, not offsets in a
  // section. The code below depends on that when it indexes the image with them.
  if (in.e_type != ET_EXEC) {
    throw Error("not a linked ELF file (ET_EXEC)");
  }
  for (const char* name : {".ctors", ".dtors", ".init_array", ".fini_array", ".preinit_array"}) {
    const Section* s = elf.section(name);
    // A section of size 0 passes, since it holds no function pointers that would have to run.
    if (s != nullptr && s->header.sh_size != 0) {
      throw Error(std::string("the module has static constructors or destructors (") + name +
                  "), which the loader never runs");
    }
  }
}

// The allocated sections in address order, and the segment's bytes.
Placement place(const ElfImage& elf) {
  const std::vector<Section>& sections = elf.sections();
  Placement p;
  for (size_t i = 0; i < sections.size(); ++i) {
    if (sections[i].header.sh_flags & SHF_ALLOC) {
      p.kept.push_back(i);
    }
  }
  // Stable, so that sections sharing an address, such as an empty one and the one after it, keep
  // their input order. The output indices and the output headers both follow this order.
  std::stable_sort(p.kept.begin(), p.kept.end(), [&](size_t a, size_t b) {
    return sections[a].header.sh_addr < sections[b].header.sh_addr;
  });
  uint32_t file_size = 0;
  for (size_t i : p.kept) {
    const Elf32_Shdr& h = sections[i].header;
    // The right side is evaluated before the map gains the entry, so the first section gets 1.
    // Index 0 belongs to the null section header.
    p.output_index[i] = static_cast<uint16_t>(p.output_index.size() + 1);
    // Addresses start at 0, so an end address is also a size. With .text at 0 of 0x1000 bytes,
    // .data at 0x1000 of 0x200 and .bss at 0x1200 of 0x800, file_size becomes 0x1200 and
    // memory_size 0x1a00.
    const uint32_t end = h.sh_addr + h.sh_size;
    p.memory_size = std::max(p.memory_size, end);
    if (h.sh_type != SHT_NOBITS) {
      file_size = std::max(file_size, end);
    }
    p.alignment = std::max(p.alignment, h.sh_addralign);
  }
  if (file_size == 0) {
    throw Error("the ELF file has no allocated contents");
  }
  // Gaps between sections stay 0, and so does a section without contents that lies below one with
  // contents, which therefore takes up room in the file.
  p.image.assign(file_size, 0);
  for (size_t i : p.kept) {
    const Section& s = sections[i];
    if (s.header.sh_type != SHT_NOBITS) {
      std::copy(s.data.begin(), s.data.end(), p.image.begin() + s.header.sh_addr);
    }
  }
  return p;
}

// The relocations of one allocated section that the loader has to apply.
std::vector<Relocation> loader_relocations(const ElfImage& elf, const Section& rel) {
  // The sh_info of a relocation section is the index of the section whose words it patches.
  const Section& target = elf.sections()[rel.header.sh_info];
  std::vector<Relocation> out;
  for (size_t at = 0; at + sizeof(Elf32_Rel) <= rel.data.size(); at += sizeof(Elf32_Rel)) {
    uint32_t offset = load_u32(rel.data, at);
    uint32_t info = load_u32(rel.data, at + 4);
    uint32_t type = ELF32_R_TYPE(info);
    uint32_t symbol_index = ELF32_R_SYM(info);
    if (type == R_MIPS_NONE) {
      continue;
    }
    // Tested before the symbol is looked at, so a type the loader does not apply is refused even
    // where the symbol is absolute and the record would be dropped.
    if (!loader_accepts(type)) {
      throw Error("relocation " + mips_relocation_name(type) + " at " + where(elf, target, offset) +
                  " is not applied by the loader, which takes only R_MIPS_32, R_MIPS_26, "
                  "R_MIPS_HI16 and R_MIPS_LO16");
    }
    if (symbol_index < elf.symbols().size()) {
      uint16_t shndx = elf.symbols()[symbol_index].sym.st_shndx;
      if (shndx == SHN_ABS) {
        continue;  // an absolute value does not move with the module
      }
      // Symbol 0 is the null symbol, which also has SHN_UNDEF. A record that names it refers to no
      // symbol by name, so it is kept, not refused.
      if (shndx == SHN_UNDEF && symbol_index != 0) {
        throw Error("relocation at " + where(elf, target, offset) + " refers to undefined " +
                    elf.symbols()[symbol_index].name);
      }
    }
    out.push_back({offset, type});
  }
  // In REL records the addend of a high half is completed by the low half that follows, whose sign
  // can carry into it. Several high halves may share one low half: HI16, HI16, LO16 passes, while
  // HI16, R_MIPS_32, LO16 throws. The check runs on the filtered list, which is what the loader
  // will see.
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i].type != R_MIPS_HI16) {
      continue;
    }
    size_t next = i;
    while (next < out.size() && out[next].type == R_MIPS_HI16) {
      ++next;
    }
    if (next == out.size() || out[next].type != R_MIPS_LO16) {
      throw Error("R_MIPS_HI16 at " + where(elf, target, out[i].offset) +
                  " has no R_MIPS_LO16 after it");
    }
  }
  return out;
}

// Relocations of sections that are not loaded, such as debug information, are passed over, because
// output_index holds only the allocated ones. The lists are keyed by input index, and several
// relocation sections for one target are joined in input order.
Relocations collect_relocations(const ElfImage& elf, const Placement& placement) {
  Relocations relocations;
  for (const Section& s : elf.sections()) {
    if (s.header.sh_type == SHT_RELA && placement.output_index.contains(s.header.sh_info)) {
      throw Error("RELA relocations in " + s.name + " are not applied by the loader");
    }
    if (s.header.sh_type == SHT_REL && placement.output_index.contains(s.header.sh_info)) {
      auto more = loader_relocations(elf, s);
      auto& list = relocations[s.header.sh_info];
      list.insert(list.end(), more.begin(), more.end());
    }
  }
  return relocations;
}

// Makes each relocated j and jal of the code a b or bal to the same target, which needs
// no relocation record: a branch reaches 128 KiB either way, more than the module spans.
void relax_jumps(const ElfImage& elf, Placement& placement, Relocations& relocations) {
  for (auto& [section, list] : relocations) {
    if (!(elf.sections()[section].header.sh_flags & SHF_EXECINSTR)) {
      continue;
    }
    // The instruction and its record must change together. A branch that kept its record would be
    // altered again at load time, and an absolute jump that lost it would still go to its link
    // address. Where relative_form gives no branch, both stay.
    std::erase_if(list, [&](const Relocation& r) {
      if (r.type != R_MIPS_26) {
        return false;
      }
      const auto branch = relative_form(load_u32(placement.image, r.offset), r.offset);
      if (branch) {
        store_u32(placement.image, r.offset, *branch);
      }
      return branch.has_value();
    });
  }
}

// Fills the module information record's address words, each with an R_MIPS_32 record.
void fill_record(const ElfImage& elf, Placement& placement, Relocations& relocations) {
  const Section* info = elf.section(module_info_section);
  // The size is checked before anything is stored, because the offsets below are fixed positions
  // within a record of exactly this size.
  if (info == nullptr || info->header.sh_size != module_info_size) {
    throw Error(std::string("the ELF file has no ") + std::to_string(module_info_size) + "-byte " +
                module_info_section);
  }
  const std::pair<uint32_t, const char*> words[] = {
      {module_info_gp_offset, "_gp"},
      {module_info_exports_start_offset, "__lib_ent_top"},
      {module_info_exports_end_offset, "__lib_ent_bottom"},
      {module_info_imports_start_offset, "__lib_stub_top"},
      {module_info_imports_end_offset, "__lib_stub_bottom"},
  };
  // The index comes from pointer arithmetic, so info has to point into the vector that sections()
  // returns. A section without relocations so far gets an empty list here.
  auto& info_relocations = relocations[static_cast<size_t>(info - elf.sections().data())];
  for (auto [offset, symbol] : words) {
    const uint32_t address = info->header.sh_addr + offset;
    store_u32(placement.image, address, required_symbol(elf, symbol));
    // A word that the linker already gave a record must not get a second one, or the loader would
    // add the load address to it twice.
    bool present = std::any_of(info_relocations.begin(), info_relocations.end(),
                               [&](const Relocation& r) { return r.offset == address; });
    if (!present) {
      info_relocations.push_back({address, R_MIPS_32});
    }
  }
}

// The output file as it grows, with the headers of its sections and their names.
struct Output {
  std::vector<uint8_t> bytes;
  // Starts with the null header that ELF requires at index 0.
  std::vector<Elf32_Shdr> headers = std::vector<Elf32_Shdr>(1, Elf32_Shdr{});
  // Starts with a NUL, so that name offset 0 is the empty name of the null header. The first name
  // added lands at 1; if that is ".text", the next lands at 7.
  std::string names = std::string(1, '\0');

  uint32_t name(const std::string& text) {
    auto at = static_cast<uint32_t>(names.size());
    names += text;
    names += '\0';
    return at;
  }
  // Appends the data at the next multiple of 4 and returns its offset.
  uint32_t append(std::span<const uint8_t> data) {
    bytes.resize(align_up(static_cast<uint32_t>(bytes.size()), 4));
    auto at = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return at;
  }
  // Overwrites bytes that must already exist; it does not grow the buffer. The value is copied in
  // the host's byte order, which has to be little-endian to match the ELFDATA2LSB in the header.
  template <typename T>
  void put(uint32_t offset, const T& value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
  }
};

// The relocation records, section by section, each run under a section header. Returns
// where the records begin and end in the file.
std::pair<uint32_t, uint32_t> write_relocations(Output& out, const ElfImage& elf,
                                                const Placement& placement,
                                                const Relocations& relocations) {
  // Rounded just as append() rounds, so this is where the first run will land. A record is two
  // 32-bit words, so the runs follow one another without padding and a single program header can
  // span them all.
  const auto begin = align_up(static_cast<uint32_t>(out.bytes.size()), 4);
  for (size_t i : placement.kept) {
    auto found = relocations.find(i);
    if (found == relocations.end() || found->second.empty()) {
      continue;
    }
    std::vector<uint8_t> records(found->second.size() * relocation_record_size);
    for (size_t r = 0; r < found->second.size(); ++r) {
      store_u32(records, r * 8, found->second[r].offset);
      store_u32(records, r * 8 + 4, found->second[r].type);  // both segment indices 0
    }
    Elf32_Shdr h{};
    h.sh_name = out.name(".rel" + elf.sections()[i].name);
    h.sh_type = prx_relocation_section_type;
    h.sh_offset = out.append(records);
    h.sh_size = static_cast<uint32_t>(records.size());
    // The index in the output file, which can differ from the input index used as the map's key.
    h.sh_info = placement.output_index.at(i);
    h.sh_addralign = 4;
    h.sh_entsize = relocation_record_size;
    out.headers.push_back(h);
  }
  // When no run is written, nothing pads the buffer and it may end below begin. With 0x1235 bytes,
  // begin is 0x1238, and the maximum makes the range empty instead of negative.
  return {begin, std::max(begin, static_cast<uint32_t>(out.bytes.size()))};
}

// The ELF's symbols of loaded sections, as offsets in their sections, and their names.
void write_symbols(Output& out, const ElfImage& elf, const Placement& placement) {
  const Section* symtab = elf.section(".symtab");
  if (symtab == nullptr || symtab->header.sh_type != SHT_SYMTAB) {
    return;
  }
  std::vector<uint8_t> symbols;
  uint32_t locals = 0;
  for (const Symbol& s : elf.symbols()) {
    Elf32_Sym sym = s.sym;
    // Undefined symbols and those with reserved indices, such as SHN_ABS, belong to no section, so
    // their value and index are copied unchanged.
    if (sym.st_shndx != SHN_UNDEF && sym.st_shndx < SHN_LORESERVE) {
      auto mapped = placement.output_index.find(sym.st_shndx);
      if (mapped == placement.output_index.end()) {
        continue;  // a symbol of a section that is not loaded
      }
      // Must come before the index is replaced, since it looks up the input section. A symbol at
      // 0x1040 in a section at 0x1000 becomes 0x40.
      sym.st_value -= elf.sections()[sym.st_shndx].header.sh_addr;
      sym.st_shndx = mapped->second;
    }
    // ELF wants the index of the first symbol that is not local in sh_info. Locals come first in a
    // symbol table and copying keeps the order, so their count is that index; the null symbol
    // counts as one.
    if (ELF32_ST_BIND(sym.st_info) == STB_LOCAL) {
      ++locals;
    }
    const auto* raw = reinterpret_cast<const uint8_t*>(&sym);
    symbols.insert(symbols.end(), raw, raw + sizeof sym);
  }
  // The string table is copied whole, so the name offsets in the copied symbols stay valid even
  // though some symbols were dropped.
  const Section& strtab = elf.sections()[symtab->header.sh_link];
  Elf32_Shdr h{};
  h.sh_name = out.name(".symtab");
  h.sh_type = SHT_SYMTAB;
  h.sh_offset = out.append(symbols);
  h.sh_size = static_cast<uint32_t>(symbols.size());
  // The symbol table's own header is not yet in the list. With 5 headers present it becomes number
  // 5, and its string table, pushed right after it, number 6.
  h.sh_link = static_cast<uint32_t>(out.headers.size() + 1);
  h.sh_info = locals;
  h.sh_addralign = 4;
  h.sh_entsize = sizeof(Elf32_Sym);
  out.headers.push_back(h);
  Elf32_Shdr strings{};
  strings.sh_name = out.name(".strtab");
  strings.sh_type = SHT_STRTAB;
  strings.sh_offset = out.append(strtab.data);
  strings.sh_size = strtab.header.sh_size;
  strings.sh_addralign = 1;
  out.headers.push_back(strings);
}

// The section name table and the section headers, at the end of the file. Returns the
// offset of the headers.
uint32_t write_section_headers(Output& out) {
  Elf32_Shdr shstrtab{};
  // The table's own name has to be added before its size and bytes are taken. No name may be added
  // after that.
  shstrtab.sh_name = out.name(".shstrtab");
  shstrtab.sh_type = SHT_STRTAB;
  shstrtab.sh_addralign = 1;
  shstrtab.sh_size = static_cast<uint32_t>(out.names.size());
  shstrtab.sh_offset =
      out.append(std::span(reinterpret_cast<const uint8_t*>(out.names.data()), out.names.size()));
  out.headers.push_back(shstrtab);
  // Appending nothing only pads to a multiple of 4 and gives the offset where the headers start.
  const uint32_t offset = out.append({});
  for (const Elf32_Shdr& h : out.headers) {
    const auto* raw = reinterpret_cast<const uint8_t*>(&h);
    out.bytes.insert(out.bytes.end(), raw, raw + sizeof h);
  }
  return offset;
}

}  // namespace

std::vector<uint8_t> make_prx(const ElfImage& elf) {
  validate(elf);
  Placement placement = place(elf);
  Relocations relocations = collect_relocations(elf, placement);
  relax_jumps(elf, placement, relocations);
  fill_record(elf, placement, relocations);
  const uint32_t entry = required_symbol(elf, "module_start");
  // The pointer needs no check here, because fill_record has already thrown if the section is
  // missing.
  const uint32_t info_address = elf.section(module_info_section)->header.sh_addr;

  Output out;
  constexpr uint32_t segments = 2;
  out.bytes.resize(sizeof(Elf32_Ehdr) + segments * sizeof(Elf32_Phdr));
  // The segment is loaded from address 0, so its file offset has to be a multiple of its
  // alignment. The headers take 52 + 2 * 32 = 116 bytes, which an alignment of 16 rounds up to
  // 128.
  const uint32_t segment_offset =
      align_up(static_cast<uint32_t>(out.bytes.size()), placement.alignment);
  out.bytes.resize(segment_offset);
  out.bytes.insert(out.bytes.end(), placement.image.begin(), placement.image.end());
  // Pushed in the order of kept, right after the null header, so that each header lands at the
  // index output_index gave it. The link and info fields are cleared because they would refer to
  // input sections.
  for (size_t i : placement.kept) {
    Elf32_Shdr h = elf.sections()[i].header;
    h.sh_name = out.name(elf.sections()[i].name);
    h.sh_offset = segment_offset + h.sh_addr;
    h.sh_link = 0;
    h.sh_info = 0;
    out.headers.push_back(h);
  }
  const auto [records_begin, records_end] = write_relocations(out, elf, placement, relocations);
  write_symbols(out, elf, placement);
  const uint32_t section_headers_offset = write_section_headers(out);

  Elf32_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS32;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = prx_file_type;
  header.e_machine = EM_MIPS;
  header.e_version = EV_CURRENT;
  header.e_entry = entry;
  header.e_phoff = sizeof(Elf32_Ehdr);
  header.e_shoff = section_headers_offset;
  header.e_flags = prx_machine_flags;
  header.e_ehsize = sizeof(Elf32_Ehdr);
  header.e_phentsize = sizeof(Elf32_Phdr);
  header.e_phnum = segments;
  header.e_shentsize = sizeof(Elf32_Shdr);
  header.e_shnum = static_cast<uint16_t>(out.headers.size());
  // The section name table is the last header pushed.
  header.e_shstrndx = static_cast<uint16_t>(out.headers.size() - 1);
  out.put(0, header);

  Elf32_Phdr segment{};
  segment.p_type = PT_LOAD;
  segment.p_offset = segment_offset;
  segment.p_vaddr = 0;
  segment.p_paddr = segment_offset + info_address;
  segment.p_filesz = static_cast<uint32_t>(placement.image.size());
  segment.p_memsz = placement.memory_size;
  segment.p_flags = PF_R | PF_W | PF_X;
  segment.p_align = placement.alignment;
  out.put(sizeof header, segment);

  Elf32_Phdr records{};
  records.p_type = prx_relocation_section_type;
  records.p_offset = records_begin;
  // Zero when there are no records. The memory size stays 0, as the records are not part of the
  // loaded segment.
  records.p_filesz = records_end - records_begin;
  records.p_align = 4;
  out.put(sizeof header + sizeof segment, records);
  return std::move(out.bytes);
}

}  // namespace prx::tool
