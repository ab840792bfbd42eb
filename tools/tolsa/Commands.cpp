/*
 * Holds the table of tolsa's subcommands: each has a name, a one-line summary, its help text and
 * the function that runs it. The serve entry comes from the serve namespace, so a build without
 * the web view still lists it.
 */
#include "Commands.h"

#include "ServeCommand.h"

namespace tolsa::tool {

const std::vector<Command>& Commands() {
    // Built on the first call and kept for the program's life, so callers may keep the reference.
    static const std::vector<Command> commands = {
        {"list", "one row per variable: index, name, type, size, value", kListHelp, RunList},
        {"get", "the value of variables, by name or #index", kGetHelp, RunGet},
        {"set", "write a value, checked against the variable's type", kSetHelp, RunSet},
        {"watch", "a live table of the values, changes marked", kWatchHelp, RunWatch},
        {"dump", "every record, tab-separated or as JSON, for scripts", kDumpHelp, RunDump},
        {"info", "the shared area's size and records, and the log as it stands", kInfoHelp, RunInfo},
        {"record", "sample variables into a CSV file", kRecordHelp, RunRecord},
        {"replay", "write a recorded CSV file back into the variables", kReplayHelp, RunReplay},
        {"serve", "a live view in a web browser, with trend charts", serve::kServeHelp, serve::RunServe},
    };
    return commands;
}

}  // namespace tolsa::tool
