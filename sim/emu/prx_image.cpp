#include "emu/prx_image.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "elf_image.h"
#include "handheld/firmware.h"
#include "prx_writer.h"

namespace pathrotator::sim::emu {

namespace {

constexpr uint16_t kMachineMips = 8;
constexpr uint32_t kImportEntrySize = 20;
constexpr uint32_t kImportFlags = 0x40010000;
constexpr uint32_t kRelocationSize = 8;

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(why); }

// One relocation section's records, applied to the placed segment.
void relocate(PrxImage& image, const prx::Section& section, uint32_t file_size) {
  const auto& data = section.data;
  const size_t count = data.size() / kRelocationSize;
  if (data.size() % kRelocationSize != 0) {
    refuse("relocation section " + section.name + " is not made of 8-byte records");
  }
  for (size_t i = 0; i < count; i++) {
    const uint32_t offset = prx::load_u32(data, i * kRelocationSize);
    const uint32_t info = prx::load_u32(data, i * kRelocationSize + 4);
    const uint32_t type = info & 0xff;
    const std::string where = "relocation record " + std::to_string(i) + " of " + section.name +
                              " (offset " + hex(offset) + ")";
    if (!prx::loader_accepts(type)) {
      refuse(where + ": type " + prx::mips_relocation_name(type) + " (" + std::to_string(type) +
             "), which the loader refuses");
    }
    if ((info >> 8 & 0xff) != 0 || (info >> 16 & 0xff) != 0) {
      refuse(where + ": names a segment other than the module's one segment");
    }
    if (offset % 4 != 0 || offset > file_size || file_size - offset < 4) {
      refuse(where + ": lies outside the segment's bytes or is not word-aligned");
    }
    const uint32_t address = image.base + offset;
    const uint32_t word = image.read_u32(address);
    switch (type) {
      case R_MIPS_32:
        image.write_u32(address, word + image.base);
        break;
      case R_MIPS_26: {
        const uint32_t target = ((word & 0x03ffffff) << 2) + image.base;
        if ((target & 0xf0000000) != (address & 0xf0000000)) {
          refuse(where + ": the jump's target leaves the 256 MiB region");
        }
        image.write_u32(address, (word & 0xfc000000) | (target >> 2 & 0x03ffffff));
        break;
      }
      case R_MIPS_HI16: {
        // The carry from the low half comes from the next R_MIPS_LO16, as yet unapplied.
        size_t lo = i + 1;
        while (lo < count &&
               (prx::load_u32(data, lo * kRelocationSize + 4) & 0xff) != R_MIPS_LO16) {
          lo++;
        }
        if (lo == count) {
          refuse(where + ": an R_MIPS_HI16 with no R_MIPS_LO16 after it");
        }
        const uint32_t lo_offset = prx::load_u32(data, lo * kRelocationSize);
        if (lo_offset % 4 != 0 || lo_offset > file_size || file_size - lo_offset < 4) {
          refuse(where + ": its R_MIPS_LO16 lies outside the segment's bytes");
        }
        const auto low = static_cast<int16_t>(image.read_u32(image.base + lo_offset) & 0xffff);
        const uint32_t value = (word << 16) + static_cast<uint32_t>(int32_t{low}) + image.base;
        image.write_u32(address, (word & 0xffff0000) | ((value + 0x8000) >> 16 & 0xffff));
        break;
      }
      case R_MIPS_LO16:
        image.write_u32(address, (word & 0xffff0000) | ((word + image.base) & 0xffff));
        break;
    }
  }
}

std::string string_in(const PrxImage& image, uint32_t address, const std::string& what) {
  if (!image.contains(address, 1)) {
    refuse(what + " lies outside the module (" + hex(address) + ")");
  }
  const auto* start = reinterpret_cast<const char*>(image.memory.data() + (address - image.base));
  const size_t room = image.memory.size() - (address - image.base);
  const size_t length = strnlen(start, room);
  if (length == room) {
    refuse(what + " has no terminating NUL inside the module");
  }
  return std::string(start, length);
}

void read_imports(PrxImage& image, uint32_t start, uint32_t end) {
  if (end < start || (end - start) % kImportEntrySize != 0 || !image.contains(start, end - start)) {
    refuse("module information record: the import table " + hex(start) + "-" + hex(end) +
           " is not whole 20-byte entries inside the module");
  }
  for (uint32_t entry = start; entry < end; entry += kImportEntrySize) {
    const std::string where = "import entry at " + hex(entry);
    const std::string library = string_in(image, image.read_u32(entry), where + ": its name");
    const std::string named = where + " (\"" + library + "\")";
    const uint32_t flags = image.read_u32(entry + 4);
    if (flags != kImportFlags) {
      refuse(named + ": flags " + hex(flags) + ", not 0x40010000");
    }
    const uint32_t sizes = image.read_u32(entry + 8);
    const uint32_t words = sizes & 0xff;
    const uint32_t variables = sizes >> 8 & 0xff;
    const uint32_t functions = sizes >> 16;
    if (words != kImportEntrySize / 4) {
      refuse(named + ": entry size " + std::to_string(words) + " words, not 5");
    }
    if (variables != 0) {
      refuse(named + ": imports " + std::to_string(variables) +
             " variables, which the loader does not resolve");
    }
    const uint32_t nids = image.read_u32(entry + 12);
    const uint32_t stubs = image.read_u32(entry + 16);
    if (!image.contains(nids, functions * 4) || nids % 4 != 0) {
      refuse(named + ": its NID table " + hex(nids) + " lies outside the module");
    }
    if (!image.contains(stubs, functions * 8) || stubs % 4 != 0) {
      refuse(named + ": its stub table " + hex(stubs) + " lies outside the module");
    }
    for (uint32_t i = 0; i < functions; i++) {
      image.imports.push_back({library, image.read_u32(nids + 4 * i), stubs + 8 * i});
    }
  }
}

}  // namespace

