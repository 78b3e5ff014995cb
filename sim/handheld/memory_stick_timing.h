// How long the handheld's Memory Stick takes for each file call, in virtual time: the
// simulator's one model of it. sim/README.md gives the evidence for each figure; change a
// figure here and every run follows. The firmware charges every call, a failed one too, to
// the virtual clock of the thread that makes it, so a switch's frame ends as late as its
// calls make it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace pathrotator::sim {

struct MemoryStickTiming {
  uint64_t open_ns = 10'000'000;           // a file open
  uint64_t read_min_ns = 100'000;          // a read, and a write, at least
  uint64_t read_bytes_per_us = 100;        // ... or its size at this many bytes a microsecond
  uint64_t close_ns = 100'000;             // a file close
  uint64_t rename_ns = 1'000'000;          // a rename
  uint64_t dopen_per_part_ns = 800'000;    // a directory open, for each part of its path
  uint64_t dclose_ns = 0;                  // a directory close
  uint64_t getstat_per_part_ns = 800'000;  // a stat of a path, for each part of it
  uint64_t seek_ns = 0;                    // a seek in an open file

  // The same calls with the figures that an emulator backs alone, PPSSPP's: without the
  // cost of a directory open, which PPSSPP does not charge, nor that of a stat, whose
  // figure is the model's own; no handheld's timing backs either. check gives a press's
  // time from this (the low end) to the whole model. The one place that says which figures
  // are the model's own.
  MemoryStickTiming emulator_figures() const {
    MemoryStickTiming figures = *this;
    figures.dopen_per_part_ns = 0;
    figures.getstat_per_part_ns = 0;
    return figures;
  }

  uint64_t dopen(std::string_view path) const { return dopen_per_part_ns * path_parts(path); }
  uint64_t getstat(std::string_view path) const { return getstat_per_part_ns * path_parts(path); }
  uint64_t transfer(uint32_t size) const {
    return std::max(read_min_ns, uint64_t{size} / read_bytes_per_us * 1000);
  }

  // The folder and file names in a path after its device: "ms0:/PSP/GAME" has 2. Empty
  // parts and "." are not counted; ".." is, as the card walks it.
  static uint64_t path_parts(std::string_view path) {
    const size_t colon = path.find(':');
    if (colon != std::string_view::npos) path.remove_prefix(colon + 1);
    uint64_t parts = 0;
    while (!path.empty()) {
      const size_t slash = path.find('/');
      const std::string_view part = path.substr(0, slash);
      if (!part.empty() && part != ".") parts++;
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return parts;
  }
};

}  // namespace pathrotator::sim
