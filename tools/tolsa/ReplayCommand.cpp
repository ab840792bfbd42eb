// tolsa replay FILE [--speed FACTOR] [--loop] [--only PATTERN...]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Area.h"
#include "Commands.h"
#include "Csv.h"
#include "Glob.h"
#include "IsoTime.h"
#include "Signals.h"
#include "ValueFormat.h"
#include "ValueParse.h"

namespace tolsa::tool {

// Implements the replay command in two phases over one in-memory copy of the file. Check parses it
// completely, maps the header names to variables and validates every time and value. Only when all
// of that passes does RunReplay parse the text again, writing each row's values at its due time. A
// due time is the row's offset from the first row divided by the speed, measured from a
// steady-clock start that advances by one pass length per loop. Sharing is checked between rows,
// and a stop signal ends the run while waiting or between rows.
const char* const kReplayHelp =
    "usage: tolsa replay FILE [--speed FACTOR] [--loop] [--only PATTERN...]\n\n"
    "Writes the values of each row of FILE (CSV as 'tolsa record' writes it: a\n"
    "header 'time' and full names, then ISO 8601 times and values) into the\n"
    "variables, at the row's time after the first row divided by FACTOR (1 by\n"
    "default: 2 plays twice as fast). With --loop it starts over after the last\n"
    "row, as long after it as rows are apart on average (100 ms for a file of\n"
    "one row); with --only only the columns matching one of the PATTERNs are played,\n"
    "and the others are not looked at beyond the file's form.\n"
    "The whole file is checked before anything is written; on any error nothing\n"
    "is. Files from other programs are read too: quoted fields, CR LF line ends,\n"
    "a UTF-8 byte order mark, times with an offset (+01:00) or without a fraction.\n"
    "Ctrl-C stops between rows. A column that is not a variable is status 1; a\n"
    "malformed file or a value that does not fit its variable is status 2, with\n"
    "the file, line and column named.\n";

namespace {

// A played column: its place in the file's rows and the variable it feeds.
struct Column {
    // Position of the column within each CSV row; 0 is the time, so played columns start at 1.
    std::size_t field;
    std::string name;
    int32_t index;
    // Type letter and size are read from the variable once during the check and used to parse
    // every value of the column.
    char type;
    int32_t size;
};

// Read in binary so that CR LF line ends reach the CSV reader unchanged.
bool ReadWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An open failure or a read error gives false; an empty file gives true with empty text.
    return !in.bad();
}

// What is wrong with the file, as "FILE, line N[, column C (NAME)]: what".
std::string At(const std::string& path, int line, const std::string& what) {
    return path + ", line " + std::to_string(line) + ": " + what;
}
// field is zero-based but the message counts from one: field 2 prints 'column 3'.
std::string At(const std::string& path, int line, std::size_t field, const std::string& name, const std::string& what) {
    return path + ", line " + std::to_string(line) + ", column " + std::to_string(field + 1) + " (" +
           Printable(name) + "): " + what;
}

// Result of Check: on kExitOk the other fields describe the file; otherwise status is the exit
// code to return and the rest is not used.
struct Checked {
    int status = kExitOk;
    std::vector<Column> columns;
    std::size_t rows = 0;
    int64_t firstTime = 0;
    int64_t lastTime = 0;
};

// Everything replay will write, checked before the first write.
Checked Check(const std::string& path, const std::string& text, const AttachedArea& area,
              const std::vector<std::string>& only) {
    Checked checked;
    // Each refusal reports the reason and returns the result with that status, so the check stops
    // at the first such error.
    const auto refuse = [&](int status, const std::string& why) {
        Complain(why);
        checked.status = status;
        return checked;
    };
    CsvReader reader(text);
    CsvRecord header;
    if (!reader.Next(header))
        return refuse(kExitBadValue, reader.Error().empty() ? path + ": no header row" : path + ", " + reader.Error());
    // Only the first name is compared; a header of just 'time' passes here and is refused further
    // down for having no played column.
    if (header.fields[0] != "time")
        return refuse(kExitBadValue, At(path, header.line, "the first column must be 'time', not '" +
                                                                Printable(header.fields[0]) + "'"));
    bool unknown = false;
    for (std::size_t i = 1; i < header.fields.size(); ++i) {
        const std::string& name = header.fields[i];
        // Duplicates are refused whether or not --only selects the name, because the whole header
        // is checked for form.
        for (std::size_t j = 1; j < i; ++j)
            if (header.fields[j] == name)
                return refuse(kExitBadValue, At(path, header.line, i, name, "the column appears twice"));
        // Columns not selected are skipped here, so they need not name a variable.
        if (!MatchesAny(only, name, true)) continue;
        const int32_t index = area.Find(name);
        // Unknown names are collected instead of refused one at a time, so every unknown column is
        // named before kExitUnknown is returned.
        if (index < 0) {
            Complain(At(path, header.line, i, name, "no variable has this name"));
            unknown = true;
            continue;
        }
        const Record record = area.Read(index);
        checked.columns.push_back({i, name, index, record.type, record.size});
    }
    if (unknown) {
        checked.status = kExitUnknown;
        return checked;
    }
    if (checked.columns.empty()) return refuse(kExitUnknown, path + ": no column matches the patterns given");

    CsvRecord row;
    int64_t before = 0;
    while (reader.Next(row)) {
        // Every row must have as many fields as the header, unplayed columns included.
        if (row.fields.size() != header.fields.size())
            return refuse(kExitBadValue, At(path, row.line, std::to_string(row.fields.size()) + " fields where the header has " +
                                                                std::to_string(header.fields.size())));
        const auto time = ParseIsoTime(row.fields[0]);
        if (!time)
            return refuse(kExitBadValue, At(path, row.line, 0, "time", "'" + Printable(row.fields[0]) +
                                                                           "' is not an ISO 8601 time with its zone"));
        // Equal times are allowed; only a step backwards is refused, which keeps each row's due
        // offset at or after the one before.
        if (checked.rows > 0 && *time < before)
            return refuse(kExitBadValue, At(path, row.line, 0, "time", "goes back before the row above"));
        if (checked.rows == 0) checked.firstTime = *time;
        before = checked.lastTime = *time;
        // Only played columns are parsed; the others are checked only for their field count.
        for (const auto& column : checked.columns) {
            const ParsedValue value = ParseValue(column.type, column.size, row.fields[column.field]);
            if (!value.ok) return refuse(kExitBadValue, At(path, row.line, column.field, column.name, value.error));
        }
        ++checked.rows;
    }
    // Next returning false means either the end of the text or a parse error, and Error tells the
    // two apart.
    if (!reader.Error().empty()) return refuse(kExitBadValue, path + ", " + reader.Error());
    return checked;
}

}  // namespace

