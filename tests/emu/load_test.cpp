// The loader: corrupted copies of pathrotator.prx are refused with the cause named, and a
// good one, placed at the load address, equals the same module linked there.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "elf_image.h"
#include "emu/emu_support.h"
#include "emu/prx_image.h"
#include "emu/prx_runner.h"
#include "imports.h"
#include "observer/module_check.h"
#include "observer/observer.h"
#include "opcodes.h"
#include "prx_file.h"
#include "runners.h"
#include "support/inputs.h"

namespace pathrotator::testing {
namespace {

using Bytes = std::vector<uint8_t>;

std::string nid_text(const char* function) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", prx::nid_of(function));
  return text;
}

// The places in the built file that the corruptions change, found in the file with its
// sections: the installed file is its first part.
struct Places {
  explicit Places(const Bytes& bytes) : elf(bytes) {}
  prx::ElfImage elf;

  uint32_t segment_offset() const { return elf.segments().at(0).p_offset; }
  uint32_t record() const { return elf.segments().at(0).p_paddr; }
  // The file offset of the import entry of this library.
  uint32_t import_entry(const std::string& library) const {
    const prx::Section* table = elf.section(".lib.stub");
    for (uint32_t at = 0; at + 20 <= table->data.size(); at += 20) {
      const uint32_t name = prx::load_u32(table->data, at);
      const char* text =
          reinterpret_cast<const char*>(elf.bytes().data()) + segment_offset() + name;
      if (library == text) return table->header.sh_offset + at;
    }
    throw std::logic_error("no import entry for " + library);
  }
  uint32_t at_address(uint32_t address) const { return segment_offset() + address; }
};

void set_u32(Bytes& bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }
uint32_t get_u32(const Bytes& bytes, size_t at) {
  uint32_t value;
  std::memcpy(&value, &bytes[at], 4);
  return value;
}

// Changes every relocation record of .rel.text, in the installed file among those of its
// relocation program header, whose type is `from` to `to`, or only the
// first when `all` is false.
void retype(Bytes& bytes, const Places& places, uint32_t from, uint32_t to, bool all) {
  const prx::Section* records = places.elf.section(".rel.text");
  for (uint32_t at = 0; at + 8 <= records->data.size(); at += 8) {
    const size_t info = records->header.sh_offset + at + 4;
    if ((bytes[info] == from)) {
      bytes[info] = static_cast<uint8_t>(to);
      if (!all) return;
    }
  }
}

struct Corruption {
  const char* name;
  std::function<void(Bytes&, const Places&)> corrupt;
  std::vector<std::string> told;  // what the error text must name
};

void PrintTo(const Corruption& c, std::ostream* out) { *out << c.name; }

const Corruption kCorruptions[] = {
    {"WrongFileType",
     [](Bytes& b, const Places&) { b[16] = 0x02, b[17] = 0x00; },
     {"ELF type 0x0002", "0xFFA0"}},
    {"NotMips", [](Bytes& b, const Places&) { b[18] = 3; }, {"not MIPS"}},
    {"TwoLoadSegments",
     [](Bytes& b, const Places&) { set_u32(b, 52 + 32, PT_LOAD); },
     {"exactly one program header of type PT_LOAD"}},
    {"UnknownProgramHeader",
     [](Bytes& b, const Places&) { set_u32(b, 52 + 32, PT_NOTE); },
     {"program header 1", "0x00000004"}},
    {"RecordOutsideTheSegment",
     [](Bytes& b, const Places&) { set_u32(b, 52 + 12, 4); },
     {"p_paddr", "module information record"}},
    {"BadRecordAttribute",
     [](Bytes& b, const Places& p) { b[p.record() + 1] = 0x10; },
     {"attribute is 0x1002", "not 0x0802"}},
    {"RecordWithoutTheSingleLoadBit",
     [](Bytes& b, const Places& p) { b[p.record()] = 0x00; },
     {"attribute is 0x0800", "not 0x0802"}},
    {"BadRecordVersion", [](Bytes& b, const Places& p) { b[p.record() + 2] = 2; }, {"version"}},
    {"BadRecordName",
     [](Bytes& b, const Places& p) { b[p.record() + 4] = 'Q'; },
     {"name", "\"Pathrotator\""}},
    {"ExportsEntries",
     [](Bytes& b, const Places& p) {
       set_u32(b, p.record() + 40, get_u32(b, p.record() + 40) + 16);
     },
     {"exports"}},
    {"UnknownNid",
     [](Bytes& b, const Places& p) {
       const uint32_t nids = get_u32(b, p.import_entry("sceCtrl") + 12);
       set_u32(b, p.at_address(nids), 0xDEADBEEF);
     },
     {"0xDEADBEEF", "\"sceCtrl\"", "no function of that NID"}},
    {"UnknownLibrary",
     [](Bytes& b, const Places& p) {
       const uint32_t name = get_u32(b, p.import_entry("sceCtrl"));
       b[p.at_address(name) + 6] = 'X';
     },
     {"\"sceCtrX\"", nid_text("sceCtrlPeekBufferPositive"), "no such library"}},
    {"ImportedVariables",
     [](Bytes& b, const Places& p) { b[p.import_entry("sceDisplay") + 9] = 1; },
     {"\"sceDisplay\"", "variables"}},
    {"ImportEntryFlags",
     [](Bytes& b, const Places& p) { b[p.import_entry("sceCtrl") + 7] = 0; },
     {"\"sceCtrl\"", "flags", "0x40010000"}},
    {"RefusedRelocationType",
     [](Bytes& b, const Places& p) { retype(b, p, R_MIPS_LO16, R_MIPS_GPREL16, false); },
     {"R_MIPS_GPREL16", "refuses", "program header 1"}},
    {"HighHalfWithoutLowHalf",
     [](Bytes& b, const Places& p) { retype(b, p, R_MIPS_LO16, R_MIPS_HI16, true); },
     {"R_MIPS_HI16 with no R_MIPS_LO16"}},
};

class LoadError : public ::testing::TestWithParam<Corruption> {};

TEST_P(LoadError, IsRefusedNamingTheCause) {
  SKIP_WITHOUT_PRX();
  Bytes bytes = read_bytes(built_prx());
  GetParam().corrupt(bytes, Places(read_bytes(built_prx_symbols())));
  Bench bench;
  const auto copy =
      bench.card.root().parent_path() / (bench.card.root().filename().string() + ".prx");
  write_bytes(copy, bytes);
  // The tools' check of which module it is, as their handheld makes it.
  bench.firmware.set_module_check(&sim::check_module_info);
  sim::PrxRunner runner(bench.firmware);
  try {
    runner.load(copy, "ms0:/seplugins/pathrotator.prx");
    ADD_FAILURE() << "the corrupted module was loaded";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find(copy.string()), std::string::npos) << text;
    for (const std::string& part : GetParam().told) {
      EXPECT_NE(text.find(part), std::string::npos) << "\"" << part << "\" not in: " << text;
    }
  }
  std::filesystem::remove(copy);
  EXPECT_TRUE(bench.firmware.threads().empty()) << "module_start ran";
}

