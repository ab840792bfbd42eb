#pragma once
// A program's own lines on stderr: "PROGRAM: message", the usage error that
// adds the help, and one status line redrawn in place on a terminal, which
// a message clears first so that the two never share a line.

#include <string>
#include <string_view>

#include "Exit.h"

namespace tolsa::base {

// The name every message starts with ("tolsa", "tolsa-bridge").
void SetProgramName(std::string_view name);
const std::string& ProgramName();

// Prints "PROGRAM: MESSAGE" to stderr.
void Complain(std::string_view message);
// Prints "PROGRAM: PROBLEM" and the help, both to stderr; returns kExitUsage.
int UsageError(const char* help, std::string_view problem);

// One line on stderr, redrawn in place, for long work; nothing at all when
// stderr is not a terminal. Redraws come at most four times a second unless
// forced; the line is ended by End() or when the status goes out of scope.
class StatusLine {
public:
    StatusLine();
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;
    bool Due() const;  // whether a redraw now would be shown
    void Show(const std::string& text, bool force = false);
    void End();

private:
    bool terminal_;
    long long lastMs_ = 0;
};

}  // namespace tolsa::base
