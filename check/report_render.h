// check's report in plain words for a handheld owner, or as one JSON document for scripts
// and the checker page.
#pragma once

#include <iosfwd>

#include "check_report.h"

namespace pathrotator::check {

// The summary, the warnings with their fixes (equal ones grouped) and the predicted
// presses. `verbose` adds the entries with their states.
void write_report_text(const Report& report, bool verbose, std::ostream& out);

// Everything of the report; bytes that are not UTF-8 as json_string writes them.
void write_report_json(const Report& report, std::ostream& out);

// One warning as the JSON document writes it: {"entry", "line", "kind", "severity",
// "mendable", "text", "fix", "presses"}.
void write_warning_json(const Warning& warning, std::ostream& out);

// Names for the report's states, as the JSON document writes them.
const char* state_name(EntryState state);
const char* kind_name(PathKind kind);
const char* now_name(ActivePath::Now now);

}  // namespace pathrotator::check
