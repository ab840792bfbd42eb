#pragma once
// `tolsa serve`: the web view as a subcommand of the tool. A build without
// the web view's dependencies has ServeLeftOut.cpp behind the same two names.

#include "Options.h"

namespace tolsa::serve {

extern const char* const kServeHelp;
int RunServe(const base::Arguments& arguments);

}  // namespace tolsa::serve
