// The simulated handheld itself: loading and teardown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "observer/observer.h"
#include "runners.h"
#include "support/module_fixture.h"
#include "support/temp_card.h"

#if defined(__SANITIZE_ADDRESS__)
#define PATHROTATOR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PATHROTATOR_TEST_ASAN 1
#endif
#endif

namespace pathrotator {
namespace {

namespace fs = std::filesystem;
using testing::TempCard;

size_t count_entries(const char* folder) {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

size_t count_lines(const char* file) {
  std::ifstream in(file);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) lines++;
  return lines;
}

sim::HandheldOptions options_for(const TempCard& card) {
  sim::HandheldOptions options = testing::module_options(card.root(), testing::test_module());
  return options;
}

TEST(HandheldLoader, RefusesFilesThatAreNotModules) {
  TempCard card;
  TempCard scratch;
  scratch.file("notes.txt", "not a module");
  struct Case {
    fs::path file;
    const char* says;
  };
  const Case cases[] = {
      {scratch.host("absent.so"), "no such module file"},
      {scratch.host("notes.txt"), "not"},
  };
  for (const auto& c : cases) {
    auto options = options_for(card);
    options.module = c.file;
    options.runner = sim::runner_for(options.module);
    sim::ObservedHandheld handheld(options);
    try {
      handheld.boot();
      ADD_FAILURE() << c.file << " loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.file.filename().string()), std::string::npos)
          << e.what();
    }
  }
}

// The menu draws with one frame buffer or two, and the second must lie in video memory
// (2 MiB) after the first; it sets its buffer on the display in a refresh from 0 on.
TEST(HandheldMenu, RefusesBuffersItCannotDrawWith) {
  TempCard card;
  struct Case {
    int buffers;
    sim::DisplaySettings display;
    const char* says;  // nullptr: accepted
    int sets_buffer_at = 0;
  };
  const Case cases[] = {
      {0, {}, "1 or 2 frame buffers, not 0"},
      {3, {}, "1 or 2 frame buffers, not 3"},
      {2, {}, nullptr},
      // 512 x 272 x 4 = 0x88000 bytes a buffer: from 0xf0000 the second ends at 0x200000.
      {2, {.fb_offset = 0xf0000}, nullptr},
      {2, {.fb_offset = 0xf0004}, "does not fit in video memory"},
      {1, {.fb_offset = 0xf0004}, nullptr},
      {2, {}, nullptr, 100},
      {1, {}, "in refresh 0 or later, not -1", -1},
  };
  for (const Case& c : cases) {
    auto options = options_for(card);
    options.menu_buffers = c.buffers;
    options.display = c.display;
    options.menu_sets_buffer_at = c.sets_buffer_at;
    try {
      sim::Handheld handheld(options);
      EXPECT_EQ(c.says, nullptr) << c.buffers << " buffers were accepted";
    } catch (const std::invalid_argument& e) {
      ASSERT_NE(c.says, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// Each load has module-wide variables of its own: a status message written in one
// handheld is not there in the next.
TEST(HandheldLoader, EachLoadStartsFresh) {
  TempCard card;
  card.switch_list("ms0:/A;ms0:/B\n");
  card.folder("B");
  {
    sim::ObservedHandheld first(options_for(card));
    first.boot();
    first.step();
    first.set_buttons(0x220 | 0x4000);
    auto events = first.step();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().text, "Switched to: ms0:/B");
  }
  card.folder("C");
  card.switch_list("ms0:/A;ms0:/C\n");
  sim::ObservedHandheld second(options_for(card));
  second.boot();
  second.step();
  // Nothing to park or bring in: the status message shows whatever the module holds,
  // which for a fresh load is nothing: the banner goes, and no text takes its place.
  second.set_buttons(0x220 | 0x4000);
  auto events = second.step();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, sim::Event::Kind::kMessage);
  EXPECT_EQ(events.back().message, sim::Event::Message::kNone);
  EXPECT_EQ(events.back().text, "");
}

// Stopping a handheld ends its module's thread and unloads the module: no file handle,
// mapping or open card handle is left behind, however many times it is done.
TEST(HandheldTeardown, LeavesNothingBehind) {
  TempCard card;
  card.switch_list("ms0:/A;ms0:/B\nms0:/A;ms0:/C\n");
  card.folder("A");
  card.folder("C");
  auto cycle = [&] {
    sim::ObservedHandheld handheld(options_for(card));
    handheld.boot();
    for (int frame = 0; frame < 8; frame++) {
      handheld.set_buttons(frame == 3 ? 0x220 : 0);
      handheld.step();
    }
    EXPECT_EQ(handheld.card().open_directories(), 0);
    EXPECT_EQ(handheld.card().open_files(), 0);
  };
  cycle();  // the first load maps what the process keeps anyway
  const size_t fds = count_entries("/proc/self/fd");
  const size_t maps = count_lines("/proc/self/maps");
  for (int i = 0; i < 20; i++) cycle();
  EXPECT_EQ(count_entries("/proc/self/fd"), fds);
#if !PATHROTATOR_TEST_ASAN
  // AddressSanitizer's allocator maps more memory as it goes; without it the process's
  // mappings must not grow with the loads.
  EXPECT_LE(count_lines("/proc/self/maps"), maps + 2);
#else
  (void)maps;
#endif
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    EXPECT_EQ(entry.path().filename().string().find("pathrotator-module-" +
                                                    std::to_string(getpid()) + "-"),
              std::string::npos)
        << "a module copy was left: " << entry.path();
  }
}

}  // namespace
}  // namespace pathrotator
