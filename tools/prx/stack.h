// The worst-case stack depth of a thread, from the compiler's call graph with stack
// figures (-fstack-usage -fcallgraph-info=su, one .ci file per object).
#ifndef PATHROTATOR_TOOLS_PRX_STACK_H
#define PATHROTATOR_TOOLS_PRX_STACK_H

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace prx::tool {

struct CallGraphNode {
  // The function's name for people, e.g. "activate_entry".
  std::string name;
  // The frame size, when the compiler gave one: the node is a definition.
  std::optional<uint32_t> frame_bytes;
  // "static", "dynamic" or "dynamic,bounded".
  std::string frame_kind;
  std::vector<std::string> callees;  // node titles
};

// Nodes by title: a global function's symbol, or "file:symbol" for a local one. The
// title "__indirect_call" stands for every call through a pointer.
using CallGraph = std::map<std::string, CallGraphNode>;

// Adds the nodes and edges of one .ci file. A definition replaces a mere declaration
// of the same title, and a larger frame a smaller one. Throws Error when the text is not
// a call graph.
void add_call_graph(CallGraph& graph, std::string_view ci_text);

struct StackFrame {
  std::string function;
  uint32_t frame_bytes;
};

struct StackResult {
  // The deepest path from the root, outermost call first.
  std::vector<StackFrame> path;
  uint32_t total_bytes = 0;
  // Why the depth is unbounded: recursion, calls through pointers, frames of dynamic
  // size, calls to functions without a figure. Empty when the depth is bounded.
  std::vector<std::string> faults;
};

// The worst-case stack of `root`: its frame plus the deepest of its callees', over every
// path. `leaves` are functions that take no stack of their own, such as import stubs.
StackResult worst_case_stack(const CallGraph& graph, const std::string& root,
                             const std::set<std::string>& leaves);

}  // namespace prx::tool

#endif  // PATHROTATOR_TOOLS_PRX_STACK_H
