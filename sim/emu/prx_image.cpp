/*
 * Turns the bytes of a PRX into a module placed at a load address, or throws with the reason.
 * load_prx checks the headers, copies the one segment into zeroed memory and applies the
 * relocations. Only then does it read the module information record and the import table, whose
 * addresses are right only once relocated. The addresses kept in PrxImage include base, so an
 * access to its memory takes base off first. take_symbols can later swap in the code extents and
 * symbols of a fuller file of the same build.
 */
#include "emu/prx_image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "elf_image.h"
#include "imports.h"
#include "prx_file.h"

namespace pathrotator::sim::emu {

namespace {

constexpr uint16_t kMachineMips = 8;
// More than the user memory of the system menu could hold.
constexpr uint32_t kLargestSegment = 16 * 1024 * 1024;

std::string hex(uint32_t value) { return prx::hex(value, 8, prx::HexCase::kLower); }

[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(why); }

// One relocation section's or segment's records, applied to the placed segment.
void relocate(PrxImage& image, const std::string& name, std::span<const uint8_t> data,
              uint32_t file_size) {
  for (const prx::RelocationRecord& record : prx::read_relocation_records(name, data, file_size)) {
    // Record offsets count from the start of the segment. As the segment is linked at 0, an
    // address stored in it needs just base added.
    const uint32_t address = image.base + record.offset;
    const uint32_t word = image.read_u32(address);
    switch (record.type) {
      case R_MIPS_32:
        image.write_u32(address, word + image.base);
        break;
      case R_MIPS_26: {
        // The field counts words, not bytes: 0x0c000010 holds 0x10, which is byte 0x40. At a base
        // of 0x08804000 the target is 0x08804040 and the word becomes 0x0e201010.
        const uint32_t target = ((word & 0x03ffffff) << 2) + image.base;
        // A MIPS jump stores 28 bits of its target and takes the top four from where it stands, so
        // no field could reach another region.
        if ((target & 0xf0000000) != (address & 0xf0000000)) {
          refuse("relocation at offset " + hex(record.offset) + " of " + name +
                 ": the jump's target leaves the 256 MiB region");
        }
        image.write_u32(address, (word & 0xfc000000) | (target >> 2 & 0x03ffffff));
        break;
      }
      case R_MIPS_HI16: {
        // The carry from the low half comes from the next R_MIPS_LO16, as yet unapplied.
        const auto low =
            static_cast<int16_t>(image.read_u32(image.base + record.low_offset) & 0xffff);
        // The processor adds the low half as a signed number, so the high half is rounded up when
        // the low one will be negative. With halves 0x0001 and 0x9000 the value is 0x9000; at base
        // 0x08804000 it is 0x0880d000, and adding 0x8000 gives a high half of 0x0881. The low half
        // becomes 0xd000, or -0x3000, and the two meet at 0x0880d000.
        const uint32_t value = (word << 16) + static_cast<uint32_t>(int32_t{low}) + image.base;
        image.write_u32(address, (word & 0xffff0000) | ((value + 0x8000) >> 16 & 0xffff));
        break;
      }
      case R_MIPS_LO16:
        // The carry out of these 16 bits is dropped here, since R_MIPS_HI16 has counted it in the
        // high half.
        image.write_u32(address, (word & 0xffff0000) | ((word + image.base) & 0xffff));
        break;
    }
  }
}

// Looks for the NUL no further than the end of the segment, so a name that runs up to the last
// byte is refused rather than read past it.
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
  // Both ends are guest addresses from the relocated record. The order is tested first because the
  // unsigned difference would wrap; equal ends inside the module mean no imports.
  if (end < start || (end - start) % prx::import_entry_size != 0 ||
      !image.contains(start, end - start)) {
    refuse("module information record: the import table " + hex(start) + "-" + hex(end) +
           " is not whole 20-byte entries inside the module");
  }
  for (uint32_t entry = start; entry < end; entry += prx::import_entry_size) {
    const std::string where = "import entry at " + hex(entry);
    const prx::ImportEntry e = prx::read_import_entry(image.memory, entry - image.base);
    const std::string library = string_in(image, e.name, where + ": its name");
    const std::string named = where + " (\"" + library + "\")";
    if (e.flags != prx::import_entry_flags) {
      refuse(named + ": flags " + hex(e.flags) + ", not 0x40010000");
    }
    if (e.words != prx::import_entry_words) {
      refuse(named + ": entry size " + std::to_string(e.words) + " words, not 5");
    }
    if (e.variables != 0) {
      refuse(named + ": imports " + std::to_string(e.variables) +
             " variables, which the loader does not resolve");
    }
    const uint32_t functions = e.functions;
    const uint32_t nids = e.nids;
    const uint32_t stubs = e.stubs;
    if (!image.contains(nids, functions * 4) || nids % 4 != 0) {
      refuse(named + ": its NID table " + hex(nids) + " lies outside the module");
    }
    if (!image.contains(stubs, functions * 8) || stubs % 4 != 0) {
      refuse(named + ": its stub table " + hex(stubs) + " lies outside the module");
    }
    // The two tables run in step, 4 bytes a NID and 8 bytes a stub: function 3 has its NID at nids
    // + 12 and its stub at stubs + 24.
    for (uint32_t i = 0; i < functions; i++) {
      image.imports.push_back({library, image.read_u32(nids + 4 * i), stubs + 8 * i});
    }
  }
}

// One PT_LOAD segment first; the other program headers only over relocation records.
void check_program_headers(const prx::ElfImage& elf) {
  const auto& segments = elf.segments();
  const auto loads = std::count_if(segments.begin(), segments.end(),
                                   [](const Elf32_Phdr& p) { return p.p_type == PT_LOAD; });
  // Testing for an empty table first keeps segments[0] valid, and the count over the whole table
  // catches a second PT_LOAD further on.
  if (segments.empty() || segments[0].p_type != PT_LOAD || loads != 1) {
    refuse("a PRX has exactly one program header of type PT_LOAD, the first; this file has " +
           std::to_string(loads) + " of " + std::to_string(segments.size()));
  }
  for (size_t i = 1; i < segments.size(); i++) {
    if (segments[i].p_type != prx::prx_relocation_segment_type) {
      refuse("program header " + std::to_string(i) + " has type " +
             prx::hex(segments[i].p_type, 8) + ", which the loader does not take");
    }
  }
}

// The relocation sections' records where the file has such sections, as PPSSPP reads
// them; the relocation segments' records otherwise, as the installed file holds them.
void apply_relocations(PrxImage& image, const prx::ElfImage& elf, uint32_t file_size) {
  bool from_sections = false;
  for (const prx::Section& section : elf.sections()) {
    if (section.header.sh_type == prx::prx_relocation_section_type) {
      relocate(image, section.name, section.data, file_size);
      from_sections = true;
    }
  }
  // One source only: records applied from both would add base twice to the same words.
  if (from_sections) return;
  const std::span<const uint8_t> file = elf.bytes();
  for (size_t i = 1; i < elf.segments().size(); i++) {
    const Elf32_Phdr& records = elf.segments()[i];
    // The offset is compared before the subtraction, which would wrap to a huge size for an offset
    // past the end of the file.
    if (records.p_offset > file.size() || file.size() - records.p_offset < records.p_filesz) {
      refuse("the relocation records of program header " + std::to_string(i) +
             " lie outside the file");
    }
    relocate(image, "program header " + std::to_string(i),
             file.subspan(records.p_offset, records.p_filesz), file_size);
  }
}

// The code extents and symbols of the file's sections.
void read_sections(PrxImage& image, const prx::ElfImage& elf) {
  // Cleared first so that take_symbols replaces what load_prx found instead of adding to it.
  image.code.clear();
  image.symbols.clear();
  for (const prx::Section& section : elf.sections()) {
    // Only sections that are both executable and loaded count as code. PrxRunner::start scans
    // these extents for words to refuse, so data must stay out of them.
    if ((section.header.sh_flags & SHF_EXECINSTR) && (section.header.sh_flags & SHF_ALLOC) &&
        section.header.sh_size > 0) {
      const uint32_t begin = image.base + section.header.sh_addr;
      if (!image.contains(begin, section.header.sh_size)) {
        refuse("code section " + section.name + " (" + hex(section.header.sh_addr) + ", " +
               std::to_string(section.header.sh_size) + " bytes) lies outside the segment");
      }
      image.code.push_back({begin, begin + section.header.sh_size});
    }
  }
  for (const prx::Symbol& symbol : elf.symbols()) {
    const auto type = ELF32_ST_TYPE(symbol.sym.st_info);
    // An undefined symbol has no place in the module, and other types, such as section or file
    // names, would not name a function or an object.
    if ((type == STT_FUNC || type == STT_OBJECT) && symbol.sym.st_shndx != SHN_UNDEF) {
      image.symbols.push_back({symbol.name, image.base + symbol.address, symbol.sym.st_size});
    }
  }
}

}  // namespace