INSTANTIATE_TEST_SUITE_P(CorruptedPrx, LoadError, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.name); });

// The code extents come from the section headers, which a file may set anywhere: they
// must lie in the segment, where the loader marks the words it cannot decode.
TEST(Loader, CodeSectionsOutsideTheSegmentAreRefused) {
  SKIP_WITHOUT_PRX();
  Bytes bytes = read_bytes(built_prx_symbols());
  const prx::ElfImage elf(bytes);
  const prx::Section* text = elf.section(".text");
  ASSERT_NE(text, nullptr);
  const size_t header =
      elf.header().e_shoff +
      size_t{elf.header().e_shentsize} * static_cast<size_t>(text - elf.sections().data());
  // Within the file, past the segment's memory.
  const uint32_t past = elf.segments().at(0).p_memsz + 4;
  ASSERT_LT(text->header.sh_offset + past, bytes.size());
  set_u32(bytes, header + offsetof(Elf32_Shdr, sh_size), past);
  try {
    sim::emu::load_prx(bytes, sim::PrxRunner::kModuleBase);
    ADD_FAILURE() << "a code section past the segment was taken";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(".text"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("lies outside the segment"), std::string::npos)
        << error.what();
  }
}

// module_start's first words replaced, in both files: what the load then says.
struct StartCase {
  const char* name;
  std::vector<uint32_t> words;
  std::string told;
  std::optional<int32_t> result;  // what the runner records
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class ModuleStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ModuleStart, FailsTheLoadNamingWhy) {
  SKIP_WITHOUT_PRX();
  Bytes bytes = read_bytes(built_prx());
  Bytes symbol_bytes = read_bytes(built_prx_symbols());
  const prx::ElfImage with_symbols(symbol_bytes);
  uint32_t at =
      with_symbols.segments().at(0).p_offset + with_symbols.symbol("module_start")->address;
  for (uint32_t word : GetParam().words) {
    set_u32(bytes, at, word);
    set_u32(symbol_bytes, at, word);
    at += 4;
  }
  Bench bench;
  // Beside this test's own card, so that tests running at once never share the file.
  const auto copy =
      bench.card.root().parent_path() / (bench.card.root().filename().string() + "-start.prx");
  const auto symbols = prx::symbol_file_path(copy);
  write_bytes(copy, bytes);
  write_bytes(symbols, symbol_bytes);
  sim::PrxRunner runner(bench.firmware);
  try {
    runner.load(copy, "ms0:/seplugins/pathrotator.prx");
    ADD_FAILURE() << "the module was loaded";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().told), std::string::npos) << error.what();
  }
  EXPECT_EQ(runner.start_result(), GetParam().result);
  std::filesystem::remove(copy);
  std::filesystem::remove(symbols);
}

