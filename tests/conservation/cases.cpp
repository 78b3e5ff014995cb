/*
 * Builds random cases from a seed, runs them against the module on a simulated handheld and cuts
 * failing ones down. generate takes all its choices from one Random, so the order of the draws is
 * part of what a seed means. run_case sets up a new stage and handheld, while run_case_on reuses
 * the caller's; both end in run_frames, which stops at the first frame where the Watch reports
 * something. shrink knows nothing of running: it offers smaller copies to the caller's predicate
 * and keeps those that still fail.
 */
#include "conservation/cases.h"

#include <array>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include "observer/observer.h"
#include "runners.h"
#include "support/inputs.h"

namespace pathrotator::conservation {

namespace {

using testing::kChord;
using testing::kCross;
using testing::kR;
using testing::kRight;

// Card paths that lists and trees draw from: shared leaves in several folders, names that
// differ only in case, the list's own folder, and the links that lead off the card.
constexpr std::array kNames = {"A",
                               "B",
                               "C",
                               "a",
                               "PSP/GAME/X",
                               "PSP/GAME/X1",
                               "PSP/GAME/X2",
                               "PSP/GAME/x1",
                               "PSP/SAVEDATA/S",
                               "PSP/SAVEDATA/S1",
                               "OTHER/A",
                               "OTHER/B",
                               "seplugins",
                               "escape",
                               "escape/deep",
                               "up/sentinel"};
// Those a tree may hold: nothing behind a link.
constexpr size_t kTreeNames = 13;

// Draws straight from the engine, whose sequence the C++ standard fixes, and not through the
// standard distributions, whose results may differ between libraries. A seed therefore gives the
// same numbers everywhere. Each draw advances the engine, so adding, removing or reordering one
// changes the cases that existing seeds stand for.
class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  // `n` must not be 0. The result lies in 0 to n - 1.
  size_t pick(size_t n) { return static_cast<size_t>(engine_() % n); }
  // pick gives 0 to 99, so 0 percent is never true and 100 percent is always true.
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }
  std::string bytes(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) out += static_cast<char>(pick(256));
    return out;
  }

 private:
  std::mt19937_64 engine_;
};

std::string swap_case(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return s;
}

// Without a slash rfind returns npos, and adding 1 wraps to 0, so the whole name comes back.
std::string leaf(const std::string& name) { return name.substr(name.rfind('/') + 1); }

std::string random_path(Random& r) {
  const std::string n = kNames[r.pick(kNames.size())];
  // Numbers 13 to 19 reach the default, so 7 in 20 paths are plain. The others vary device, case,
  // slashes and dot parts around the same name, or move its leaf to another folder.
  switch (r.pick(20)) {
    case 0:
      return "MS0:/" + n;
    case 1:
      return "ms0:/" + swap_case(n);
    case 2:
      return "ms0:/" + n + "/";
    case 3:
      return "ms0://" + n;
    case 4:
      return "ms0:/./" + n;
    case 5:
      return "ms0:/../" + n;
    case 6:
      return "ms0:/" + n + "/..";
    case 7:
      return (r.chance(50) ? "ef0:/" : "host0:/") + n;
    case 8:
      return r.chance(50) ? n : "/" + n;
    case 9:
      return r.chance(50) ? "" : "ms0:/";
    case 10:
    case 11:
      return (r.chance(50) ? "ms0:/OTHER/" : "ms0:/PSP/GAME/") + leaf(n);
    case 12:
      return r.chance(50) ? "ms0:/seplugins/pathrotator.txt" : "ms0:/pathrotator.log";
    default:
      return "ms0:/" + n;
  }
}

// Folders whose entries take turns, and the names in each.
struct Group {
  // Empty or ending in a slash, because names are appended to it directly.
  const char* folder;
  std::array<const char*, 4> names;
};
// A name listed twice is drawn twice as often and makes it likelier that both halves of a pair are
// the same.
constexpr std::array kGroups = {
    Group{"", {"A", "B", "C", "a"}}, Group{"PSP/GAME/", {"X", "X1", "X2", "x1"}},
    Group{"PSP/SAVEDATA/", {"S", "S1", "S", "S2"}}, Group{"OTHER/", {"A", "B", "B", "a"}}};

