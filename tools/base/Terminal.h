#pragma once
// Whether the standard streams are a terminal, and escape sequences on a
// Windows console.

namespace tolsa::base {

bool StdoutIsTerminal();
bool StderrIsTerminal();
// Lets a Windows console interpret the escape sequences written to it.
void EnableEscapeSequences();

}  // namespace tolsa::base
