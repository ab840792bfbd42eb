#pragma once
// The subcommands of `tolsa`. Each takes the arguments after its own name
// and returns one of the exit statuses every program shares (tools/base/Exit.h).

#include <vector>

#include "Console.h"
#include "Exit.h"
#include "Options.h"

namespace tolsa::tool {

// The foundation every front end stands on: exits, options, messages.
using namespace base;

struct Command {
    const char* name;
    const char* summary;  // one line for `tolsa --help`
    const char* help;     // the text of `tolsa NAME --help`, before the exit statuses
    int (*run)(const Arguments& arguments);
};

const std::vector<Command>& Commands();

int RunList(const Arguments& arguments);
int RunGet(const Arguments& arguments);
int RunSet(const Arguments& arguments);
int RunWatch(const Arguments& arguments);
int RunDump(const Arguments& arguments);
int RunInfo(const Arguments& arguments);
int RunRecord(const Arguments& arguments);
int RunReplay(const Arguments& arguments);

extern const char* const kListHelp;
extern const char* const kGetHelp;
extern const char* const kSetHelp;
extern const char* const kWatchHelp;
extern const char* const kDumpHelp;
extern const char* const kInfoHelp;
extern const char* const kRecordHelp;
extern const char* const kReplayHelp;

}  // namespace tolsa::tool
