/*
 * Checks the form of a module file and gathers each departure as a line of text, going on after a
 * fault as long as later checks can still read what they need. The entry point at the end tests
 * the ELF headers first, then cuts out the loaded image and hands one shared state object to the
 * helpers. The relocation pass must come before the record and import checks, because it fills the
 * set of offsets that they look their address words up in. The record check then passes back the
 * bounds of the import table, which drive the check of its entries.
 */
#include "layout.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "prx_file.h"

namespace prx::tool {

namespace {

// The loaded image and what the checks of one file share.
struct Checker {
  // Both this reference and the span below look into the caller's ElfImage, so a Checker must not
  // outlive it.
  const ElfImage& prx;
  std::span<const uint8_t> image;
  uint32_t file_size = 0;              // the segment's bytes in the file
  std::set<uint32_t> relocated_words;  // offsets of R_MIPS_32 records
  std::vector<std::string> faults;

  void fault(std::string text) { faults.push_back(std::move(text)); }

  // Subtracting avoids a 32-bit sum that could wrap: 0xFFFFFFFC + 8 would come out as 4 and seem
  // to fit. The first comparison keeps the subtraction from going below zero. A size of 0 right at
  // the end of the image is accepted.
  bool in_image(uint32_t address, uint32_t size) const {
    return address <= image.size() && image.size() - address >= size;
  }

  // Whether [address, address + size) lies in the named section.
  bool in_section(const char* name, uint32_t address, uint32_t size) const {
    const Section* s = prx.section(name);
    // The sums are made in 64 bits so that a range near the top of the address space cannot wrap
    // round into the section. A missing section counts as not containing the range.
    return s != nullptr && address >= s->header.sh_addr &&
           address + uint64_t{size} <= uint64_t{s->header.sh_addr} + s->header.sh_size;
  }

  void expect_relocated(uint32_t address, const std::string& what) {
    if (!relocated_words.contains(address)) {
      fault(what + " at " + hex(address) + " has no R_MIPS_32 relocation record");
    }
  }

