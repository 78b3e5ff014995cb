#include "prx_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "fixtures.h"

namespace {

constexpr uint32_t load_address = 0x08804000;  // the address moved.ld links at

// A missing symbol is recorded as a failure and gives 0, so the caller goes on; an ASSERT cannot
// be used in a function that returns a value.
uint32_t symbol_value(const prx::ElfImage& elf, const char* name) {
  const prx::Symbol* symbol = elf.symbol(name);
  EXPECT_NE(symbol, nullptr) << name;
  return symbol == nullptr ? 0 : symbol->sym.st_value;
}

struct Record {
  uint32_t offset;
  // The type in the low byte, segment indices in the bits above it.
  uint32_t info;
};

std::vector<Record> relocation_records(const prx::ElfImage& prx) {
  std::vector<Record> records;
  for (const prx::Section& s : prx.sections()) {
    if (s.header.sh_type == prx::prx_relocation_section_type) {
      // Records are 8 bytes. Adding before comparing keeps an empty section from wrapping around,
      // as size() - 8 would.
      for (size_t at = 0; at + 8 <= s.data.size(); at += 8) {
        records.push_back({prx::load_u32(s.data, at), prx::load_u32(s.data, at + 4)});
      }
    }
  }
  return records;
}

// What the loader does with the segment when it puts it at `base`: adds the base to each
// field that a record names; an R_MIPS_HI16 takes the carry of the R_MIPS_LO16 after it.
std::vector<uint8_t> load_at(const prx::ElfImage& prx, uint32_t base) {
  const Elf32_Phdr& segment = prx.segments().at(0);
  // Words are read from this untouched copy and written to image, so no record sees a field that
  // an earlier one has already moved.
  const std::vector<uint8_t> original(prx.bytes().begin() + segment.p_offset,
                                      prx.bytes().begin() + segment.p_offset + segment.p_filesz);
  std::vector<uint8_t> image = original;
  std::vector<Record> records = relocation_records(prx);
  for (size_t i = 0; i < records.size(); ++i) {
    const uint32_t at = records[i].offset;
    const uint32_t word = prx::load_u32(original, at);
    switch (records[i].info & 0xFF) {
      case R_MIPS_32:
        prx::store_u32(image, at, word + base);
        break;
      case R_MIPS_26:
        // A jump stores its target divided by 4 in 26 bits, so the base is shifted in the same way
        // and the sum is masked to leave the opcode alone.
        prx::store_u32(image, at, (word & 0xFC000000) | ((word + (base >> 2)) & 0x03FFFFFF));
        break;
      case R_MIPS_HI16: {
        size_t lo = i + 1;
        // Passes over other records, so several R_MIPS_HI16 can share the R_MIPS_LO16 that follows
        // them.
        while (lo < records.size() && (records[lo].info & 0xFF) != R_MIPS_LO16) {
          ++lo;
        }
        EXPECT_LT(lo, records.size()) << "R_MIPS_HI16 at " << at << " without R_MIPS_LO16";
        // The failure is already recorded; leaving the switch keeps the lines below from reading
        // past the end of records.
        if (lo == records.size()) {
          break;
        }
        auto low = static_cast<int16_t>(prx::load_u32(original, records[lo].offset) & 0xFFFF);
        uint32_t target = (word << 16) + static_cast<uint32_t>(low) + base;
        // The low half is added as a signed number, so the high half is rounded up when bit 15 of
        // the target is set. With halves 1 and 0x9000 and base 0x08804000, the target is 0x10000 -
        // 0x7000 + base = 0x0880D000. The high half becomes 0x0881 and the low half 0xD000, and
        // 0x08810000 - 0x3000 gives the target again.
        prx::store_u32(image, at, (word & 0xFFFF0000) | ((target + 0x8000) >> 16 & 0xFFFF));
        break;
      }
      case R_MIPS_LO16:
        // A carry out of the low half is dropped here, because the R_MIPS_HI16 case has worked it
        // into the high half.
        prx::store_u32(image, at, (word & 0xFFFF0000) | ((word + base) & 0xFFFF));
        break;
      default:
        ADD_FAILURE() << "relocation type " << (records[i].info & 0xFF);
    }
  }
  return image;
}

// The loaded contents of a linked ELF file, from its lowest address.
std::vector<uint8_t> linked_image(const prx::ElfImage& elf, uint32_t base, size_t size) {
  std::vector<uint8_t> image(size, 0);
  for (const prx::Section& s : elf.sections()) {
    // Sections without file contents and gaps between sections stay zero. The copied sections must
    // lie between base and base + size, as the copy is not bounded here.
    if ((s.header.sh_flags & SHF_ALLOC) && s.header.sh_type != SHT_NOBITS) {
      std::copy(s.data.begin(), s.data.end(), image.begin() + (s.header.sh_addr - base));
    }
  }
  return image;
}

// Whether the loaded word does what the linked one does at `address`: the same word, or
// for a j or jal the b (beq $0, $0) or bal (bgezal $0) to the same target.
bool same_instruction(uint32_t loaded, uint32_t linked, uint32_t address) {
  if (loaded == linked) {
    return true;
  }
  const uint32_t opcode = linked >> 26;
  // Opcode 3 is jal and 2 is j. For any other opcode the words had to be equal, so 0 leads to
  // false.
  const uint32_t branch = opcode == 3 ? 0x04110000 : opcode == 2 ? 0x10000000 : 0;
  if (branch == 0 || (loaded & 0xFFFF0000) != branch) {
    return false;
  }
  // A jump keeps the top four address bits of its delay slot. At 0x08804000, the linked 0x0E201040
  // goes to 0x08804100; the loaded 0x0411003F goes to 0x08804004 + 0x3F * 4, the same address.
  const uint32_t jump_target = ((address + 4) & 0xF0000000) | (linked & 0x03FFFFFF) << 2;
  // Sign-extended before scaling, so that a backward branch gives a negative distance; the
  // unsigned sum then wraps to the right address.
  const auto offset = static_cast<int32_t>(static_cast<int16_t>(loaded & 0xFFFF)) * 4;
  return address + 4 + static_cast<uint32_t>(offset) == jump_target;
}

struct LinkedModule {
  const char* name;
  std::filesystem::path at_zero;  // linked with psp/pathrotator.ld
  std::filesystem::path at_load;  // linked with moved.ld
};

void PrintTo(const LinkedModule& c, std::ostream* out) { *out << c.name; }

class Module : public testing::TestWithParam<LinkedModule> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_CROSS_COMPILER();
    elf_.emplace(prx::read_file(GetParam().at_zero));
    moved_.emplace(prx::read_file(GetParam().at_load));
    prx_.emplace(prx::tool::make_prx(*elf_));
  }
  std::optional<prx::ElfImage> elf_, moved_, prx_;
};

