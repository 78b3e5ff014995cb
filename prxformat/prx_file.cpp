/*
 * Recognises a module from its first bytes, turns raw relocation data into checked records, cuts a
 * module down to the part that installs, and names its symbol file. The functions share no state.
 * Damaged input ends in an Error, so a caller gets a complete result or none.
 */
#include "prx_file.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

#include "elf_image.h"

namespace prx {

// The size test stands first because the reads after it reach up to byte 17.
bool has_prx_magic(std::span<const uint8_t> first_bytes) {
  return first_bytes.size() >= prx_magic_size && first_bytes[0] == 0x7f && first_bytes[1] == 'E' &&
         first_bytes[2] == 'L' && first_bytes[3] == 'F' && first_bytes[EI_CLASS] == ELFCLASS32 &&
         first_bytes[EI_DATA] == ELFDATA2LSB && load_u16(first_bytes, 16) == prx_file_type;
}

bool loader_accepts(uint32_t relocation_type) {
  return relocation_type == R_MIPS_32 || relocation_type == R_MIPS_26 ||
         relocation_type == R_MIPS_HI16 || relocation_type == R_MIPS_LO16;
}

// A first pass checks and stores the records, a second pairs the halves. Pairing needs the
// finished list, since it looks ahead.
std::vector<RelocationRecord> read_relocation_records(const std::string& name,
                                                      std::span<const uint8_t> data,
                                                      uint32_t segment_bytes) {
  if (data.size() % relocation_record_size != 0) {
    throw Error("relocation section " + name + " is not made of 8-byte records");
  }
  const size_t count = data.size() / relocation_record_size;
  // Subtracting instead of computing offset + 4 keeps an offset near the 32-bit limit from
  // wrapping round. With 10 segment bytes, offset 4 passes (6 are left) and offset 8 fails (2 are
  // left).
  auto in_segment = [&](uint32_t offset) {
    return offset % 4 == 0 && offset <= segment_bytes && segment_bytes - offset >= 4;
  };
  std::vector<RelocationRecord> records;
  records.reserve(count);
  for (size_t i = 0; i < count; i++) {
    const uint32_t offset = load_u32(data, i * relocation_record_size);
    const uint32_t info = load_u32(data, i * relocation_record_size + 4);
    const uint32_t type = info & 0xff;
    const std::string where = "relocation record " + std::to_string(i) + " of " + name +
                              " (offset " + hex(offset, 8, HexCase::kLower) + ")";
    if (!loader_accepts(type)) {
      throw Error(where + ": type " + mips_relocation_name(type) + " (" + std::to_string(type) +
                  "), which the loader refuses");
    }
    // The shifts bind tighter than the masks. An info of 0x00010005 is type 5 with value segment
    // 1, so it is refused.
    if ((info >> 8 & 0xff) != 0 || (info >> 16 & 0xff) != 0) {
      throw Error(where + ": names a segment other than the module's one segment");
    }
    if (!in_segment(offset)) {
      throw Error(where + ": lies outside the segment's bytes or is not word-aligned");
    }
    records.push_back({offset, type});
  }
  // Each high half takes its carry from the next low half, which may follow other high
  // halves of the same address.
  for (size_t i = 0; i < count; i++) {
    if (records[i].type != R_MIPS_HI16) {
      continue;
    }
    // For records HI16, HI16, LO16 both high halves get the offset of record 2.
    size_t lo = i + 1;
    while (lo < count && records[lo].type != R_MIPS_LO16) {
      lo++;
    }
    if (lo == count) {
      throw Error("relocation record " + std::to_string(i) + " of " + name + " (offset " +
                  hex(records[i].offset, 8, HexCase::kLower) +
                  "): an R_MIPS_HI16 with no R_MIPS_LO16 after it");
    }
    records[i].low_offset = records[lo].offset;
  }
  return records;
}

std::vector<uint8_t> installed_form(std::span<const uint8_t> prx) {
  const ElfImage elf(std::vector<uint8_t>(prx.begin(), prx.end()));
  const Elf32_Ehdr& h = elf.header();
  // Starts from the end of the program header table, so the table survives the cut even when the
  // segments' contents end before it.
  size_t end = size_t{h.e_phoff} + size_t{h.e_phnum} * h.e_phentsize;
  for (const Elf32_Phdr& segment : elf.segments()) {
    // Counts p_filesz, not p_memsz, because zero-filled memory takes no bytes in the file.
    end = std::max(end, size_t{segment.p_offset} + segment.p_filesz);
  }
  if (end > prx.size()) {
    throw Error("a program header's contents lie outside the file");
  }
  std::vector<uint8_t> out(prx.begin(), prx.begin() + static_cast<std::ptrdiff_t>(end));
  // The section header table may lie beyond the cut, so the copied header must stop pointing at
  // it.
  Elf32_Ehdr header = h;
  header.e_shoff = 0;
  header.e_shnum = 0;
  header.e_shstrndx = SHN_UNDEF;
  std::memcpy(out.data(), &header, sizeof header);
  return out;
}

// Replaces just the last extension: "a.b.prx" gives "a.b.sym.prx".
std::filesystem::path symbol_file_path(const std::filesystem::path& prx) {
  std::filesystem::path path = prx;
  return path.replace_extension(".sym.prx");
}

}  // namespace prx