int RunReplay(const Arguments& arguments) {
    const ParsedOptions parsed = ParseOptions(arguments, {{"--speed", true}, {"--loop", false}, {"--only", true}});
    if (!parsed.error.empty()) return UsageError(kReplayHelp, parsed.error);
    if (parsed.operands.empty()) return UsageError(kReplayHelp, "replay needs a FILE");
    // The words after FILE are further patterns of --only.
    std::vector<std::string> only;
    for (const auto& option : parsed.options)
        if (option.first == "--only") only.push_back(option.second);
    // Extra operands are accepted only when --only was given at least once; they then join its
    // patterns: 'replay f.csv --only A B' plays columns matching A or B.
    if (parsed.operands.size() > 1 && only.empty()) return UsageError(kReplayHelp, "replay takes one FILE");
    only.insert(only.end(), parsed.operands.begin() + 1, parsed.operands.end());
    double speed = 1;
    if (const auto text = parsed.Value("--speed")) {
        const auto value = RealNumber(*text, 0.001, 1000000);
        if (!value) return UsageError(kReplayHelp, NumberProblem("--speed", "a factor", "0.001", "1000000", *text));
        speed = *value;
    }
    const std::string& path = parsed.operands[0];

    const auto area = AttachOrComplain();
    if (area == nullptr) return kExitNoArea;
    std::string text;
    // The area is attached before the file is read, so a missing area ends with kExitNoArea even
    // when the file is unreadable.
    if (!ReadWholeFile(path, text)) {
        Complain("cannot read " + path);
        return kExitFile;
    }
    const Checked checked = Check(path, text, *area, only);
    if (checked.status != kExitOk) return checked.status;

    using Clock = std::chrono::steady_clock;
    CatchStopSignals();
    StatusLine status;
    auto lastShareCheck = Clock::now();
    long long played = 0;
    const auto show = [&](const std::string& next, bool force) {
        status.Show("tolsa replay: " + std::to_string(played) + (played == 1 ? " row" : " rows") + " played of " +
                        std::to_string(checked.rows) + ", next " + next + " (Ctrl-C stops)",
                    force);
    };
    // A pass lasts from the first row to the last and one mean row interval
    // more, so that a loop keeps the file's pace across its seam.
    const int64_t span = checked.lastTime - checked.firstTime;
    // Mean interval between rows: rows at 0, 1 and 4 s give span 4 s and gap 2 s, so at speed 1 a
    // loop restarts 6 s after the pass began; a single row uses 100000 µs.
    const int64_t gap = checked.rows > 1 ? span / static_cast<int64_t>(checked.rows - 1) : 100000;
    // At least a millisecond, so that a file whose rows share one time does not spin.
    const auto pass = std::max<std::chrono::microseconds>(
        std::chrono::milliseconds(1), std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(span + gap) / speed)));
    auto start = Clock::now();
    // The first pass always runs; further passes need --loop, at least one row and no stop
    // request. A file with no rows makes one pass that writes nothing.
    for (bool first = true; first || (parsed.Has("--loop") && checked.rows > 0 && !StopRequested()); first = false) {
        // Each pass starts one pass length after the previous start, not after its last write, so
        // delays in one pass do not push back the next.
        if (!first) start += pass;
        CsvReader reader(text);
        CsvRecord row;
        // The text already passed Check, so the header is skipped without being looked at, and
        // each time below is parsed without testing the result.
        reader.Next(row);  // the header
        while (!StopRequested() && reader.Next(row)) {
            const double offset = static_cast<double>(*ParseIsoTime(row.fields[0]) - checked.firstTime) / speed;
            const auto due = start + std::chrono::microseconds(static_cast<int64_t>(offset));
            // Waits in slices of at most 250 ms so that the status line keeps updating through a
            // long gap between rows.
            for (;;) {
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
                if (wait <= 0 || StopRequested()) break;
                SleepUnlessStopped(static_cast<long>(std::min<long long>(wait, 250)));
                show(row.fields[0], false);
            }
            // A stop during the wait leaves this row unwritten and ends the pass.
            if (StopRequested()) break;
            // Sharing is checked at most every 250 ms and before the row is written, so a lost
            // area stops the replay without writing that row.
            if (Clock::now() - lastShareCheck >= std::chrono::milliseconds(250)) {
                lastShareCheck = Clock::now();
                if (!area->Shared()) {
                    Complain(base::LostAreaMessage() + "; " + std::to_string(played) + " rows were played");
                    return kExitNoArea;
                }
            }
            for (const auto& column : checked.columns)
                area->Write(column.index, ParseValue(column.type, column.size, row.fields[column.field]).bytes.data());
            ++played;
            show(row.fields[0], false);
        }
    }
    // Forced final status with nothing left to play.
    show("none", true);
    return kExitOk;
}

}  // namespace tolsa::tool