TEST_P(Module, IsOneSegmentAtZeroWhosePaddrIsTheRecordsFileOffset) {
  const Elf32_Ehdr& h = prx_->header();
  EXPECT_EQ(h.e_type, prx::prx_file_type);
  EXPECT_EQ(h.e_machine, EM_MIPS);
  EXPECT_EQ(h.e_flags, 0x10A23001u) << "the Allegrex's machine bits";
  EXPECT_EQ(h.e_entry, symbol_value(*elf_, "module_start"));
  ASSERT_EQ(prx_->segments().size(), 2u);
  const Elf32_Phdr& segment = prx_->segments()[0];
  EXPECT_EQ(segment.p_type, PT_LOAD);
  EXPECT_EQ(segment.p_vaddr, 0u);
  // p_paddr holds a file offset here, not an address. As the segment starts at address 0,
  // module_info's value is also its distance from p_offset.
  EXPECT_EQ(segment.p_paddr, segment.p_offset + symbol_value(*elf_, "module_info"));
  EXPECT_EQ(segment.p_memsz, symbol_value(*elf_, "_end"));
  // The name starts 4 bytes into the record.
  const char* name = reinterpret_cast<const char*>(prx_->bytes().data()) + segment.p_paddr + 4;
  EXPECT_STREQ(name, "Pathrotator");
}

// The second program header holds every relocation record and nothing else, so that a
// loader that reads no section headers relocates the module as one that does.
TEST_P(Module, TheRelocationSegmentHoldsTheRelocationSectionsRecords) {
  const Elf32_Phdr& records = prx_->segments().at(1);
  EXPECT_EQ(records.p_type, 0x700000A0u);
  std::vector<uint8_t> from_sections;
  for (const prx::Section& s : prx_->sections()) {
    if (s.header.sh_type == 0x700000A0u) {
      from_sections.insert(from_sections.end(), s.data.begin(), s.data.end());
    }
  }
  // Must hold before subspan is called, which has undefined behavior for a range past the end.
  ASSERT_LE(records.p_offset + records.p_filesz, prx_->bytes().size());
  const auto from_segment = prx_->bytes().subspan(records.p_offset, records.p_filesz);
  EXPECT_EQ(std::vector<uint8_t>(from_segment.begin(), from_segment.end()), from_sections);
}

