// tolsa dump [--json]

#include <cstdio>

#include "Area.h"
#include "Commands.h"
#include "Json.h"
#include "ValueFormat.h"

namespace tolsa::tool {

const char* const kDumpHelp =
    "usage: tolsa dump [--json]\n\n"
    "Every record, for scripts. Without --json one line per record, the fields\n"
    "separated by tabs: index, name, type, size, value, raw value bytes in hex.\n"
    "With --json an array with one object per record:\n"
    "  {\"index\": 0, \"name\": \"IORSH_Counter\", \"type\": \"L\", \"size\": 4,\n"
    "   \"value\": 17, \"raw\": \"11000000\"}\n"
    "Numbers are JSON numbers, text and other letters' hex are JSON strings.\n";

// Options are checked before the area is attached, so a bad command line gives a usage error
// without touching the area.
int RunDump(const Arguments& arguments) {
    const ParsedOptions parsed = ParseOptions(arguments, {{"--json", false}});
    if (!parsed.error.empty()) return UsageError(kDumpHelp, parsed.error);
    if (!parsed.operands.empty()) return UsageError(kDumpHelp, "dump takes no operands");
    const auto area = AttachOrComplain();
    // AttachOrComplain has already printed why.
    if (area == nullptr) return kExitNoArea;
    // One ReadAll snapshot feeds either format.
    const auto records = area->ReadAll();
    if (parsed.Has("--json")) {
        std::fputs(JsonRecordList(records).c_str(), stdout);
        return kExitOk;
    }
    // Each record on its own line, with the tab-separated fields the help text lists.
    for (const auto& record : records) std::printf("%s\n", DumpLine(record).c_str());
    return kExitOk;
}

}  // namespace tolsa::tool
