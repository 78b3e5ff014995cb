// Power lost at any card operation of a switch: the module stops there, the handheld is
// switched on again on the card as it was left, and the chord is pressed again. For every
// operation N of the switch: nothing is lost then or later, and the rotation goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "card/host_folder_storage.h"
#include "conservation/cases.h"
#include "observer/observer.h"
#include "runners.h"
#include "support/module_fixture.h"

namespace pathrotator::conservation {
namespace {

using testing::kChord;
using testing::test_module;
using Kind = TreeItem::Kind;

struct Scenario {
  std::string name;
  std::optional<std::string> list;  // none: no switch list on the card
  std::vector<TreeItem> tree;
  int presses_before = 0;  // switches that complete before the one that loses power
  // Whether the first press after power returns fills every active path that was filled
  // at the start: so when the list has one active path. With more, a loss between the
  // park and the activation leaves one of them empty for good (see below).
  bool refills = false;
};

std::ostream& operator<<(std::ostream& out, const Scenario& s) { return out << s.name; }

TreeItem folder(std::string path) { return TreeItem{Kind::kFolder, path, "save of " + path}; }

std::unique_ptr<sim::ObservedHandheld> power_on(const Stage& stage) {
  sim::HandheldOptions options = testing::module_options(stage.card(), test_module());
  auto handheld = std::make_unique<sim::ObservedHandheld>(options);
  handheld->boot();
  handheld->step();
  return handheld;
}

// Whether every one of the list's active paths that held a folder at the start holds one.
class ActivePaths {
 public:
  ActivePaths(const Stage& stage, const std::string& list) {
    sim::Card card(sim::host_folder(stage.card()));
    for (const ListEntry& entry : list_entries(list)) {
      if (occupied(card, entry.active)) paths_.push_back(entry.active);
    }
  }
  bool filled(const sim::Card& card) const {
    return std::ranges::all_of(paths_, [&](const std::string& p) { return occupied(card, p); });
  }

 private:
  static bool occupied(const sim::Card& card, const std::string& path) {
    auto host = sim::resolve_on_host(card, path);
    std::error_code error;
    return host && std::filesystem::is_directory(std::filesystem::symlink_status(*host, error));
  }
  std::vector<std::string> paths_;
};

class PowerLoss : public ::testing::TestWithParam<Scenario> {
 protected:
  // Runs the scenario up to the switch that loses power at its operation `lose_at`
  // (counted from 1; 0 runs it whole). Returns the operations of that switch's frame.
  int run_to_loss(const Stage& stage, Watch& watch, int lose_at) {
    auto handheld = power_on(stage);
    expect_ok(watch.check(handheld->card()), "after frame 0");
    for (int i = 0; i < GetParam().presses_before; i++) press(*handheld, watch);
    int operations = 0;
    handheld->card().before_operation = [&](const sim::CardOperation&) {
      if (++operations != lose_at) return true;
      handheld->firmware().set_power_lost();
      return false;
    };
    handheld->set_buttons(kChord);
    handheld->step();
    handheld->card().before_operation = nullptr;
    // Streams that were open when power went stay open on the card that lost it.
    expect_ok(watch.check(handheld->card(), lose_at == 0, lose_at == 0),
              "after power was lost at operation " + std::to_string(lose_at));
    return operations;
  }

  void press(sim::ObservedHandheld& handheld, Watch& watch) {
    for (uint32_t buttons : {kChord, 0u}) {
      handheld.set_buttons(buttons);
      handheld.step();
      expect_ok(watch.check(handheld.card()),
                "after frame " + std::to_string(handheld.frames() - 1));
    }
  }

