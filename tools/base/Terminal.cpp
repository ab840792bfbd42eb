/*
 * Tells whether stdout or stderr is a terminal through the platform's isatty call, and on Windows
 * turns on escape-sequence processing for both console output handles.
 */
#include "Terminal.h"

#include <cstdio>
#include <initializer_list>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tolsa::base {

namespace {
bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}
}  // namespace

bool StdoutIsTerminal() { return IsTerminal(stdout); }
bool StderrIsTerminal() { return IsTerminal(stderr); }

void EnableEscapeSequences() {
#if defined(_WIN32)
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = GetStdHandle(which);
        DWORD mode = 0;
        // GetConsoleMode fails on a handle redirected to a file or pipe, so only real console
        // handles get their mode changed.
        if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode))
            SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
#endif
}

}  // namespace tolsa::base