// The installed file is the first part of the one with the symbols: its headers, the
// segment and the relocation records, and no section headers.
TEST_P(Module, TheInstalledFormEndsAfterTheRelocationRecords) {
  const std::vector<uint8_t> installed = prx::installed_form(prx_->bytes());
  const Elf32_Phdr& records = prx_->segments().at(1);
  ASSERT_EQ(installed.size(), records.p_offset + records.p_filesz);
  const prx::ElfImage form(installed);
  EXPECT_EQ(form.header().e_shnum, 0u);
  EXPECT_EQ(form.header().e_shoff, 0u);
  EXPECT_EQ(form.header().e_shstrndx, SHN_UNDEF);
  EXPECT_TRUE(form.sections().empty());
  EXPECT_TRUE(form.symbols().empty());
  // The ELF headers differ in the section fields checked above, so the comparison starts behind
  // them.
  EXPECT_TRUE(std::equal(installed.begin() + sizeof(Elf32_Ehdr), installed.end(),
                         prx_->bytes().begin() + sizeof(Elf32_Ehdr)));
  // A file already in the installed form must come out unchanged.
  EXPECT_EQ(prx::installed_form(installed), installed);
}

// A debugger places a relocatable module's symbol at st_value + its section's address +
// the load address: every function and object lands where the module linked at the load
// address has it.
TEST_P(Module, SymbolsLandWhereADebuggerPlacesThemAtTheLoadAddress) {
  const auto& sections = prx_->sections();
  int compared = 0;
  for (const prx::Symbol& symbol : prx_->symbols()) {
    const auto type = ELF32_ST_TYPE(symbol.sym.st_info);
    // Undefined symbols have no place in the module, and reserved indices such as SHN_ABS are no
    // index into sections.
    if ((type != STT_FUNC && type != STT_OBJECT) || symbol.sym.st_shndx == SHN_UNDEF ||
        symbol.sym.st_shndx >= sections.size()) {
      continue;
    }
    const uint32_t placed =
        symbol.sym.st_value + sections[symbol.sym.st_shndx].header.sh_addr + load_address;
    EXPECT_EQ(placed, symbol_value(*moved_, symbol.name.c_str())) << symbol.name;
    compared++;
  }
  // Guards against a pass without work: if the filter dropped nearly everything, the loop would
  // have compared nothing.
  EXPECT_GT(compared, 10);
}

TEST_P(Module, LoadedAtAnAddressEqualsTheModuleLinkedThere) {
  std::set<uint32_t> types;
  for (const Record& r : relocation_records(*prx_)) {
    types.insert(r.info & 0xFF);
    // Zero means that both the field and the address it refers to belong to segment 0, the one
    // that is loaded.
    EXPECT_EQ(r.info >> 8, 0u) << "segment indices of the record at " << r.offset;
  }
  // Every j and jal became a branch, which needs no record.
  EXPECT_EQ(types, (std::set<uint32_t>{R_MIPS_32, R_MIPS_HI16, R_MIPS_LO16}));

  const Elf32_Phdr& segment = prx_->segments()[0];
  std::vector<uint8_t> expected = linked_image(*moved_, load_address, segment.p_filesz);
  // The record's address words, which only the PRX fills in.
  const uint32_t record = symbol_value(*elf_, "module_info");
  // In the order of their words in the record, from offset 32 to 48; the loop below relies on it.
  const char* words[] = {"_gp", "__lib_ent_top", "__lib_ent_bottom", "__lib_stub_top",
                         "__lib_stub_bottom"};
  for (int i = 0; i < 5; ++i) {
    prx::store_u32(expected, record + 32 + 4 * i, symbol_value(*moved_, words[i]));
  }
  std::vector<uint8_t> loaded = load_at(*prx_, load_address);
  ASSERT_EQ(loaded.size(), expected.size());
  for (size_t at = 0; at < loaded.size(); at += 4) {
    const uint32_t address = load_address + static_cast<uint32_t>(at);
    // Plain equality would fail at every j and jal, which the made module holds as a branch. Stops
    // at the first difference, as one wrong offset could otherwise report thousands of words.
    ASSERT_TRUE(same_instruction(prx::load_u32(loaded, at), prx::load_u32(expected, at), address))
        << "word at 0x" << std::hex << at << " in " << elf_->symbol_at(static_cast<uint32_t>(at))
        << ": " << prx::load_u32(loaded, at) << ", linked " << prx::load_u32(expected, at);
  }
}

// These values hold paths only. The files are opened in SetUp after the skip, so listing them
// needs no built fixture.
INSTANTIATE_TEST_SUITE_P(Linked, Module,
                         testing::Values(LinkedModule{"addresses", fixture_path("addresses.elf"),
                                                      fixture_path("addresses_moved.elf")},
                                         LinkedModule{"pathrotator", PATHROTATOR_HANDHELD_ELF,
                                                      fixture_path("pathrotator_moved.elf")}),
                         [](const testing::TestParamInfo<LinkedModule>& info) {
                           return info.param.name;
                         });

