/*
 * Tests the worst-case stack figure at two levels: directly on call graphs, and through the tool's
 * check command, which holds the figure against a budget. The graph tests load one fixture, start
 * from main_thread and look at the resulting path, byte total and faults. The budget tests first
 * make a prx from an ELF file, then check it with two call-graph files, a stack size and a margin.
 */
#include "stack.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

prx::tool::CallGraph graph_of(const char* ci) {
  prx::tool::CallGraph graph;
  prx::tool::add_call_graph(graph, fixture_text(ci));
  return graph;
}

TEST(Stack, DeepestPathSumsTheFramesOnIt) {
  SKIP_WITHOUT_CROSS_COMPILER();
  prx::tool::StackResult r =
      prx::tool::worst_case_stack(graph_of("stack_chain.ci"), "main_thread", {"sceIoDopen"});
  // front() is evaluated only when the expectation fails, so it is not called on the empty vector
  // of a passing run.
  EXPECT_TRUE(r.faults.empty()) << r.faults.front();
  std::vector<std::string> names;
  uint32_t sum = 0;
  for (const prx::tool::StackFrame& frame : r.path) {
    names.push_back(frame.function);
    sum += frame.frame_bytes;
  }
  // Fatal on a mismatch, because the indexing below needs all four frames.
  ASSERT_EQ(names, (std::vector<std::string>{"main_thread", "fixture_outer", "fixture_inner",
                                             "sceIoDopen"}));
  EXPECT_EQ(r.total_bytes, sum);
  EXPECT_GE(r.path[1].frame_bytes, 600u);
  EXPECT_GE(r.path[2].frame_bytes, 1000u);
  // Named as a leaf in the call above, sceIoDopen ends the path and adds 0 bytes instead of
  // raising a fault.
  EXPECT_EQ(r.path[3].frame_bytes, 0u);
}

struct Unbounded {
  const char* ci;
  std::set<std::string> leaves;
  const char* fault;
};

void PrintTo(const Unbounded& c, std::ostream* out) { *out << c.ci; }

class StackUnbounded : public testing::TestWithParam<Unbounded> {};

TEST_P(StackUnbounded, IsAFault) {
  SKIP_WITHOUT_CROSS_COMPILER();
  prx::tool::StackResult r =
      prx::tool::worst_case_stack(graph_of(GetParam().ci), "main_thread", GetParam().leaves);
  // Exactly one fault, and fatal otherwise, since the next line reads element 0.
  ASSERT_EQ(r.faults.size(), 1u);
  EXPECT_NE(r.faults[0].find(GetParam().fault), std::string::npos) << r.faults[0];
}

// stack_chain.ci passes above with sceIoDopen as a leaf; with the empty set here the same call is
// a fault. The index keeps test names distinct even for rows sharing a fixture.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, StackUnbounded,
    testing::Values(
        Unbounded{
            "stack_recursion.ci", {}, "recursion: fixture_ping -> fixture_pong -> fixture_ping"},
        Unbounded{"stack_pointer.ci", {}, "main_thread calls through a pointer"},
        Unbounded{"stack_dynamic.ci", {"fixture_fill"}, "main_thread has a frame of dynamic size"},
        Unbounded{
            "stack_chain.ci", {}, "sceIoDopen (called by fixture_inner) has no stack figure"}),
    [](const auto& info) { return test_name(info.param.ci) + "_" + std::to_string(info.index); });

class BudgetRun : public ScratchDir {
 protected:
  ToolRun check(const std::string& stack_size, const std::string& margin) {
    prx_ = (dir_ / "addresses.prx").string();
    // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void; after a
    // failed make the check still runs.
    EXPECT_EQ(run_tool({"make", fixture_path("addresses.elf").string(), prx_}).status, 0);
    return run_tool({"check", prx_, "--imports", fixture_import_list().string(), "--call-graph",
                     fixture_path("record.ci").string(), fixture_path("addresses.ci").string(),
                     "--stack-size", stack_size, "--margin", margin, "--report",
                     (dir_ / "report.txt").string()});
  }
  std::string prx_;
};

TEST_F(BudgetRun, WithinTheBudgetTheReportIsPrintedAndWritten) {
  SKIP_WITHOUT_CROSS_COMPILER();
  // The budget is the stack size less the margin: 4096 - 512 = 3584, the figure sought in the
  // report.
  ToolRun run = check("4096", "512");
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<uint8_t> written = prx::read_file(dir_ / "report.txt");
  std::string report(written.begin(), written.end());
  EXPECT_EQ(run.output, report);
  for (const char* figure :
       {"addresses.prx: ", "code ", "data ", "bss ",
        "stack of main_thread, worst case: ", " of 3584 ", "main_thread\n", "sceIoDopen\n"}) {
    EXPECT_NE(report.find(figure), std::string::npos) << figure << " in\n" << report;
  }
}

TEST_F(BudgetRun, OverTheBudgetTheCheckFailsAndWritesNoReport) {
  SKIP_WITHOUT_CROSS_COMPILER();
  // Leaves a budget of 64 - 60 = 4 bytes, the number the failure message must name.
  ToolRun run = check("64", "60");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("more than its 4"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "report.txt"));
}

}  // namespace