uint32_t PrxImage::read_u32(uint32_t address) const {
  uint32_t value;
  std::memcpy(&value, memory.data() + (address - base), 4);
  return value;
}

void PrxImage::write_u32(uint32_t address, uint32_t value) {
  std::memcpy(memory.data() + (address - base), &value, 4);
}

std::optional<uint32_t> PrxImage::symbol(std::string_view name) const {
  for (const Symbol& s : symbols) {
    if (s.name == name) return s.address;
  }
  return std::nullopt;
}

std::string PrxImage::describe(uint32_t address) const {
  for (const Symbol& s : symbols) {
    if (address >= s.address && address - s.address < s.size) {
      char offset[16];
      std::snprintf(offset, sizeof offset, "+0x%x", address - s.address);
      return s.name + offset;
    }
  }
  return "";
}

PrxImage load_prx(const std::vector<uint8_t>& file, uint32_t base) {
  const prx::ElfImage elf(file);
  const Elf32_Ehdr& header = elf.header();
  if (header.e_machine != kMachineMips) {
    refuse("ELF machine " + std::to_string(header.e_machine) + ", not MIPS (8)");
  }
  if (header.e_type != prx::prx_file_type) {
    char type[8];
    std::snprintf(type, sizeof type, "0x%04X", header.e_type);
    refuse(std::string("ELF type ") + type + ", not a PRX (0xFFA0)");
  }
  if (elf.segments().size() != 1 || elf.segments()[0].p_type != PT_LOAD) {
    refuse("a PRX has exactly one program header, of type PT_LOAD; this file has " +
           std::to_string(elf.segments().size()));
  }
  const Elf32_Phdr& segment = elf.segments()[0];
  if (segment.p_vaddr != 0) {
    refuse("the segment is linked at " + hex(segment.p_vaddr) + ", not 0");
  }
  if (segment.p_filesz > segment.p_memsz || segment.p_offset > file.size() ||
      file.size() - segment.p_offset < segment.p_filesz) {
    refuse("the segment's bytes lie outside the file");
  }
  if (segment.p_paddr < segment.p_offset || segment.p_paddr - segment.p_offset > segment.p_filesz ||
      segment.p_filesz - (segment.p_paddr - segment.p_offset) < prx::module_info_size) {
    refuse("p_paddr " + hex(segment.p_paddr) +
           " is not the file offset of a module information record inside the segment");
  }
  check_module_info(file.data() + segment.p_paddr);

  PrxImage image;
  image.base = base;
  image.memory.assign(segment.p_memsz, 0);
  std::memcpy(image.memory.data(), file.data() + segment.p_offset, segment.p_filesz);
  image.module_info = base + (segment.p_paddr - segment.p_offset);
  image.entry = base + header.e_entry;
  if (header.e_entry >= segment.p_filesz) {
    refuse("the entry point " + hex(header.e_entry) + " lies outside the segment");
  }

  for (const prx::Section& section : elf.sections()) {
    if (section.header.sh_type == prx::prx_relocation_section_type) {
      relocate(image, section, segment.p_filesz);
    }
    if ((section.header.sh_flags & SHF_EXECINSTR) && (section.header.sh_flags & SHF_ALLOC) &&
        section.header.sh_size > 0) {
      image.code.push_back(
          {base + section.header.sh_addr, base + section.header.sh_addr + section.header.sh_size});
    }
  }
  for (const prx::Symbol& symbol : elf.symbols()) {
    const auto type = ELF32_ST_TYPE(symbol.sym.st_info);
    if ((type == STT_FUNC || type == STT_OBJECT) && symbol.sym.st_shndx != SHN_UNDEF) {
      image.symbols.push_back({symbol.name, base + symbol.sym.st_value, symbol.sym.st_size});
    }
  }

  const uint32_t info = image.module_info;
  image.gp = image.read_u32(info + prx::module_info_gp_offset);
  const uint32_t exports_start = image.read_u32(info + prx::module_info_exports_start_offset);
  const uint32_t exports_end = image.read_u32(info + prx::module_info_exports_end_offset);
  if (exports_start != exports_end) {
    refuse("module information record: the module exports entries (" + hex(exports_start) + "-" +
           hex(exports_end) + "); a plug-in exports none");
  }
  read_imports(image, image.read_u32(info + prx::module_info_imports_start_offset),
               image.read_u32(info + prx::module_info_imports_end_offset));
  return image;
}

}  // namespace pathrotator::sim::emu