TEST(Symbols, AreKeptOutsideTheInstalledPart) {
  SKIP_WITHOUT_CROSS_COMPILER();
  prx::ElfImage elf = load_fixture("addresses.elf");
  prx::ElfImage prx(prx::tool::make_prx(elf));
  const Elf32_Phdr& records = prx.segments().at(1);
  const prx::Section* symtab = prx.section(".symtab");
  ASSERT_NE(symtab, nullptr);
  EXPECT_GE(symtab->header.sh_offset, records.p_offset + records.p_filesz);
  for (const char* name :
       {"module_start", "main_thread", "module_info", "fixture_use", "fixture_big", "sceIoDopen"}) {
    const prx::Symbol* symbol = prx.symbol(name);
    ASSERT_NE(symbol, nullptr) << name;
    const prx::Section& in = prx.sections().at(symbol->sym.st_shndx);
    EXPECT_EQ(symbol->sym.st_value + in.header.sh_addr, symbol_value(elf, name)) << name;
    const prx::Section& section = prx.sections().at(symbol->sym.st_shndx);
    EXPECT_EQ(section.name, elf.sections().at(elf.symbol(name)->sym.st_shndx).name) << name;
  }
}

struct RefusedCase {
  const char* module;
  const char* cause;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.module; }

class Refused : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, ModuleIsNotMadeAndTheCauseIsNamed) {
  SKIP_WITHOUT_CROSS_COMPILER();
  prx::ElfImage elf = load_fixture(GetParam().module);
  try {
    prx::tool::make_prx(elf);
    FAIL() << GetParam().module << " was accepted";
  } catch (const prx::Error& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().cause), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Refused,
                         testing::Values(RefusedCase{"gprel.elf", "relocation R_MIPS_GPREL16 at"},
                                         RefusedCase{"pc16.elf", "relocation R_MIPS_PC16 at"},
                                         RefusedCase{"constructor.elf", "static constructors"}),
                         [](const auto& info) { return test_name(info.param.module); });

class MakeRun : public ScratchDir {};

// The output must name both the relocation type and the function that holds it, and a refused
// module must leave nothing at the output path for a later step to pick up.
TEST_F(MakeRun, RefusedTypeFailsTheCommandAndLeavesNoFile) {
  SKIP_WITHOUT_CROSS_COMPILER();
  std::filesystem::path prx = dir_ / "gprel.prx";
  ToolRun run = run_tool({"make", fixture_path("gprel.elf").string(), prx.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("R_MIPS_GPREL16"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("fixture_read_small"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(prx));
}

}  // namespace

namespace {

class CheckRun : public ScratchDir {
 protected:
  // Makes addresses.prx and its .sym.prx in the scratch folder.
  std::string make() {
    const std::string prx = (dir_ / "addresses.prx").string();
    // A failed make is recorded, but the path is still returned, so the check that follows may
    // report failures of its own.
    EXPECT_EQ(run_tool({"make", fixture_path("addresses.elf").string(), prx}).status, 0);
    return prx;
  }
  // The symbol file is not among the arguments: the tool looks for it beside the given file. The
  // optional arguments go last and carry the size limits.
  ToolRun check(const std::string& prx, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"check", prx, "--imports",
                                          fixture_import_list().string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return run_tool(arguments);
  }
};

TEST_F(CheckRun, MakeWritesBothFilesAndTheyPass) {
  SKIP_WITHOUT_CROSS_COMPILER();
  const std::string prx = make();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "addresses.sym.prx"));
  const ToolRun run = check(prx, {"--file-limit", "8192", "--memory-limit", "262144"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("addresses.sym.prx: "), std::string::npos) << run.output;
}

// Both limits are far too small, and both faults must appear in one run, so the check may not stop
// at the first.
TEST_F(CheckRun, OverItsSizesTheCheckFailsNamingBoth) {
  SKIP_WITHOUT_CROSS_COMPILER();
  const ToolRun run = check(make(), {"--file-limit", "100", "--memory-limit", "64"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("more than its 100"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("bytes of memory, more than its 64"), std::string::npos) << run.output;
}

TEST_F(CheckRun, APairFromDifferentBuildsOrNoSymbolFileFails) {
  SKIP_WITHOUT_CROSS_COMPILER();
  const std::string prx = make();
  std::vector<uint8_t> bytes = prx::read_file(prx);
  // The installed file ends with the relocation records, so its last byte is the top byte of the
  // last record's info word. Flipping a bit there keeps the size and the relocation type, and the
  // file differs from its symbol file in this byte alone.
  bytes[bytes.size() - 1] ^= 1;  // the last relocation record's segment bits
  prx::write_file(prx, bytes);
  ToolRun run = check(prx);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("come from different builds"), std::string::npos) << run.output;

  std::filesystem::remove(dir_ / "addresses.sym.prx");
  // The changed file is checked again, now without its partner, and the cause named must be the
  // missing file.
  run = check(prx);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("addresses.sym.prx beside it"), std::string::npos) << run.output;
}

}  // namespace
