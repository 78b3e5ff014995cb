#include "layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fixtures.h"
#include "prx_writer.h"

namespace {

// One fault per line in a single string: a substring search then covers the whole list, and an
// empty string means no fault.
std::string joined(const std::vector<std::string>& faults) {
  std::string text;
  for (const std::string& f : faults) {
    text += f + "\n";
  }
  return text;
}

// File offsets of the parts of the made module that the damages change.
struct Offsets {
  uint32_t record;
  uint32_t first_entry;
  uint32_t nids;
  uint32_t stubs;
  uint32_t record_relocations;
};

class Layout : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_CROSS_COMPILER();
    bytes_ = prx::tool::make_prx(load_fixture("addresses.elf"));
    prx::ElfImage prx(bytes_);
    const Elf32_Phdr& segment = prx.segments().at(0);
    at_.record = segment.p_paddr;
    at_.first_entry = segment.p_offset + prx::load_u32(bytes_, at_.record + 44);
    at_.nids = prx.section(".rodata.sceNid")->header.sh_offset;
    at_.stubs = prx.section(".sceStub.text")->header.sh_offset;
    at_.record_relocations = prx.section(".rel.rodata.sceModuleInfo")->header.sh_offset;
  }

  std::vector<std::string> faults() const {
    return prx::tool::check_layout(prx::ElfImage(bytes_), fixture_imports());
  }

  std::vector<uint8_t> bytes_;
  Offsets at_{};
};

TEST_F(Layout, MadeModulePassesEveryCheck) { EXPECT_EQ(joined(faults()), ""); }

TEST_F(Layout, ImportTableIsComparedWithTheImportList) {
  std::vector<uint8_t> list = prx::read_file(PATHROTATOR_HANDHELD_IMPORTS);
  auto faults = prx::tool::check_layout(
      prx::ElfImage(bytes_), prx::parse_import_list(std::string(list.begin(), list.end())));
  EXPECT_NE(joined(faults).find("the import table has 2 entries, the import list 4 libraries"),
            std::string::npos)
      << joined(faults);
  EXPECT_NE(joined(faults).find("expected library sceCtrl"), std::string::npos) << joined(faults);
}

// The module asks the firmware's stat whether a folder is there, and opens no folder: on
// ARK and PRO a folder's open can answer with the ISO folder beside the game folder.
TEST(ModuleImports, AskTheStatAndNoDirectoryService) {
  std::vector<uint8_t> list = prx::read_file(PATHROTATOR_HANDHELD_IMPORTS);
  std::vector<std::string> io;
  for (const prx::ImportLibrary& library :
       prx::parse_import_list(std::string(list.begin(), list.end()))) {
    if (library.name == "IoFileMgrForUser") io = library.functions;
  }
  EXPECT_NE(std::find(io.begin(), io.end(), "sceIoGetstat"), io.end());
  EXPECT_EQ(std::find(io.begin(), io.end(), "sceIoDopen"), io.end());
  EXPECT_EQ(std::find(io.begin(), io.end(), "sceIoDclose"), io.end());
}

struct Damage {
  const char* what;
  std::function<void(std::vector<uint8_t>&, const Offsets&)> apply;
  const char* fault;
};

void PrintTo(const Damage& c, std::ostream* out) { *out << c.what; }

class LayoutFault : public Layout, public testing::WithParamInterface<Damage> {};

void put32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
  prx::store_u32(bytes, at, value);
}

// Looks for the expected text among all faults, since one damage may cause more than one.
TEST_P(LayoutFault, IsReported) {
  GetParam().apply(bytes_, at_);
  std::string text = joined(faults());
  EXPECT_NE(text.find(GetParam().fault), std::string::npos) << GetParam().what << ":\n" << text;
}

INSTANTIATE_TEST_SUITE_P(
    Damages, LayoutFault,
    testing::Values(
        Damage{"file type", [](std::vector<uint8_t>& b, const Offsets&) { b[16] = 2; },
               "e_type is 0xFF02, not 0xFFA0"},
        Damage{"p_paddr",
               [](std::vector<uint8_t>& b, const Offsets&) {
                 put32(b, 52 + 12, prx::load_u32(b, 52 + 4) + 4);
               },
               "p_paddr does not point at .rodata.sceModuleInfo"},
        Damage{"attribute",
               [](std::vector<uint8_t>& b, const Offsets& at) { b[at.record + 1] = 0x10; },
               "module attribute is 0x1002, not 0x802"},
        Damage{"attribute without the single-load bit",
               [](std::vector<uint8_t>& b, const Offsets& at) { b[at.record] = 0x00; },
               "module attribute is 0x800, not 0x802"},
        Damage{"name", [](std::vector<uint8_t>& b, const Offsets& at) { b[at.record + 4] = 'p'; },
               "module name is \"pathrotator\""},
        Damage{"name padding",
               [](std::vector<uint8_t>& b, const Offsets& at) { b[at.record + 30] = 'x'; },
               "not filled up with NUL bytes"},
        Damage{"export table",
               [](std::vector<uint8_t>& b, const Offsets& at) {
                 put32(b, at.record + 40, prx::load_u32(b, at.record + 40) + 20);
               },
               "the export table is not empty"},
        Damage{"import table end",
               [](std::vector<uint8_t>& b, const Offsets& at) {
                 put32(b, at.record + 48, prx::load_u32(b, at.record + 48) - 4);
               },
               "is not a run of 20-byte entries"},
        Damage{"entry flags",
               [](std::vector<uint8_t>& b, const Offsets& at) {
                 put32(b, at.first_entry + 4, 0x00010000);
               },
               "version and attributes are 0x10000, not 0x40010000"},
        Damage{"entry size",
               [](std::vector<uint8_t>& b, const Offsets& at) { b[at.first_entry + 8] = 4; },
               "entry size is 4, not 5"},
        Damage{"variable count",
               [](std::vector<uint8_t>& b, const Offsets& at) { b[at.first_entry + 9] = 1; },
               "imports 1 variables"},
        Damage{"NID",
               [](std::vector<uint8_t>& b, const Offsets& at) { put32(b, at.nids, 0x12345678); },
               "NID of sceKernelCreateThread is 0x12345678, not 0x446D8DE6"},
        Damage{
            "stub",
            [](std::vector<uint8_t>& b, const Offsets& at) { put32(b, at.stubs + 4, 0x0000000C); },
            "stub of sceKernelCreateThread at"},
        Damage{"relocation type",
               [](std::vector<uint8_t>& b, const Offsets& at) {
                 b[at.record_relocations + 4] = R_MIPS_GPREL16;
               },
               "the record's gp value at"}),
    [](const auto& info) { return test_name(info.param.what); });

}  // namespace