INSTANTIATE_TEST_SUITE_P(Replaced, ModuleStart,
                         ::testing::Values(
                             // As on the handheld, a negative result fails the load.
                             StartCase{"ReturnsMinusOne",
                                       {0x2402ffff, 0x03e00008,
                                        0x00000000},  // addiu $v0, $zero, -1; jr $ra; nop
                                       "module_start returned -1",
                                       -1},
                             StartCase{"NeverReturns",
                                       {0x1000ffff, 0x00000000},  // b .; nop
                                       "module_start ran 1000000 instructions without returning",
                                       std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// The built module placed at the load address holds what the linker makes of it when
// linking it there: every relocation applied, the high halves with the low halves' carry.
TEST(Loader, PlacesTheModuleAsLinkedAtTheLoadAddress) {
  SKIP_WITHOUT_PRX();
  const auto moved_file = elf_fixture("pathrotator_moved.elf");
  if (!std::filesystem::exists(moved_file)) GTEST_SKIP() << "no " << moved_file;
  const Bytes bytes = read_bytes(built_prx());
  const prx::ElfImage moved(read_bytes(moved_file));
  const sim::emu::PrxImage image = sim::emu::load_prx(bytes, sim::PrxRunner::kModuleBase);

  int compared = 0;
  for (const prx::Section& section : moved.sections()) {
    if (!(section.header.sh_flags & SHF_ALLOC) || section.header.sh_type == SHT_NOBITS ||
        section.name == ".rodata.sceModuleInfo") {
      continue;
    }
    for (uint32_t at = 0; at + 4 <= section.data.size(); at += 4) {
      const uint32_t address = section.header.sh_addr + at;
      const uint32_t placed = image.read_u32(address);
      const uint32_t linked = prx::load_u32(section.data, at);
      // The PRX holds each j or jal as the branch to the same place.
      const auto jump = prx::unconditional_transfer(linked, address);
      const auto branch = prx::unconditional_transfer(placed, address);
      if (placed != linked && jump && branch && (linked >> 26 == 2 || linked >> 26 == 3)) {
        ASSERT_EQ(branch->target, jump->target) << section.name << " at 0x" << std::hex << address;
        ASSERT_EQ(branch->links, jump->links) << section.name << " at 0x" << std::hex << address;
        continue;
      }
      ASSERT_EQ(placed, linked) << section.name << " at 0x" << std::hex << address << " ("
                                << image.describe(address) << ")";
    }
    compared++;
  }
  EXPECT_GT(compared, 0);
  EXPECT_EQ(image.entry, moved.symbol("module_start")->sym.st_value);
  EXPECT_EQ(image.gp, moved.symbol("_gp")->sym.st_value);
  EXPECT_EQ(image.memory.size(), moved.symbol("_end")->sym.st_value - sim::PrxRunner::kModuleBase);
}

TEST(Loader, ListsEachImportWithItsLibraryAndStub) {
  SKIP_WITHOUT_PRX();
  const Bytes bytes = read_bytes(built_prx());
  sim::emu::PrxImage image = sim::emu::load_prx(bytes, sim::PrxRunner::kModuleBase);
  sim::emu::take_symbols(image, bytes, read_bytes(built_prx_symbols()));
  struct Expected {
    const char* library;
    const char* function;
  };
  for (const Expected& e : {Expected{"ThreadManForUser", "sceKernelCreateThread"},
                            Expected{"sceCtrl", "sceCtrlPeekBufferPositive"},
                            Expected{"sceDisplay", "sceDisplayGetFrameBuf"},
                            Expected{"IoFileMgrForUser", "sceIoLseek"}}) {
    SCOPED_TRACE(e.function);
    auto import = std::find_if(image.imports.begin(), image.imports.end(), [&](const auto& i) {
      return i.library == e.library && i.nid == prx::nid_of(e.function);
    });
    ASSERT_NE(import, image.imports.end());
    EXPECT_EQ(import->stub, *image.symbol(e.function)) << "the stub under the function's name";
    EXPECT_EQ(image.read_u32(import->stub), 0x03e00008u) << "jr $ra, not yet patched";
  }
}

// The installed file alone, as the release zip holds it: the loader needs no symbols, and
// neither do the tools' events, which come from the firmware calls and the screen. A run
// of it tells, event for event, what a run of the build's PRX with its symbols tells:
// switches that rotate, one that fails (its log lines and the error message), and the
// banner and the messages as they come and go.
TEST(InstalledFile, RunsWithoutItsSymbols) {
  SKIP_WITHOUT_PRX();
  const std::string too_long = "ms0:/" + std::string(300, 'L');
  struct Case {
    const char* name;
    std::string list;
    bool rotates;
  };
  const Case cases[] = {
      {"rotates", "ms0:/X;ms0:/X1\nms0:/X;ms0:/X2\n", true},
      {"fails to bring X2 in", "ms0:/X;ms0:/X1\n" + too_long + ";ms0:/X2\n", false},
  };
  using Kind = sim::Event::Kind;
  using Message = sim::Event::Message;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&](const std::filesystem::path& module, bool copy) {
      TempCard card;
      card.folder("X");
      card.folder("X2");
      card.switch_list(c.list);
      std::filesystem::path file = module;
      if (copy) {
        file = card.root().parent_path() / (card.root().filename().string() + "-alone.prx");
        std::filesystem::copy_file(module, file);
        EXPECT_FALSE(std::filesystem::exists(prx::symbol_file_path(file)));
      }
      sim::HandheldOptions options;
      options.ms0 = card.root();
      options.module = file;
      options.runner = sim::emulated_runner();
      std::vector<sim::Event> events;
      {
        sim::ObservedHandheld handheld(std::move(options));
        for (int frame = 0; frame < 440; frame++) {
          handheld.set_buttons(frame == 10 || frame == 20 ? kChord : 0);
          for (sim::Event& event : handheld.step()) events.push_back(std::move(event));
        }
      }
      if (copy) std::filesystem::remove(file);
      return events;
    };
    const std::vector<sim::Event> events = run(built_prx(), true);
    EXPECT_EQ(events, run(built_prx(), false));

    auto has = [&](auto&& match) { return std::ranges::any_of(events, match); };
    EXPECT_TRUE(has([](const sim::Event& e) {
      return e.kind == Kind::kMessage && e.frame == 0 && e.message == Message::kBanner;
    }));
    const bool rotates = c.rotates;
    auto renamed = [&](int frame, std::string_view from, std::string_view to, bool ok) {
      return has([&](const sim::Event& e) {
        return e.kind == Kind::kRename && e.frame == frame && e.from == from && e.to == to &&
               e.ok == ok;
      });
    };
    EXPECT_TRUE(has([](const sim::Event& e) { return e.kind == Kind::kSwitch && e.frame == 10; }));
    EXPECT_TRUE(renamed(10, "ms0:/X", "ms0:/X1", true));
    EXPECT_EQ(renamed(10, "ms0:/X2", "ms0:/X", true), rotates);
    EXPECT_EQ(has([](const sim::Event& e) {
                return e.kind == Kind::kMessage && e.frame == 10 && e.message == Message::kStatus &&
                       e.text == "Switched to: ms0:/X2";
              }),
              rotates);
    EXPECT_EQ(renamed(20, "ms0:/X", "ms0:/X2", true) && renamed(20, "ms0:/X1", "ms0:/X", true),
              rotates);
    EXPECT_EQ(renamed(10, "ms0:/X2", too_long, false), !rotates);
    EXPECT_EQ(has([](const sim::Event& e) {
                return e.kind == Kind::kLog && e.text == "ERROR: Cannot rename the following:";
              }),
              !rotates);
    EXPECT_EQ(has([](const sim::Event& e) {
                return e.kind == Kind::kMessage && e.frame == 10 && e.message == Message::kError;
              }),
              !rotates);
    // Each message's frames are counted only while it shows: once the status message of
    // the switch at 20 is over, what the switch at 10 left comes back (the rest of the
    // banner, or of the error message), for as long as it had left.
    const Message back = rotates ? Message::kBanner : Message::kError;
    EXPECT_TRUE(has([&](const sim::Event& e) {
      return e.kind == Kind::kMessage && e.frame == 220 && e.message == back;
    }));
    EXPECT_TRUE(has([&](const sim::Event& e) {
      return e.kind == Kind::kMessage && e.frame == 410 &&
             e.message == (rotates ? Message::kNone : Message::kBanner);
    }));
  }
}

}  // namespace
}  // namespace pathrotator::testing