// Mostly two names of one folder, as a user writes them; sometimes any two paths.
std::pair<std::string, std::string> random_pair(Random& r) {
  // Braces fix the evaluation order from left to right. As plain function arguments, the two draws
  // could swap places between compilers and break the link between seed and case.
  if (r.chance(35)) return {random_path(r), random_path(r)};
  const Group& group = kGroups[r.pick(kGroups.size())];
  auto path = [&] {
    std::string name = std::string(group.folder) + group.names[r.pick(group.names.size())];
    switch (r.pick(12)) {
      case 0:
        return "MS0:/" + name;
      case 1:
        return "ms0:/" + swap_case(name);
      case 2:
        return "ms0://" + name;
      default:
        return "ms0:/" + name;
    }
  };
  std::string active = path();
  return {active, path()};
}

std::string random_line(Random& r, bool first) {
  const auto [a, p] = random_pair(r);
  std::string line;
  // Numbers 11 to 23 give a plain line, 13 in 24. The rest bend line endings, separators, NUL
  // bytes or length, the points where list_entries cuts and filters.
  switch (r.pick(24)) {
    case 0:
      line = a + ";" + p + "\r\n";
      break;
    case 1:
      line = a + "\n";
      break;
    case 2:
      line = "\n";
      break;
    case 3:
      line = a + ";" + p + ";" + random_path(r) + "\n";
      break;
    case 4:
      line = a + "\r;" + p + "\n";
      break;
    case 5:
      // The NUL is built as a one-byte string, since a NUL inside a literal would end it when it
      // is appended.
      line = a + ";" + p + std::string(1, '\0') + "ms0:/B\n";
      break;
    case 6:
      // The NUL comes before the separator, so list_entries cuts the semicolon off as well and the
      // second name is empty.
      line = a + std::string(1, '\0') + ";" + p + "\n";
      break;
    case 7:
      line = a + " ; " + p + "\t\n";
      break;
    case 8: {
      // Reaches 497 to 500 bytes, or 1,200, before its LF.
      constexpr std::array kLengths = {497, 498, 499, 500, 1200};
      line = a + ";" + p;
      // The max keeps resize from shortening a pair that is already longer. At 498 bytes the LF is
      // the 499th and still fits in the piece; at 499 it falls into the next one.
      line.resize(std::max<size_t>(line.size(), kLengths[r.pick(kLengths.size())]), 'x');
      line += "\n";
      break;
    }
    case 9:
      // A piece of 499 bytes, then a real entry from what follows it.
      line = std::string(499, 'y') + a + ";" + p + "\n";
      break;
    case 10:
      // The random bytes can themselves contain an LF, a NUL or a semicolon, so one element of
      // `lines` may hold more than one entry.
      line = r.bytes(r.pick(12)) + "\n";
      break;
    default:
      line = a + ";" + p + "\n";
      break;
  }
  if (first && r.chance(10)) line = "\xef\xbb\xbf" + line;
  return line;
}

// Each fault is drawn on its own, so the result can also be empty. That is useful: run_frames
// replaces the whole set, so an empty one ends the faults of earlier steps.
sim::CardFaults random_faults(Random& r) {
  sim::CardFaults faults;
  faults.fail_next_rename = r.chance(35);
  if (r.chance(15)) faults.unopenable.push_back(testing::kSwitchListPath);
  // Limits run from 0 to 699, so reading can stop at once, inside the first piece of 499 bytes or
  // after it.
  if (r.chance(20)) faults.read_limits[testing::kSwitchListPath] = r.pick(700);
  if (r.chance(25)) faults.unopenable.push_back(testing::kEventLogPath);
  return faults;
}

