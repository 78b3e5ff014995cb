// Finding a named section in a 64-bit ELF file, as the loader finds the module's record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace pathrotator::sim {

struct ElfSection {
  uint64_t address = 0;  // where it lies once loaded, relative to the load base
  uint64_t size = 0;
};

// The section's address and size, or nothing when the file has no such section. Throws
// std::runtime_error when the file is not a 64-bit little-endian ELF file.
std::optional<ElfSection> find_elf_section(const std::filesystem::path& file,
                                           std::string_view name);

}  // namespace pathrotator::sim
