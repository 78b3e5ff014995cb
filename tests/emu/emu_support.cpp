/*
 * Turns the paths that the build defines into the files the emulator's tests open, and moves whole
 * files to and from byte vectors so that a test can change them in between.
 */
#include "emu/emu_support.h"

#include <fstream>
#include <iterator>

#include "prx_file.h"

namespace pathrotator::testing {

std::filesystem::path built_prx() { return PATHROTATOR_EMU_PRX; }
std::filesystem::path built_prx_symbols() { return prx::symbol_file_path(built_prx()); }
std::filesystem::path elf_fixture(const char* name) {
  return std::filesystem::path(PATHROTATOR_EMU_ELF_FIXTURES) / name;
}

bool have_prx() { return PATHROTATOR_EMU_HAVE_PRX && std::filesystem::exists(built_prx()); }

std::vector<uint8_t> read_bytes(const std::filesystem::path& file) {
  // A file that cannot be opened gives an empty vector, not an error.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace pathrotator::testing