void add_steps(Random& r, std::vector<Step>& steps) {
  auto add = [&](uint32_t buttons) { steps.push_back(Step{buttons, std::nullopt}); };
  // The faults get a frame of their own with no buttons, so they are in force before the press
  // that follows.
  if (r.chance(20)) steps.push_back(Step{0, random_faults(r)});
  switch (r.pick(10)) {
    case 0:
      add(kR);
      add(kChord);
      break;
    case 1:
      add(kChord | kCross);
      break;
    case 2:
      add(kChord);
      add(kChord);
      add(kChord);
      break;
    case 3:
      add(kChord);
      add(kChord | kCross);
      break;
    case 4:
      for (size_t i = r.pick(5); i > 0; i--) add(r.chance(50) ? kRight : kCross);
      break;
    default:
      add(kChord);
      break;
  }
  // Zero to two frames without buttons. With zero, the last buttons run straight into the next
  // press, so a case also covers buttons held across presses.
  for (size_t i = r.pick(3); i > 0; i--) add(0);
}

std::string describe_faults(const sim::CardFaults& f) {
  std::string out = "faults{";
  if (f.fail_next_rename) out += " next rename";
  for (const std::string& path : f.unopenable) out += " " + path + " unopenable";
  for (const auto& [path, limit] : f.read_limits) {
    out += " " + path + " reads stop at " + std::to_string(limit);
  }
  return out + " }";
}

template <typename T>
bool drop_one(Case& c, std::vector<T> Case::*field, const std::function<bool(const Case&)>& fails) {
  bool dropped = false;
  // After a drop the next element slides into position i, so the index only moves on when an
  // element has to stay. Each element is tried once per call, at the cost of one call to `fails`.
  for (size_t i = 0; i < (c.*field).size();) {
    Case smaller = c;
    (smaller.*field).erase((smaller.*field).begin() + static_cast<std::ptrdiff_t>(i));
    if (fails(smaller)) {
      c = std::move(smaller);
      dropped = true;
    } else {
      i++;
    }
  }
  return dropped;
}

}  // namespace

// Nothing is put between the lines, so a line without its LF runs into the one after it.
std::string Case::list() const {
  std::string out;
  for (const std::string& line : lines) out += line;
  return out;
}

// The parts are drawn in a fixed order: presence of the list, lines, tree, steps. Lines are drawn
// even when the list is absent, and describe still prints them.
Case generate(uint64_t seed) {
  Random r(seed);
  Case c;
  c.list_present = !r.chance(5);
  // The count is drawn once, in the initialiser, and gives 0 to 8 lines. The loops over tree items
  // and presses work the same way.
  for (size_t i = r.pick(9); i > 0; i--) {
    if (!c.lines.empty() && r.chance(10)) {
      // Repeats an earlier line exactly, so that lists with duplicate entries come up regularly.
      c.lines.push_back(c.lines[r.pick(c.lines.size())]);
    } else {
      c.lines.push_back(random_line(r, c.lines.empty()));
    }
  }
  // Leaves the last line without its LF in some cases, so the list ends in the middle of a line. A
  // line that was a lone LF becomes empty.
  if (!c.lines.empty() && r.chance(15) && c.lines.back().ends_with('\n')) {
    c.lines.back().pop_back();
  }
  for (size_t i = r.pick(8); i > 0; i--) {
    TreeItem item;
    if (r.chance(60)) {
      const Group& group = kGroups[r.pick(kGroups.size())];
      item.path = std::string(group.folder) + group.names[r.pick(group.names.size())];
    } else {
      // Limited to the first kTreeNames names, so new names that run through a link must go at the
      // end of kNames, and the count must follow any other insertion.
      item.path = kNames[r.pick(kTreeNames)];
    }
    const size_t kind = r.pick(100);
    if (kind < 65) {
      item.kind = TreeItem::Kind::kFolder;
      // The countdown makes the bytes of any two folders in a case differ, even when both drew the
      // same path, so exchanged contents cannot look unchanged.
      item.bytes = "save " + std::to_string(i) + " of " + item.path + r.bytes(r.pick(16));
    } else if (kind < 85) {
      item.kind = TreeItem::Kind::kFile;
      item.bytes = r.bytes(r.pick(40));
    } else {
      item.kind = TreeItem::Kind::kLink;
      item.bytes = r.chance(50) ? "sentinel" : "outer";
    }
    c.tree.push_back(std::move(item));
  }
  for (size_t presses = 1 + r.pick(12); presses > 0; presses--) add_steps(r, c.steps);
  return c;
}