  void expect_ok(const std::vector<std::string>& faults, const std::string& when) {
    for (const std::string& fault : faults) ADD_FAILURE() << when << ": " << fault;
  }
};

TEST_P(PowerLoss, AtEveryOperationOfASwitchNothingIsLostAndTheRotationGoesOn) {
  const Scenario& s = GetParam();
  const std::string list = s.list.value_or("");
  int operations = 0;
  {
    Stage stage(s.tree, s.list ? &*s.list : nullptr);
    Watch watch(stage, list);
    operations = run_to_loss(stage, watch, 0);
  }
  ASSERT_GT(operations, 0) << "the switch made no card operation";

  for (int lose_at = 1; lose_at <= operations && !HasFailure(); lose_at++) {
    SCOPED_TRACE("power lost at operation " + std::to_string(lose_at) + " of " +
                 std::to_string(operations));
    Stage stage(s.tree, s.list ? &*s.list : nullptr);
    const ActivePaths active(stage, list);
    Watch watch(stage, list);
    run_to_loss(stage, watch, lose_at);

    auto handheld = power_on(stage);
    expect_ok(watch.check(handheld->card(), false), "after switching on again");
    press(*handheld, watch);
    if (s.refills) {
      EXPECT_TRUE(active.filled(handheld->card())) << "an active path stayed empty";
    }
    press(*handheld, watch);
    press(*handheld, watch);
  }
}

std::vector<Scenario> scenarios() {
  const std::string group_x =
      "ms0:/PSP/GAME/X;ms0:/PSP/GAME/X1\n"
      "ms0:/PSP/GAME/X;ms0:/PSP/GAME/X2\n"
      "ms0:/PSP/GAME/X;ms0:/PSP/GAME/X3\n";
  const std::vector<TreeItem> x_tree = {folder("PSP/GAME/X"), folder("PSP/GAME/X2"),
                                        folder("PSP/GAME/X3")};
  std::vector<Scenario> out = {
      {"OneEntry", "ms0:/A;ms0:/B\n", {folder("A")}, 0, true},
      {"OneEntryBack", "ms0:/A;ms0:/B\n", {folder("A")}, 1, true},
      {"SharedActivePath", group_x, x_tree, 0, true},
      {"SharedActivePathSecond", group_x, x_tree, 1, true},
      {"SharedActivePathWraps", group_x, x_tree, 2, true},
      {"TwoGroups",
       "ms0:/A;ms0:/A1\nms0:/A;ms0:/A2\nms0:/B;ms0:/B1\nms0:/B;ms0:/B2\n",
       {folder("A"), folder("A2"), folder("B"), folder("B2")},
       1},
      // A link holds the active path's name: the activation's rename fails and is logged.
      {"FailedActivationIsLogged",
       "ms0:/L;ms0:/L1\n",
       {TreeItem{Kind::kLink, "L", "sentinel"}, folder("L1")},
       0},
      {"FailedParkIsLogged", "ms0:/A;ms0:/escape\n", {folder("A")}, 0},
      {"NoSwitchList", std::nullopt, {folder("A")}, 0},
  };
  // The lists and trees of random cases; fewer on the emulated processor.
  const uint64_t seeds = std::getenv("PATHROTATOR_TEST_MODULE") == nullptr ? 12 : 4;
  {
    for (uint64_t seed = 0; seed < seeds; seed++) {
      const Case c = generate(seed);
      out.push_back({"Seed" + std::to_string(seed),
                     c.list_present ? std::optional<std::string>(c.list()) : std::nullopt, c.tree,
                     0});
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Switches, PowerLoss, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return info.param.name; });

// Powers on, completes `presses_before` switches, then loses power in the next switch
// at the first card operation after its park's rename.
void lose_power_after_park(const Stage& stage, int presses_before) {
  auto handheld = power_on(stage);
  for (int i = 0; i < presses_before; i++) {
    for (uint32_t buttons : {kChord, 0u}) {
      handheld->set_buttons(buttons);
      handheld->step();
    }
  }
  bool parked = false;
  handheld->card().on_operation = [&](const sim::CardOperation& op) {
    parked = parked || (op.kind == sim::CardOperation::Kind::kRename && op.result >= 0);
  };
  handheld->card().before_operation = [&](const sim::CardOperation&) {
    if (!parked) return true;
    handheld->firmware().set_power_lost();
    return false;
  };
  handheld->set_buttons(kChord);
  handheld->step();
  ASSERT_TRUE(parked);
  ASSERT_TRUE(handheld->firmware().power_lost());
}

std::vector<std::string> folders(const Stage& stage, const std::string& relative) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(stage.card() / relative)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

// Power lost right after the park: the state a user meets, the active path empty and
// every folder of its entries parked. The next press brings in the first entry from the
// top, whichever entry was on its way in.
TEST(PowerLossBetweenParkAndActivation, LeavesTheActivePathEmptyAndTheNextPressFillsIt) {
  const std::string list =
      "ms0:/PSP/GAME/X;ms0:/PSP/GAME/X1\n"
      "ms0:/PSP/GAME/X;ms0:/PSP/GAME/X2\n"
      "ms0:/PSP/GAME/X;ms0:/PSP/GAME/X3\n";
  Stage stage({folder("PSP/GAME/X"), folder("PSP/GAME/X2"), folder("PSP/GAME/X3")}, &list);
  Watch watch(stage, list);
  lose_power_after_park(stage, 0);
  EXPECT_EQ(folders(stage, "PSP/GAME"), (std::vector<std::string>{"X1", "X2", "X3"}));
  EXPECT_TRUE(watch.check(sim::Card(sim::host_folder(stage.card())), false).empty());

  auto handheld = power_on(stage);
  handheld->set_buttons(kChord);
  const std::vector<sim::Event> events = handheld->step();
  EXPECT_TRUE(watch.check(handheld->card()).empty());
  const auto renamed = std::ranges::find(events, sim::Event::Kind::kRename, &sim::Event::kind);
  ASSERT_NE(renamed, events.end());
  EXPECT_EQ(renamed->from, "ms0:/PSP/GAME/X1");
  EXPECT_EQ(renamed->to, "ms0:/PSP/GAME/X");
  EXPECT_EQ(folders(stage, "PSP/GAME"), (std::vector<std::string>{"X", "X2", "X3"}));
}

// With two active paths, a switch parks at one and activates at the first path after it
// that has a parked folder. After a loss between the two steps every later switch still
// parks one folder and activates one, so one active path is empty after every switch;
// nothing is lost, and the user must move a folder back by hand to end it.
TEST(PowerLossBetweenParkAndActivation, WithTwoActivePathsLeavesOneEmptyAfterEverySwitch) {
  const std::string list = "ms0:/A;ms0:/A1\nms0:/A;ms0:/A2\nms0:/B;ms0:/B1\nms0:/B;ms0:/B2\n";
  Stage stage({folder("A"), folder("A2"), folder("B"), folder("B2")}, &list);
  Watch watch(stage, list);
  lose_power_after_park(stage, 0);
  EXPECT_EQ(folders(stage, ""),
            (std::vector<std::string>{"A1", "A2", "B", "B2", "escape", "seplugins", "up"}));

  auto handheld = power_on(stage);
  sim::Card& card = handheld->card();
  for (int i = 0; i < 8; i++) {
    for (uint32_t buttons : {kChord, 0u}) {
      handheld->set_buttons(buttons);
      handheld->step();
    }
    EXPECT_TRUE(watch.check(card).empty());
    const int filled =
        static_cast<int>(std::filesystem::is_directory(*sim::resolve_on_host(card, "ms0:/A"))) +
        static_cast<int>(std::filesystem::is_directory(*sim::resolve_on_host(card, "ms0:/B")));
    EXPECT_EQ(filled, 1) << "after switch " << i + 1;
  }
}

}  // namespace
}  // namespace pathrotator::conservation
