#include "stack.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "elf_image.h"

namespace prx::tool {

namespace {

// The value of `key: "..."` in a VCG line, with its escapes undone.
std::optional<std::string> quoted_field(std::string_view line, std::string_view key) {
  std::string pattern = std::string(key) + ": \"";
  size_t at = line.find(pattern);
  if (at == std::string_view::npos) {
    // An absent key is left to the caller to judge, while a string that never closes throws below.
    return std::nullopt;
  }
  std::string value;
  for (size_t i = at + pattern.size(); i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      ++i;
      value += line[i] == 'n' ? '\n' : line[i];
    } else if (line[i] == '"') {
      return value;
    } else {
      value += line[i];
    }
  }
  throw Error("call graph: unterminated string in: " + std::string(line));
}

// "int activate_entry(int)" -> "activate_entry".
std::string short_name(const std::string& declaration, const std::string& title) {
  std::string head = declaration.substr(0, declaration.find('('));
  // Cuts off the return type: "char* Foo::bar" gives "Foo::bar". A result with other characters,
  // such as "operator==", is replaced by the part of the title after its last colon. Without a
  // colon, rfind gives npos, which plus 1 wraps to 0 and takes the whole title.
  size_t start = head.find_last_of(" *&");
  head = start == std::string::npos ? head : head.substr(start + 1);
  bool identifier = !head.empty() && std::all_of(head.begin(), head.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '~';
  });
  return identifier ? head : title.substr(title.rfind(':') + 1);
}

}  // namespace

void add_call_graph(CallGraph& graph, std::string_view ci_text) {
  if (ci_text.find("graph:") == std::string_view::npos) {
    throw Error("call graph: no graph in the file");
  }
  while (!ci_text.empty()) {
    size_t end = ci_text.find('\n');
    std::string_view line = ci_text.substr(0, end);
    ci_text = end == std::string_view::npos ? std::string_view() : ci_text.substr(end + 1);
    if (line.starts_with("node:")) {
      auto title = quoted_field(line, "title");
      auto label = quoted_field(line, "label");
      if (!title || !label) {
        throw Error("call graph: node without title or label: " + std::string(line));
      }
      // Label lines: the declaration, the source position, and for a definition
      // "<n> bytes (<kind>)".
      std::vector<std::string> parts;
      size_t from = 0;
      // With <=, an empty label still gives one empty part, so parts.front() exists.
      while (from <= label->size()) {
        size_t nl = label->find('\n', from);
        parts.push_back(label->substr(from, nl == std::string::npos ? nl : nl - from));
        if (nl == std::string::npos) {
          break;
        }
        from = nl + 1;
      }
      CallGraphNode node;
      node.name = *title == "__indirect_call" ? "a call through a pointer"
                                              : short_name(parts.front(), *title);
      if (parts.size() >= 3) {
        const std::string& figure = parts[2];
        size_t bytes_at = figure.find(" bytes (");
        if (bytes_at == std::string::npos || figure.back() != ')') {
          throw Error("call graph: unreadable stack figure \"" + figure + "\"");
        }
        const std::string digits = figure.substr(0, bytes_at);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
          throw Error("call graph: unreadable stack figure \"" + figure + "\"");
        }
        node.frame_bytes = static_cast<uint32_t>(std::stoul(digits));
        // The text " bytes (" has 8 characters, and the closing parenthesis makes 9. For "48 bytes
        // (static)", bytes_at is 2, and 17 - 2 - 9 = 6 characters from position 10 give "static".
        node.frame_kind = figure.substr(bytes_at + 8, figure.size() - bytes_at - 9);
      }
      // A function emitted by several objects (an inline one) counts with its largest frame.
      CallGraphNode& slot = graph[*title];
      // An edge may have created the slot before its node was read, so the callees gathered so far
      // move into the new node. A node without a figure never replaces one that has it.
      if (!slot.frame_bytes || (node.frame_bytes && *node.frame_bytes > *slot.frame_bytes)) {
        node.callees = std::move(slot.callees);
        slot = std::move(node);
      }
    } else if (line.starts_with("edge:")) {
      auto source = quoted_field(line, "sourcename");
      auto target = quoted_field(line, "targetname");
      if (!source || !target) {
        throw Error("call graph: edge without source or target: " + std::string(line));
      }
      // Creates an empty slot if the caller's node has not been read yet.
      graph[*source].callees.push_back(*target);
    }
  }
}

