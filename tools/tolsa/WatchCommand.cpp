// tolsa watch [PATTERN] [--interval MS] [--count N]

#include <cstdio>
#include <string>

#include "Area.h"
#include "Changes.h"
#include "Commands.h"
#include "Signals.h"
#include "Terminal.h"
#include "ValueFormat.h"

namespace tolsa::tool {

// Implements the watch command. Each refresh first checks that the area is still shared, then
// reads the matching records, compares them with the previous refresh through Changes, and prints
// the rows with changed ones marked. On a terminal the table is rewritten in place by moving the
// cursor up over the lines drawn last time; otherwise each refresh is appended after a 'refresh K'
// line. The records of one refresh become the comparison base for the next.
const char* const kWatchHelp =
    "usage: tolsa watch [PATTERN] [--interval MS] [--count N]\n\n"
    "Shows the variables whose full name matches PATTERN (all by default) every\n"
    "MS milliseconds (500 by default), marking with '*' the values that changed\n"
    "since the refresh before. On a terminal the table is redrawn in place;\n"
    "otherwise each refresh is printed as plain lines after a line\n"
    "'refresh K'. Ends on Ctrl-C, or after N refreshes; with exit status 3 when\n"
    "no other process has the area mapped any more.\n";

namespace {

// ANSI sequences: clear from the cursor to the end of the screen, clear to the end of the line,
// bold reverse video, and reset.
constexpr const char* kClearBelow = "\x1b[J";
constexpr const char* kClearLine = "\x1b[K";
constexpr const char* kHighlight = "\x1b[1;7m";
constexpr const char* kPlain = "\x1b[0m";

}  // namespace

int RunWatch(const Arguments& arguments) {
    const ParsedOptions parsed = ParseOptions(arguments, {{"--interval", true}, {"--count", true}});
    if (!parsed.error.empty()) return UsageError(kWatchHelp, parsed.error);
    if (parsed.operands.size() > 1) return UsageError(kWatchHelp, "watch takes one pattern at most");
    long interval = 500, count = 0;
    for (const auto& problem : {TakeNumber(parsed, "--interval", "milliseconds", 1, 3600000, interval),
                                TakeNumber(parsed, "--count", "a number", 1, 1000000000, count)})
        if (!problem.empty()) return UsageError(kWatchHelp, problem);
    const std::string pattern = parsed.operands.empty() ? "*" : parsed.operands[0];
    const bool terminal = StdoutIsTerminal();
    if (terminal) EnableEscapeSequences();
    const auto area = AttachOrComplain();
    if (area == nullptr) return kExitNoArea;
    CatchStopSignals();
    std::vector<Record> before;
    // Zero until the first draw, so the first table is printed where the cursor already is.
    std::size_t drawn = 0;  // lines of the table on the terminal
    for (long refresh = 1; !StopRequested(); ++refresh) {
        // Checked before every read, so a lost area ends the command with kExitNoArea, even on the
        // first refresh.
        if (!area->Shared()) {
            Complain(base::LostAreaMessage());
            return kExitNoArea;
        }
        const auto now = Matching(*area, {pattern});
        // On the first refresh before is empty.
        const auto changed = Changes(before, now);
        const auto rows = FormatRows(now, changed);
        if (terminal) {
            // Back to the table's first line and over it, so that what was on
            // the terminal before the table stays.
            std::string screen = drawn > 0 ? "\r\x1b[" + std::to_string(drawn) + "A" : std::string();
            // The cursor goes up by drawn lines, the header plus the previous rows. Each line
            // clears its own remainder, and clearing below removes leftover rows when the table
            // shrinks: 5 rows drawn and then 3 leave two old lines that kClearBelow erases.
            screen += "tolsa watch " + pattern + ": " + std::to_string(now.size()) +
                      (now.size() == 1 ? " variable" : " variables") + ", every " +
                      std::to_string(interval) + " ms, refresh " + std::to_string(refresh) +
                      (count ? " of " + std::to_string(count) : std::string(", Ctrl-C ends")) + kClearLine + "\n";
            for (std::size_t i = 0; i < rows.size(); ++i)
                screen += (changed[i] ? kHighlight + rows[i] + kPlain : rows[i]) + kClearLine + "\n";
            screen += kClearBelow;
            std::fputs(screen.c_str(), stdout);
            // Kept for the cursor move of the next refresh.
            drawn = 1 + rows.size();
        } else {
            std::printf("refresh %ld\n", refresh);
            for (const auto& row : rows) std::printf("%s\n", row.c_str());
        }
        std::fflush(stdout);
        // With --count 3, refreshes 1 to 3 are shown, and the loop ends after the last one without
        // sleeping.
        if (count != 0 && refresh >= count) break;
        SleepUnlessStopped(interval);
        before = now;
    }
    return kExitOk;
}

}  // namespace tolsa::tool
