// `tolsa serve` in a build that left the web view out (its dependencies were
// missing at configure time): the command stays, and says how to get it.

#include "Console.h"
#include "ServeCommand.h"

namespace tolsa::serve {

const char* const kServeHelp =
    "usage: tolsa serve ...\n\n"
    "This tolsa was built without the web view: its build needs Boost (Beast),\n"
    "nlohmann-json and the page's npm packages (scripts/install-deps.sh), then\n"
    "a new configure.\n";

int RunServe(const base::Arguments&) {
    base::Complain("this build has no web view (run scripts/install-deps.sh and configure again)");
    return base::kExitNotBuilt;
}

}  // namespace tolsa::serve
