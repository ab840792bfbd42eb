// tolsa list [PATTERN]

#include <cstdio>

#include "Area.h"
#include "Commands.h"
#include "ValueFormat.h"

namespace tolsa::tool {

// Implements the list command: given zero or one wildcard pattern, it attaches to the area and
// prints one formatted row for each matching variable. An empty operand list is passed to Matching
// as it is.
const char* const kListHelp =
    "usage: tolsa list [PATTERN]\n\n"
    "One row per variable, in index order: index, full name, type letter, size\n"
    "and value. PATTERN is a wildcard on the full name ('*', '?', '[a-z]'); quote\n"
    "it so that the shell leaves it alone: tolsa list 'IORSH_*'\n";

int RunList(const Arguments& arguments) {
    const ParsedOptions parsed = ParseOptions(arguments, {});
    if (!parsed.error.empty()) return UsageError(kListHelp, parsed.error);
    // More than one pattern is refused here, although Matching itself takes a list.
    if (parsed.operands.size() > 1) return UsageError(kListHelp, "list takes one pattern at most");
    const auto area = AttachOrComplain();
    if (area == nullptr) return kExitNoArea;
    for (const auto& row : FormatRows(Matching(*area, parsed.operands))) std::printf("%s\n", row.c_str());
    return kExitOk;
}

}  // namespace tolsa::tool