void take_symbols(PrxImage& image, std::span<const uint8_t> installed,
                  const std::vector<uint8_t>& with_symbols) {
  // The whole files are compared, byte for byte, because symbols of another build would put names
  // on the wrong addresses without any other sign.
  if (prx::installed_form(with_symbols) !=
      std::vector<uint8_t>(installed.begin(), installed.end())) {
    refuse("it is not the module without its symbols: the two files come from different builds");
  }
  read_sections(image, prx::ElfImage(with_symbols));
}

uint32_t PrxImage::read_u32(uint32_t address) const {
  uint32_t value;
  // The address is not checked here: four bytes from it must lie inside the module. memcpy allows
  // an unaligned address and takes the bytes in the host's order, so the host must be
  // little-endian like the module.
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
    // Written as a difference so that address plus size cannot overflow. A symbol of size 0 covers
    // nothing, and where extents overlap the first in the table wins.
    if (address >= s.address && address - s.address < s.size) {
      return s.name + "+" + prx::hex(address - s.address, 0, prx::HexCase::kLower);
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
    refuse("ELF type " + prx::hex(header.e_type, 4) + ", not a PRX (0xFFA0)");
  }
  check_program_headers(elf);
  const Elf32_Phdr& segment = elf.segments()[0];
  if (segment.p_vaddr != 0) {
    refuse("the segment is linked at " + hex(segment.p_vaddr) + ", not 0");
  }
  // The memory size may be larger than the file size, as the difference is .bss, but never
  // smaller, or the copy below would run past the image's memory.
  if (segment.p_filesz > segment.p_memsz || segment.p_offset > file.size() ||
      file.size() - segment.p_offset < segment.p_filesz) {
    refuse("the segment's bytes lie outside the file");
  }
  if (segment.p_memsz > kLargestSegment) {
    refuse("the segment takes " + std::to_string(segment.p_memsz) +
           " bytes of memory, more than the menu's user memory holds");
  }
  // p_paddr counts from the start of the file. With p_offset 0x60 and p_paddr 0x1060 the record
  // lies 0x1000 into the segment, and a whole record must still fit before p_filesz.
  if (segment.p_paddr < segment.p_offset || segment.p_paddr - segment.p_offset > segment.p_filesz ||
      segment.p_filesz - (segment.p_paddr - segment.p_offset) < prx::module_info_size) {
    refuse("p_paddr " + hex(segment.p_paddr) +
           " is not the file offset of a module information record inside the segment");
  }

  PrxImage image;
  image.base = base;
  image.memory.assign(segment.p_memsz, 0);
  std::memcpy(image.memory.data(), file.data() + segment.p_offset, segment.p_filesz);
  image.module_info = base + (segment.p_paddr - segment.p_offset);
  image.entry = base + header.e_entry;
  // Linked at 0, the entry is also an offset into the segment. It must fall in bytes that came
  // from the file, not in the zeroed part after them.
  if (header.e_entry >= segment.p_filesz) {
    refuse("the entry point " + hex(header.e_entry) + " lies outside the segment");
  }

  apply_relocations(image, elf, segment.p_filesz);
  read_sections(image, elf);
  const uint32_t info = image.module_info;
  image.gp = image.read_u32(info + prx::module_info_gp_offset);
  const uint32_t exports_start = image.read_u32(info + prx::module_info_exports_start_offset);
  const uint32_t exports_end = image.read_u32(info + prx::module_info_exports_end_offset);
  // Only the difference matters: two equal addresses are an empty table wherever they point.
  if (exports_start != exports_end) {
    refuse("module information record: the module exports entries (" + hex(exports_start) + "-" +
           hex(exports_end) + "); a plug-in exports none");
  }
  read_imports(image, image.read_u32(info + prx::module_info_imports_start_offset),
               image.read_u32(info + prx::module_info_imports_end_offset));
  return image;
}

}  // namespace pathrotator::sim::emu
