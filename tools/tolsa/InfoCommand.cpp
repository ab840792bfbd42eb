// tolsa info

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Area.h"
#include "Commands.h"
#include "ValueFormat.h"
#include "tolsa.h"
#include "tolsa_version.h"

namespace tolsa::tool {

// Implements the info command, which reports what the tool can see and changes nothing. It prints
// the version, the directory, the two definition files and whether each opens, the area's size and
// record count, and the log file's lines. Attaching comes first, but a failure to attach is
// reported only after everything else is printed. A missing area therefore still yields the full
// report, ending with kExitNoArea.
const char* const kInfoHelp =
    "usage: tolsa info\n\n"
    "What the tool found, without starting anything: its version, the\n"
    "definition files, the shared area \"" TOLSA_AREA_NAME "\" (its size and the\n"
    "number of named records in it) and the log of the last process that\n"
    "started with the library, read as it stands and never truncated.\n"
    "With no area it prints the same, says so on stderr and ends with exit\n"
    "status 3.\n";

namespace {

// A file counts as present when it can be opened for reading, so an existing file that cannot be
// read also shows as missing.
bool Readable(const std::string& path) { return std::ifstream(path).good(); }

// The log as the last starter left it; opened for reading only.
std::vector<std::string> LogLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // Drops the CR of CR LF line ends so that such a log prints no stray carriage return; a CR
        // elsewhere in a line is kept.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

int RunInfo(const Arguments& arguments) {
    if (!arguments.empty()) return UsageError(kInfoHelp, "info takes no arguments");
    const std::string directory = TOLSA_DIRECTORY;
    const std::string logPath = directory + TOLSA_LOG_FILE;
    std::string why;
    // The reason for a failed attach is kept in why and reported only at the end, after the report
    // is printed.
    const auto area = AttachedArea::Open(&why);
    std::printf("version:          %s\n", TOLSA_VERSION);
    std::printf("directory:        %s\n", TOLSA_DIRECTORY);
    const char* label = "definition files: ";
    for (const char* file : {TOLSA_IORSH_FILE, TOLSA_MEMSH_FILE}) {
        const std::string path = directory + file;
        std::printf("%s%s%s\n", label, path.c_str(), Readable(path) ? "" : " (missing)");
        // After the first path the label becomes blanks of the same width, so the second path
        // lines up under the first.
        label = "                  ";
    }
    if (area != nullptr) {
        std::printf("area:             \"%s\", %zu bytes\n", attach::kAreaName, area->Bytes());
        std::printf("records:          %d named, of %d bytes each\n", static_cast<int>(area->Count()), kItemBytes);
    } else {
        std::printf("area:             none\n");
    }
    std::printf("log file:         %s\n", logPath.c_str());
    const auto log = LogLines(logPath);
    // An empty log file and a missing log file both show as '(none)', because either gives no
    // lines.
    std::printf("log:%s\n", log.empty() ? " (none)" : "");
    for (const auto& line : log) std::printf("  %s\n", Printable(line).c_str());
    // The report goes to stdout in full either way; only the status and the stderr message tell a
    // missing area apart.
    if (area == nullptr) {
        Complain(why);
        return kExitNoArea;
    }
    return kExitOk;
}

}  // namespace tolsa::tool