  std::string string_at(uint32_t address) const {
    std::string text;
    while (address < image.size() && image[address] != 0) {
      text += static_cast<char>(image[address++]);
    }
    // Reaching the end of the image means that no NUL was found. That case, an address outside the
    // image and a truly empty string all give "", which check_entry reports as no string.
    return address < image.size() ? text : "";
  }
};

void check_relocations(Checker& c) {
  for (const Section& s : c.prx.sections()) {
    if (s.header.sh_type == SHT_REL || s.header.sh_type == SHT_RELA) {
      c.fault("section " + s.name + " is a standard relocation section, which the loader ignores");
    }
    if (s.header.sh_type != prx_relocation_section_type) {
      continue;
    }
    if (s.header.sh_entsize != relocation_record_size) {
      c.fault("section " + s.name + " does not hold whole 8-byte records");
      continue;
    }
    // An error while reading one section becomes a fault and the loop goes on. Words that its
    // records should have covered may then also be reported as lacking one.
    try {
      for (const RelocationRecord& r : read_relocation_records(s.name, s.data, c.file_size)) {
        if (r.type == R_MIPS_32) {
          c.relocated_words.insert(r.offset);
        }
      }
    } catch (const Error& e) {
      c.fault(e.what());
    }
  }
}

// The relocation segment holds the records of the relocation sections, and nothing else.
void check_relocation_segment(Checker& c, const Elf32_Phdr& records) {
  // Starting at the highest value marks that no section was seen. Sections at 0x400 with 0x20
  // bytes and at 0x420 with 0x10 give 0x400 to 0x430, so the segment must start at 0x400 and hold
  // 0x30 bytes.
  uint32_t begin = UINT32_MAX;
  uint32_t end = 0;
  for (const Section& s : c.prx.sections()) {
    if (s.header.sh_type == prx_relocation_section_type) {
      begin = std::min(begin, s.header.sh_offset);
      end = std::max(end, s.header.sh_offset + s.header.sh_size);
    }
  }
  if (begin == UINT32_MAX) {
    // Without relocation sections any offset will do, but the segment must be empty, as end -
    // begin is then 0.
    begin = end = records.p_offset;
  }
  if (records.p_offset != begin || records.p_filesz != end - begin) {
    c.fault("the relocation segment at " + hex(records.p_offset) + " (" +
            std::to_string(records.p_filesz) + " bytes) is not the relocation sections' records");
  }
}

// Needs a record that lies wholly in the image, which the caller has tested. The import bounds go
// back through the last two parameters and are fit to be walked even after a fault.
void check_record(Checker& c, uint32_t record, const ExpectedRecord& expected,
                  uint32_t& imports_start, uint32_t& imports_end) {
  std::span<const uint8_t> r = c.image.subspan(record, module_info_size);
  if (load_u16(r, 0) != expected.attribute) {
    c.fault("module attribute is " + hex(load_u16(r, 0)) + ", not " + hex(expected.attribute));
  }
  if (r[2] != expected.version[0] || r[3] != expected.version[1]) {
    c.fault("module version is " + std::to_string(r[2]) + "." + std::to_string(r[3]));
  }
  char name[28];
  std::memcpy(name, r.data() + 4, sizeof name);
  // A name may fill all 28 bytes and then has no terminator, so the length is bounded. Such a name
  // also leaves the padding loop below with nothing to do.
  std::string shown(name, strnlen(name, sizeof name));
  if (shown != expected.name) {
    c.fault("module name is \"" + shown + "\", not \"" + expected.name + "\"");
  }
  for (size_t i = shown.size(); i < sizeof name; ++i) {
    if (name[i] != 0) {
      c.fault("module name is not filled up with NUL bytes");
      break;
    }
  }
  const uint32_t exports_start = load_u32(r, module_info_exports_start_offset);
  const uint32_t exports_end = load_u32(r, module_info_exports_end_offset);
  if (exports_start != exports_end) {
    c.fault("the export table is not empty: " + hex(exports_start) + " to " + hex(exports_end));
  }
  imports_start = load_u32(r, module_info_imports_start_offset);
  imports_end = load_u32(r, module_info_imports_end_offset);
  // The order matters: the first test keeps the subtraction from wrapping in the other two. A
  // table from 0x100 to 0x128 is 40 bytes, two entries, while one ending at 0x12A leaves a
  // remainder of 2 and is refused.
  if (imports_end < imports_start || (imports_end - imports_start) % import_entry_size != 0 ||
      !c.in_image(imports_start, imports_end - imports_start)) {
    c.fault("the import table " + hex(imports_start) + " to " + hex(imports_end) +
            " is not a run of 20-byte entries in the segment");
    // An empty range makes the caller's entry count 0, so no entry is read through bad bounds. A
    // table that is merely in the wrong section keeps its bounds and is still checked.
    imports_end = imports_start;
  } else if (!c.in_section(".lib.stub", imports_start, imports_end - imports_start)) {
    c.fault("the import table does not lie in .lib.stub");
  }
  const std::pair<uint32_t, const char*> words[] = {
      {module_info_gp_offset, "the record's gp value"},
      {module_info_exports_start_offset, "the record's export table start"},
      {module_info_exports_end_offset, "the record's export table end"},
      {module_info_imports_start_offset, "the record's import table start"},
      {module_info_imports_end_offset, "the record's import table end"},
  };
  // These words hold addresses, so each needs a record to be adjusted when the module is loaded
  // elsewhere than at 0. The export bounds need theirs although the table is empty.
  for (auto [offset, what] : words) {
    c.expect_relocated(record + offset, what);
  }
}

// A null expected means that the file has more entries than the import list. The comparisons with
// the list are then skipped, and NIDs are checked against the stubs' own symbols.
void check_entry(Checker& c, uint32_t entry, const ImportLibrary* expected) {
  const ImportEntry e = read_import_entry(c.image, entry);
  const std::string name = c.string_at(e.name);
  const std::string label = "import entry at " + hex(entry) + " (" + name + ")";
  if (name.empty()) {
    c.fault(label + ": its name at " + hex(e.name) + " is not a string in the segment");
  }
  if (e.flags != import_entry_flags) {
    c.fault(label + ": version and attributes are " + hex(e.flags) + ", not " +
            hex(import_entry_flags));
  }
  if (e.words != import_entry_words) {
    c.fault(label + ": entry size is " + std::to_string(e.words) + ", not 5");
  }
  if (e.variables != 0) {
    c.fault(label + ": imports " + std::to_string(e.variables) + " variables");
  }
  const uint16_t count = e.functions;
  const uint32_t nids = e.nids;
  const uint32_t stubs = e.stubs;
  if (count == 0) {
    c.fault(label + ": imports no functions");
  }
  // Of the 20 bytes of an entry only the words at 0, 12 and 16 are addresses. The others hold
  // flags and counts and need no record.
  for (auto [offset, what] : {std::pair<uint32_t, const char*>{0, "name address"},
                              {12, "NID table address"},
                              {16, "stub table address"}}) {
    c.expect_relocated(entry + offset, label + ": its " + what);
  }
  if (expected != nullptr) {
    if (name != expected->name) {
      c.fault(label + ": expected library " + expected->name);
    }
    if (count != expected->functions.size()) {
      c.fault(label + ": " + std::to_string(count) + " functions, the import list has " +
              std::to_string(expected->functions.size()));
    }
  }
  // The loop at the end reads one word per function from here, three functions taking 12 bytes, so
  // a table outside its section ends the check of this entry. The stub table is treated alike.
  if (!c.in_section(".rodata.sceNid", nids, 4u * count)) {
    c.fault(label + ": its NID table does not lie in .rodata.sceNid");
    return;
  }
  if (!c.in_section(".sceStub.text", stubs, stub_size * count)) {
    c.fault(label + ": its stub table does not lie in .sceStub.text");
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t nid = load_u32(c.image, nids + 4 * i);
    const uint32_t stub = stubs + stub_size * i;
    std::string function = c.prx.symbol_at(stub);
    if (expected != nullptr && i < expected->functions.size()) {
      if (function != expected->functions[i]) {
        c.fault(label + ": stub " + std::to_string(i) + " is \"" + function + "\", not " +
                expected->functions[i]);
      }
      // After a wrong symbol the list's name takes over, so the NID is judged by the function that
      // should be there. A stub with neither a listed name nor a symbol has its NID left
      // unchecked.
      function = expected->functions[i];
    }
    if (!function.empty() && nid != nid_of(function)) {
      c.fault(label + ": NID of " + function + " is " + hex(nid) + ", not " +
              hex(nid_of(function)));
    }
    if (load_u32(c.image, stub) != stub_jr_ra || load_u32(c.image, stub + 4) != stub_nop) {
      c.fault(label + ": stub of " + function + " at " + hex(stub) + " is not jr $ra; nop");
    }
  }
}

}  // namespace

std::vector<std::string> check_layout(const ElfImage& prx,
                                      const std::vector<ImportLibrary>& imports,
                                      const ExpectedRecord& expected) {
  // The image and its size stay empty until the program headers have passed the tests below.
  Checker c{prx, {}, 0, {}, {}};
  const Elf32_Ehdr& h = prx.header();
  if (h.e_machine != EM_MIPS) {
    c.fault("e_machine is " + std::to_string(h.e_machine) + ", not 8 (MIPS)");
  }
  if (h.e_type != prx_file_type) {
    c.fault("e_type is " + hex(h.e_type) + ", not " + hex(prx_file_type));
  }
  // The count is tested first, so the two indexed reads happen only when both headers exist.
  // Everything below relies on this pair, hence the early return.
  if (prx.segments().size() != 2 || prx.segments()[0].p_type != PT_LOAD ||
      prx.segments()[1].p_type != prx_relocation_segment_type) {
    c.fault("the file does not have exactly two program headers, a PT_LOAD and one of type " +
            hex(prx_relocation_segment_type) + " over the relocation records");
    return c.faults;
  }
  const Elf32_Phdr& segment = prx.segments()[0];
  if (segment.p_vaddr != 0) {
    c.fault("the segment is at " + hex(segment.p_vaddr) + ", not 0");
  }
  // The offset is compared before it is subtracted, since the unsigned difference would otherwise
  // wrap and let a segment beyond the end through.
  if (segment.p_offset > prx.bytes().size() ||
      prx.bytes().size() - segment.p_offset < segment.p_filesz ||
      segment.p_filesz > segment.p_memsz) {
    c.fault("the segment's contents lie outside the file");
    return c.faults;
  }
  // The view covers the bytes stored in the file, not p_memsz, so an address in the zero-filled
  // tail counts as outside the image.
  c.image = prx.bytes().subspan(segment.p_offset, segment.p_filesz);
  c.file_size = segment.p_filesz;
  check_relocations(c);
  check_relocation_segment(c, prx.segments()[1]);

  const Symbol* start = prx.symbol("module_start");
  if (start == nullptr || h.e_entry != start->address) {
    c.fault("e_entry " + hex(h.e_entry) + " is not module_start");
  }
  // Turns the file offset in p_paddr into an offset in the image: 0x1A60 with a segment at 0x60
  // gives 0x1A00. The difference wraps if p_paddr is the smaller, so the next line tests that
  // before the value is used.
  const uint32_t record = segment.p_paddr - segment.p_offset;
  if (segment.p_paddr < segment.p_offset || !c.in_image(record, module_info_size)) {
    c.fault("p_paddr " + hex(segment.p_paddr) + " points at no record in the segment");
    return c.faults;
  }
  if (!c.in_section(module_info_section, record, module_info_size)) {
    c.fault(std::string("p_paddr does not point at ") + module_info_section);
  }
  const Symbol* info = prx.symbol("module_info");
  if (info != nullptr && info->address != record) {
    c.fault("p_paddr does not point at module_info");
  }

  uint32_t imports_start = 0;
  uint32_t imports_end = 0;
  check_record(c, record, expected, imports_start, imports_end);
  const uint32_t entries = (imports_end - imports_start) / import_entry_size;
  if (entries != imports.size()) {
    c.fault("the import table has " + std::to_string(entries) + " entries, the import list " +
            std::to_string(imports.size()) + " libraries");
  }
  // The file's own count drives the loop. Surplus entries get a null expectation, and libraries
  // missing from the file show only in the count fault above.
  for (uint32_t i = 0; i < entries; ++i) {
    check_entry(c, imports_start + i * import_entry_size,
                i < imports.size() ? &imports[i] : nullptr);
  }
  return c.faults;
}

}  // namespace prx::tool
