/*
 * Holds the exit-status table printed at the end of each program's help; its numbers must match
 * the Exit enum.
 */
#include "Exit.h"

namespace tolsa::base {

const char* const kExitStatusHelp =
    "Exit status: 0 done (also when stopped by Ctrl-C or SIGTERM), 1 an unknown\n"
    "name, index or column, 2 a wrong command line, or a value or file that does\n"
    "not parse or fit, 3 no process has the variables mapped (or every other one\n"
    "left them), 4 a file that cannot be read or written, 5 an address that cannot\n"
    "be listened on or a network client that cannot be set up, 6 a part this build\n"
    "does not have.\n";

}  // namespace tolsa::base
