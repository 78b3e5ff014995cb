/*
 * Turns a text list of firmware functions into assembler source for an import table, and reads
 * entries of such a table back from bytes. parse_import_list checks and groups the names, and
 * import_stub_source writes an entry, the NIDs and the stubs for each library, getting the ids
 * from nid_of, which rests on sha1. The entry layout is spelled out twice, in import_stub_source
 * and in read_import_entry, and the two must agree byte for byte.
 */
#include "imports.h"

#include <bit>
#include <set>

#include "elf_image.h"

namespace prx {

std::array<uint8_t, 20> sha1(std::string_view bytes) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::vector<uint8_t> message(bytes.begin(), bytes.end());
  // The length must be taken before the padding makes the message grow.
  const uint64_t bit_length = uint64_t{message.size()} * 8;
  message.push_back(0x80);
  // Stopping at 56 modulo 64 leaves room for the eight length bytes to complete a block. Three
  // input bytes get 0x80 and 52 zeros; 56 input bytes spill into a second block.
  while (message.size() % 64 != 56) {
    message.push_back(0);
  }
  for (int i = 7; i >= 0; --i) {
    message.push_back(static_cast<uint8_t>(bit_length >> (8 * i)));
  }
  for (size_t block = 0; block < message.size(); block += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      const uint8_t* p = &message[block + 4 * i];
      w[i] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    for (int i = 16; i < 80; ++i) {
      w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
      // The variables shift from the last to the first, so each takes its neighbour's old value;
      // `t` was computed before any of them changed.
      e = d;
      d = c;
      c = std::rotl(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::array<uint8_t, 20> digest;
  for (int i = 0; i < 20; ++i) {
    // SHA-1 puts out its words with the high byte first, whatever the host's byte order.
    digest[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  }
  return digest;
}

// The little-endian load reverses the first digest word: the digest of "abc" starts a9 99 3e 36,
// which gives 0x363E99A9.
uint32_t nid_of(std::string_view function_name) { return load_u32(sha1(function_name), 0); }

ImportEntry read_import_entry(std::span<const uint8_t> bytes, size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < import_entry_size) {
    throw Error("an import entry at offset " + std::to_string(offset) + " lies past the end");
  }
  std::span<const uint8_t> e = bytes.subspan(offset, import_entry_size);
  return {load_u32(e, 0),  load_u32(e, 4),  e[8],           e[9],
          load_u16(e, 10), load_u32(e, 12), load_u32(e, 16)};
}

namespace {

std::string_view trim(std::string_view s) {
  // Including the CR lets lists with CRLF line ends be read like those with LF.
  const char* space = " \t\r";
  size_t first = s.find_first_not_of(space);
  if (first == std::string_view::npos) {
    return {};
  }
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

}  // namespace

std::vector<ImportLibrary> parse_import_list(std::string_view text) {
  std::vector<ImportLibrary> libraries;
  std::set<std::string, std::less<>> seen;
  int line_number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its LF; substr has then taken all that was left, and the empty view
    // ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    std::string_view name = trim(line.substr(0, line.find('#')));
    if (name.empty()) {
      continue;
    }
    auto where = [&] { return "import list line " + std::to_string(line_number) + ": "; };
    if (name.find_first_of(" \t") != std::string_view::npos) {
      throw Error(where() + "one name per line");
    }
    // Libraries and functions share one set, so a function cannot appear under two libraries
    // either. Its stub is a global label, which would then be defined twice.
    if (!seen.emplace(name).second) {
      throw Error(where() + std::string(name) + " is given twice");
    }
    // The raw line is tested because `name` has already lost its indent. A non-empty name
    // guarantees that the line has a first character.
    if (line.front() == ' ' || line.front() == '\t') {
      if (libraries.empty()) {
        throw Error(where() + "function " + std::string(name) + " before any library");
      }
      libraries.back().functions.emplace_back(name);
    } else {
      libraries.push_back({std::string(name), {}});
    }
  }
  // This has to wait for the end of the text, as functions may follow a library until then.
  for (const ImportLibrary& library : libraries) {
    if (library.functions.empty()) {
      throw Error("import list: library " + library.name + " has no functions");
    }
  }
  return libraries;
}

std::string import_stub_source(const std::vector<ImportLibrary>& libraries) {
  std::string out =
      "# Generated from the import list. Each stub is patched by the loader into a system\n"
      "# call of the firmware function that its NID names.\n"
      "\t.set noreorder\n"
      "\t.set noat\n";
  for (size_t i = 0; i < libraries.size(); ++i) {
    const ImportLibrary& library = libraries[i];
    const std::string id = std::to_string(i);
    out += "\n# " + library.name + "\n";
    // The fields add up to 4 + 4 + 1 + 1 + 2 + 4 + 4 = 20 bytes, which import_entry_words gives as
    // 5.
    out += "\t.section .lib.stub,\"a\",@progbits\n\t.align 2\n";
    out += "\t.word .Llibrary_name_" + id + "\n";
    out += "\t.word " + hex(import_entry_flags, 8) + "\n";
    out += "\t.byte " + std::to_string(import_entry_words) + ", 0\n";
    out += "\t.half " + std::to_string(library.functions.size()) + "\n";
    out += "\t.word .Lnids_" + id + "\n";
    out += "\t.word .Lstubs_" + id + "\n";
    out += "\t.section .rodata.sceResident,\"a\",@progbits\n";
    out += ".Llibrary_name_" + id + ":\n\t.asciz \"" + library.name + "\"\n";
    out += "\t.section .rodata.sceNid,\"a\",@progbits\n\t.align 2\n.Lnids_" + id + ":\n";
    for (const std::string& function : library.functions) {
      out += "\t.word " + hex(nid_of(function), 8) + "\t# " + function + "\n";
    }
    out += "\t.section .sceStub.text,\"ax\",@progbits\n\t.align 2\n.Lstubs_" + id + ":\n";
    // The stubs must come in the same order as the NIDs above, since an entry pairs the two lists
    // by position.
    for (const std::string& function : library.functions) {
      out += "\t.globl " + function + "\n\t.type " + function + ", @function\n";
      // With noreorder set, the written nop is the delay slot of the jr. The assembler adds none
      // of its own, which keeps the stub at stub_size bytes.
      out += function + ":\n\tjr $ra\n\tnop\n\t.size " + function + ", 8\n";
    }
  }
  return out;
}

}  // namespace prx
