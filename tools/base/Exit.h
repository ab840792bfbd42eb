#pragma once
// The exit statuses of every tolsa program, one meaning each. A program
// prints kExitStatusHelp at the end of its --help; the README has the same
// table.

namespace tolsa::base {

enum Exit : int {
    kExitOk = 0,          // done, or stopped by Ctrl-C or SIGTERM
    kExitUnknown = 1,     // an unknown name, index or column
    kExitUsage = 2,       // a wrong command line, or a value or file that does not parse or fit
    kExitNoArea = 3,      // no process has the variables mapped (or every other one left)
    kExitFile = 4,        // a file that cannot be read or written
    kExitNetwork = 5,     // an address that cannot be listened on, or a network client that cannot be set up
    kExitNotBuilt = 6,    // a part this build does not have (the web view, TLS)
};

// A value that does not parse or fit its variable is a usage error too.
inline constexpr Exit kExitBadValue = kExitUsage;

extern const char* const kExitStatusHelp;

}  // namespace tolsa::base
