/*
 * Writes the program's messages and one in-place status line to stderr. One file-wide flag records
 * whether a status line stands unended: Complain erases such a line before printing, and End
 * finishes it with a newline.
 */
#include "Console.h"

#include <chrono>
#include <cstdio>

#include "Terminal.h"

namespace tolsa::base {

namespace {

// A function-local static, so the default name exists on first use, even before SetProgramName is
// called.
std::string& Name() {
    static std::string name = "tolsa";
    return name;
}

// Whether a status line stands unended on stderr.
bool statusShown = false;

void ClearStatus() {
    // A carriage return, then the erase-to-end-of-line sequence, wipes the status text so the
    // message starts on a clean line.
    if (statusShown) std::fputs("\r\x1b[K", stderr);
    statusShown = false;
}

long long SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void SetProgramName(std::string_view name) { Name() = std::string(name); }
const std::string& ProgramName() { return Name(); }

void Complain(std::string_view message) {
    ClearStatus();
    std::fprintf(stderr, "%s: %.*s\n", Name().c_str(), static_cast<int>(message.size()), message.data());
}

int UsageError(const char* help, std::string_view problem) {
    Complain(problem);
    std::fputs(help, stderr);
    return kExitUsage;
}

StatusLine::StatusLine() : terminal_(StderrIsTerminal()) {
    if (terminal_) EnableEscapeSequences();
}

StatusLine::~StatusLine() { End(); }

void StatusLine::End() {
    // Unlike ClearStatus, this keeps the last status text on screen and moves past it.
    if (statusShown) std::fputs("\n", stderr);
    statusShown = false;
}

// 250 ms between redraws gives at most four a second. Because lastMs_ starts at 0, the first check
// is due.
bool StatusLine::Due() const { return terminal_ && SteadyMs() - lastMs_ >= 250; }

void StatusLine::Show(const std::string& text, bool force) {
    if (!terminal_ || (!force && !Due())) return;
    std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
    std::fflush(stderr);
    statusShown = true;
    lastMs_ = SteadyMs();
}

}  // namespace tolsa::base
