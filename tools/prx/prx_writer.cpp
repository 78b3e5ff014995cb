#include "prx_writer.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace prx {

namespace {

struct Relocation {
  uint32_t offset;
  uint32_t type;
};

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

uint32_t required_symbol(const ElfImage& elf, const char* name) {
  const Symbol* symbol = elf.symbol(name);
  if (symbol == nullptr) {
    throw Error(std::string("the ELF file has no symbol ") + name);
  }
  return symbol->sym.st_value;
}

// The relocations of one allocated section that the loader has to apply.
std::vector<Relocation> loader_relocations(const ElfImage& elf, const Section& rel) {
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
      if (shndx == SHN_UNDEF && symbol_index != 0) {
        throw Error("relocation at " + where(elf, target, offset) + " refers to undefined " +
                    elf.symbols()[symbol_index].name);
      }
    }
    out.push_back({offset, type});
  }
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

}  // namespace

std::vector<uint8_t> make_prx(const ElfImage& elf) {
  const Elf32_Ehdr& in = elf.header();
  if (in.e_machine != EM_MIPS) {
    throw Error("not a MIPS ELF file");
  }
  if (in.e_type != ET_EXEC) {
    throw Error("not a linked ELF file (ET_EXEC)");
  }
  for (const char* name : {".ctors", ".dtors", ".init_array", ".fini_array", ".preinit_array"}) {
    const Section* s = elf.section(name);
    if (s != nullptr && s->header.sh_size != 0) {
      throw Error(std::string("the module has static constructors or destructors (") + name +
                  "), which the loader never runs");
    }
  }

  // The allocated sections, in address order, and where each goes in the output.
  const std::vector<Section>& sections = elf.sections();
  std::vector<size_t> kept;
  for (size_t i = 0; i < sections.size(); ++i) {
    if (sections[i].header.sh_flags & SHF_ALLOC) {
      kept.push_back(i);
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [&](size_t a, size_t b) {
    return sections[a].header.sh_addr < sections[b].header.sh_addr;
  });
  std::map<size_t, uint16_t> output_index;  // input section index -> output index
  uint32_t file_size = 0;
  uint32_t memory_size = 0;
  uint32_t alignment = 16;
  for (size_t i : kept) {
    const Elf32_Shdr& h = sections[i].header;
    output_index[i] = static_cast<uint16_t>(output_index.size() + 1);
    uint32_t end = h.sh_addr + h.sh_size;
    memory_size = std::max(memory_size, end);
    if (h.sh_type != SHT_NOBITS) {
      file_size = std::max(file_size, end);
    }
    alignment = std::max(alignment, h.sh_addralign);
  }
  if (file_size == 0) {
    throw Error("the ELF file has no allocated contents");
  }

  std::vector<uint8_t> image(file_size, 0);
  for (size_t i : kept) {
    const Section& s = sections[i];
    if (s.header.sh_type != SHT_NOBITS) {
      std::copy(s.data.begin(), s.data.end(), image.begin() + s.header.sh_addr);
    }
  }

  std::map<size_t, std::vector<Relocation>> relocations;  // by input section index
  for (const Section& s : sections) {
    if (s.header.sh_type == SHT_RELA && output_index.contains(s.header.sh_info)) {
      throw Error("RELA relocations in " + s.name + " are not applied by the loader");
    }
    if (s.header.sh_type == SHT_REL && output_index.contains(s.header.sh_info)) {
      auto more = loader_relocations(elf, s);
      auto& list = relocations[s.header.sh_info];
      list.insert(list.end(), more.begin(), more.end());
    }
  }

  // The module information record's address words.
  const Section* info = elf.section(module_info_section);
  if (info == nullptr || info->header.sh_size != module_info_size) {
    throw Error(std::string("the ELF file has no ") + std::to_string(module_info_size) + "-byte " +
                module_info_section);
  }
  const uint32_t info_address = info->header.sh_addr;
  const std::pair<uint32_t, const char*> words[] = {
      {module_info_gp_offset, "_gp"},
      {module_info_exports_start_offset, "__lib_ent_top"},
      {module_info_exports_end_offset, "__lib_ent_bottom"},
      {module_info_imports_start_offset, "__lib_stub_top"},
      {module_info_imports_end_offset, "__lib_stub_bottom"},
  };
  size_t info_index = static_cast<size_t>(info - sections.data());
  auto& info_relocations = relocations[info_index];
  for (auto [offset, symbol] : words) {
    uint32_t address = info_address + offset;
    store_u32(image, address, required_symbol(elf, symbol));
    bool present = std::any_of(info_relocations.begin(), info_relocations.end(),
                               [&](const Relocation& r) { return r.offset == address; });
    if (!present) {
      info_relocations.push_back({address, R_MIPS_32});
    }
  }
  const uint32_t entry = required_symbol(elf, "module_start");

  // Output layout: headers, the segment, the relocation records, the symbols, the names,
  // the section headers.
  std::vector<uint8_t> out(sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr), 0);
  const uint32_t segment_offset = align_up(static_cast<uint32_t>(out.size()), alignment);
  out.resize(segment_offset);
  out.insert(out.end(), image.begin(), image.end());

  std::vector<Elf32_Shdr> headers(1, Elf32_Shdr{});
  std::string names(1, '\0');
  auto add_name = [&](const std::string& name) {
    auto at = static_cast<uint32_t>(names.size());
    names += name;
    names += '\0';
    return at;
  };
  for (size_t i : kept) {
    Elf32_Shdr h = sections[i].header;
    h.sh_name = add_name(sections[i].name);
    h.sh_offset = segment_offset + h.sh_addr;
    h.sh_link = 0;
    h.sh_info = 0;
    headers.push_back(h);
  }
  auto append_aligned = [&](std::span<const uint8_t> data) {
    out.resize(align_up(static_cast<uint32_t>(out.size()), 4));
    auto at = static_cast<uint32_t>(out.size());
    out.insert(out.end(), data.begin(), data.end());
    return at;
  };
  for (size_t i : kept) {
    auto found = relocations.find(i);
    if (found == relocations.end() || found->second.empty()) {
      continue;
    }
    std::vector<uint8_t> records(found->second.size() * sizeof(Elf32_Rel));
    for (size_t r = 0; r < found->second.size(); ++r) {
      store_u32(records, r * 8, found->second[r].offset);
      store_u32(records, r * 8 + 4, found->second[r].type);  // both segment indices 0
    }
    Elf32_Shdr h{};
    h.sh_name = add_name(".rel" + sections[i].name);
    h.sh_type = prx_relocation_section_type;
    h.sh_offset = append_aligned(records);
    h.sh_size = static_cast<uint32_t>(records.size());
    h.sh_info = output_index[i];
    h.sh_addralign = 4;
    h.sh_entsize = sizeof(Elf32_Rel);
    headers.push_back(h);
  }

  const Section* symtab = elf.section(".symtab");
  if (symtab != nullptr && symtab->header.sh_type == SHT_SYMTAB) {
    std::vector<uint8_t> symbols;
    uint32_t locals = 0;
    for (const Symbol& s : elf.symbols()) {
      Elf32_Sym sym = s.sym;
      if (sym.st_shndx != SHN_UNDEF && sym.st_shndx < SHN_LORESERVE) {
        auto mapped = output_index.find(sym.st_shndx);
        if (mapped == output_index.end()) {
          continue;  // a symbol of a section that is not loaded
        }
        sym.st_shndx = mapped->second;
      }
      if (ELF32_ST_BIND(sym.st_info) == STB_LOCAL) {
        ++locals;
      }
      const auto* raw = reinterpret_cast<const uint8_t*>(&sym);
      symbols.insert(symbols.end(), raw, raw + sizeof sym);
    }
    const Section& strtab = sections[symtab->header.sh_link];
    Elf32_Shdr h{};
    h.sh_name = add_name(".symtab");
    h.sh_type = SHT_SYMTAB;
    h.sh_offset = append_aligned(symbols);
    h.sh_size = static_cast<uint32_t>(symbols.size());
    h.sh_link = static_cast<uint32_t>(headers.size() + 1);
    h.sh_info = locals;
    h.sh_addralign = 4;
    h.sh_entsize = sizeof(Elf32_Sym);
    headers.push_back(h);
    Elf32_Shdr strings{};
    strings.sh_name = add_name(".strtab");
    strings.sh_type = SHT_STRTAB;
    strings.sh_offset = append_aligned(strtab.data);
    strings.sh_size = strtab.header.sh_size;
    strings.sh_addralign = 1;
    headers.push_back(strings);
  }
  Elf32_Shdr shstrtab{};
  shstrtab.sh_name = add_name(".shstrtab");
  shstrtab.sh_type = SHT_STRTAB;
  shstrtab.sh_addralign = 1;
  shstrtab.sh_size = static_cast<uint32_t>(names.size());
  shstrtab.sh_offset =
      append_aligned(std::span(reinterpret_cast<const uint8_t*>(names.data()), names.size()));
  headers.push_back(shstrtab);

  const uint32_t section_headers_offset = append_aligned({});
  for (const Elf32_Shdr& h : headers) {
    const auto* raw = reinterpret_cast<const uint8_t*>(&h);
    out.insert(out.end(), raw, raw + sizeof h);
  }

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
  header.e_flags = in.e_flags;
  header.e_ehsize = sizeof(Elf32_Ehdr);
  header.e_phentsize = sizeof(Elf32_Phdr);
  header.e_phnum = 1;
  header.e_shentsize = sizeof(Elf32_Shdr);
  header.e_shnum = static_cast<uint16_t>(headers.size());
  header.e_shstrndx = static_cast<uint16_t>(headers.size() - 1);
  std::memcpy(out.data(), &header, sizeof header);

  Elf32_Phdr segment{};
  segment.p_type = PT_LOAD;
  segment.p_offset = segment_offset;
  segment.p_vaddr = 0;
  segment.p_paddr = segment_offset + info_address;
  segment.p_filesz = file_size;
  segment.p_memsz = memory_size;
  segment.p_flags = PF_R | PF_W | PF_X;
  segment.p_align = alignment;
  std::memcpy(out.data() + sizeof header, &segment, sizeof segment);
  return out;
}

}  // namespace prx