std::string describe(const Case& c) {
  std::ostringstream out;
  if (!c.list_present) out << "no switch list\n";
  for (const std::string& line : c.lines) out << "list line " << escaped(line) << "\n";
  for (const TreeItem& item : c.tree) {
    // Indexed by the enum's value, so the order here must match that of TreeItem::Kind.
    constexpr std::array kKinds = {"folder", "file", "link"};
    out << kKinds[static_cast<size_t>(item.kind)] << " " << item.path << " " << escaped(item.bytes)
        << "\n";
  }
  out << "frames after frame 0:";
  for (const Step& step : c.steps) {
    if (step.faults) out << " " << describe_faults(*step.faults);
    // std::hex stays set on the stream, so std::dec puts it back for whatever is printed next.
    out << " " << std::hex << "0x" << step.buttons << std::dec;
  }
  out << "\n";
  return out.str();
}

namespace {

// Runs frame 0 and the case's steps, checking after each.
std::optional<std::string> run_frames(const Case& c, Watch& watch,
                                      sim::ObservedHandheld& handheld) {
  auto check = [&](int frame) -> std::optional<std::string> {
    std::vector<std::string> faults = watch.check(handheld.card());
    if (faults.empty()) return std::nullopt;
    std::string out = "after frame " + std::to_string(frame) + ":";
    for (const std::string& fault : faults) out += "\n  " + fault;
    return out;
  };
  // On a reused handheld the last frame of the previous case may have left buttons set; clearing
  // them gives each case the same start.
  handheld.set_buttons(0);
  handheld.step();
  if (auto fault = check(0)) return fault;
  for (const Step& step : c.steps) {
    // Set before the step so that the faults already act in this frame. The assignment replaces
    // the whole set, which then stays until a later step brings its own.
    if (step.faults) handheld.card().faults() = *step.faults;
    handheld.set_buttons(step.buttons);
    handheld.step();
    if (auto fault = check(handheld.frames() - 1)) return fault;
  }
  return std::nullopt;
}

std::optional<std::string> run_steps(const Case& c, const std::filesystem::path& module) {
  const std::string list = c.list();
  // A null pointer stands for no list file, which is not the same as a present but empty one. The
  // Watch below gets an empty string in both situations.
  Stage stage(c.tree, c.list_present ? &list : nullptr);
  Watch watch(stage, c.list_present ? list : std::string());
  sim::HandheldOptions options;
  options.ms0 = stage.card();
  options.module = module;
  options.runner = sim::runner_for(options.module);
  sim::ObservedHandheld handheld(options);
  handheld.boot();
  return run_frames(c, watch, handheld);
}

}  // namespace

// An exception comes back as text, just like a fault, so a case that makes the run throw counts as
// failing and can be shrunk.
std::optional<std::string> run_case(const Case& c, const std::filesystem::path& module) {
  try {
    return run_steps(c, module);
  } catch (const std::exception& e) {
    return std::string("the run threw: ") + e.what();
  }
}

std::optional<std::string> run_case_on(const Case& c, Stage& stage,
                                       sim::ObservedHandheld& handheld) {
  const std::string list = c.list();
  stage.lay_out(c.tree, c.list_present ? &list : nullptr);
  // Faults from the previous case would otherwise stay in force until the first step that sets its
  // own, and that step may not exist.
  handheld.card().faults() = sim::CardFaults{};
  Watch watch(stage, c.list_present ? list : std::string());
  return run_frames(c, watch, handheld);
}

// Expects a case for which `fails` already holds; it is not checked here. Rounds repeat because
// one drop can make another possible, such as a list line that only a dropped step needed. A
// further round needs at least one drop, so the loop ends.
Case shrink(Case c, const std::function<bool(const Case&)>& fails) {
  for (bool dropped = true; dropped;) {
    dropped = drop_one(c, &Case::steps, fails);
    // drop_one stands left of the ||, because on the right an earlier success would short-circuit
    // it and skip the lines for this round.
    dropped = drop_one(c, &Case::lines, fails) || dropped;
    dropped = drop_one(c, &Case::tree, fails) || dropped;
  }
  return c;
}

}  // namespace pathrotator::conservation