StackResult worst_case_stack(const CallGraph& graph, const std::string& root,
                             const std::set<std::string>& leaves) {
  StackResult result;
  struct Depth {
    uint32_t bytes = 0;
    std::string next;  // the callee on the deepest path, "" for none
  };
  // Finished functions, so that one with many callers is explored once.
  std::map<std::string, Depth> done;
  std::vector<std::string> active;  // the path being explored, for naming recursion
  std::set<std::string> reported;
  auto name_of = [&](const std::string& title) {
    auto found = graph.find(title);
    return found == graph.end() ? title : found->second.name;
  };
  // The key, not the text, decides what counts as a repeat, so a function reached from several
  // callers is reported once.
  auto fault_once = [&](const std::string& key, std::string text) {
    if (reported.insert(key).second) {
      result.faults.push_back(std::move(text));
    }
  };

  std::function<uint32_t(const std::string&, const std::string&)> depth =
      [&](const std::string& title, const std::string& caller) -> uint32_t {
    // Comes first, so a leaf needs neither a node nor a stack figure, and its callees are not
    // explored.
    if (leaves.contains(title)) {
      return 0;
    }
    if (auto found = done.find(title); found != done.end()) {
      return found->second.bytes;
    }
    // A title already on the active path closes a cycle. With a, b, c active and c calling b, the
    // text is "recursion: b -> c -> b".
    for (size_t i = 0; i < active.size(); ++i) {
      if (active[i] == title) {
        std::string cycle;
        for (size_t j = i; j < active.size(); ++j) {
          cycle += name_of(active[j]) + " -> ";
        }
        fault_once("recursion " + title, "recursion: " + cycle + name_of(title));
        return 0;
      }
    }
    auto found = graph.find(title);
    // Tested before the missing figure, so that the fault names the caller that holds the pointer
    // call.
    if (title == "__indirect_call") {
      fault_once("indirect " + caller, name_of(caller) + " calls through a pointer");
      return 0;
    }
    if (found == graph.end() || !found->second.frame_bytes) {
      fault_once("unknown " + title, name_of(title) + " (called by " + name_of(caller) +
                                         ") has no stack figure: it is not compiled with the "
                                         "module or not an import");
      return 0;
    }
    const CallGraphNode& node = found->second;
    // The stated frame bytes are still added below, but the fault marks them as no upper bound.
    if (node.frame_kind != "static" && node.frame_kind != "dynamic,bounded") {
      fault_once("dynamic " + title, node.name + " has a frame of " + node.frame_kind + " size");
    }
    active.push_back(title);
    Depth d;
    for (const std::string& callee : node.callees) {
      uint32_t bytes = depth(callee, title);
      // The first callee is taken even at 0 bytes, so that the path can go on to a leaf. Callees
      // of 0, 48 and 32 bytes leave 48 and the second; a frame of 16 then makes 64.
      if (bytes > d.bytes || d.next.empty()) {
        d.bytes = std::max(d.bytes, bytes);
        d.next = callee;
      }
    }
    active.pop_back();
    d.bytes += *node.frame_bytes;
    done[title] = d;
    return d.bytes;
  };

  result.total_bytes = depth(root, root);
  std::set<std::string> on_path;
  // Follows the deepest callees from the root. The set ends the walk if a cycle leads back to a
  // title already listed.
  for (std::string at = root; !at.empty() && on_path.insert(at).second;) {
    if (leaves.contains(at)) {
      result.path.push_back({name_of(at), 0});
      break;
    }
    auto found = done.find(at);
    // A callee that ended in a fault without a depth has no entry, so the path stops before it.
    // Titles that do have one were found in the graph, which is why graph.at() below cannot throw.
    if (found == done.end()) {
      break;
    }
    result.path.push_back({name_of(at), graph.at(at).frame_bytes.value_or(0)});
    at = found->second.next;
  }
  return result;
}

}  // namespace prx::tool
