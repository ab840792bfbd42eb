// tolsa record [PATTERN...] --output FILE [--interval MS] [--duration SECONDS | --count N] [--changes]

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Area.h"
#include "Commands.h"
#include "Csv.h"
#include "Glob.h"
#include "IsoTime.h"
#include "Signals.h"
#include "ValueFormat.h"

namespace tolsa::tool {

// Implements the record command: it picks the columns once, writes a CSV header, then samples
// every column on a schedule measured from the start on a steady clock. It appends one row per
// sample, or per change with --changes. Output owns the file and flushes each row, and every exit
// after the header reports write failures as kExitFile. The loop ends on a stop signal, after
// --count rows, when the next sample would fall at or past --duration, or when the area stops
// being shared; that last case closes the file first.
const char* const kRecordHelp =
    "usage: tolsa record [PATTERN...] --output FILE [--interval MS]\n"
    "                    [--duration SECONDS | --count N] [--changes]\n\n"
    "Samples the variables whose full name matches one of the PATTERNs (all by\n"
    "default) every MS milliseconds (100 by default) into FILE, as CSV: a header\n"
    "row 'time' and the full names, then one row per sample with the time in\n"
    "ISO 8601 UTC (2026-12-10T14:00:00.123456Z) and each value as 'tolsa list'\n"
    "shows it (text quoted when it needs to be). Every value of a row is read in\n"
    "the same pass. With --changes a row is written only when a value changed\n"
    "since the row before. Ends after SECONDS, after N rows, or on Ctrl-C; the\n"
    "file is complete in every case. 'tolsa replay' plays the file back.\n"
    "No variable matching is status 1; when every other process leaves the area\n"
    "while recording (status 3), the file holds the rows up to then.\n";

namespace {

// One CSV column: the full name used in the header and the record index read for it on every
// sample.
struct Column {
    std::string name;
    int32_t index;
};

// Each matching name once, sampled from the record a lookup by that name
// finds (the later of two records declared with one name), which is also
// the record replay writes.
std::vector<Column> MatchingColumns(const AttachedArea& area, const std::vector<std::string>& patterns) {
    std::vector<Column> columns;
    // One flag per record index, so a name that several records share gives one column, placed
    // where its first record appears in ReadAll.
    std::vector<bool> taken(static_cast<std::size_t>(area.Count()), false);
    for (const auto& record : area.ReadAll()) {
        if (record.name.empty()) continue;
        const bool matches = MatchesAny(patterns, record.name, true);
        const int32_t index = area.Find(record.name);
        // A matching name that Find cannot locate is skipped, as is an index already taken by an
        // earlier record of the same name.
        if (!matches || index < 0 || taken[static_cast<std::size_t>(index)]) continue;
        taken[static_cast<std::size_t>(index)] = true;
        columns.push_back({record.name, index});
    }
    return columns;
}

// Size for the status line, switching unit at ten of the next one, with truncating division: 10239
// prints '10239 B', 10240 prints '10 KiB', 10485760 prints '10 MiB'.
std::string Size(long long bytes) {
    char text[32];
    if (bytes < 10 * 1024) std::snprintf(text, sizeof text, "%lld B", bytes);
    else if (bytes < 10 * 1024 * 1024) std::snprintf(text, sizeof text, "%lld KiB", bytes / 1024);
    else std::snprintf(text, sizeof text, "%lld MiB", bytes / (1024 * 1024));
    return text;
}

// The output file, written a whole row at a time.
class Output {
public:
    // A failed open is kept as the error text; Write then returns false without changing it, so
    // Problem reports the open failure.
    explicit Output(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
        if (file_ == nullptr) error_ = std::strerror(errno);
    }
    ~Output() { Close(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool Write(const std::string& row) {
        if (file_ == nullptr) return false;
        // Flushing after every row puts each row in the file before the next sample, so rows
        // already written are there even if the process ends without Close.
        if (std::fwrite(row.data(), 1, row.size(), file_) != row.size() || std::fflush(file_) != 0) {
            error_ = std::strerror(errno);
            return false;
        }
        // Only rows written in full are counted, so the status line shows what actually reached
        // the file.
        bytes_ += static_cast<long long>(row.size());
        return true;
    }
    // False when the last bytes could not be written.
    bool Close() {
        // A second Close only reports whether any error was recorded, so calling it both
        // explicitly and from the destructor is harmless.
        if (file_ == nullptr) return error_.empty();
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed && error_.empty()) error_ = std::strerror(errno);
        return closed && error_.empty();
    }
    long long Bytes() const { return bytes_; }
    std::string Problem() const { return "cannot write " + path_ + ": " + error_; }

private:
    std::string path_;
    std::FILE* file_;
    std::string error_;
    long long bytes_ = 0;
};

}  // namespace

int RunRecord(const Arguments& arguments) {
    const ParsedOptions parsed = ParseOptions(arguments, {{"--output", true},
                                                          {"--interval", true},
                                                          {"--duration", true},
                                                          {"--count", true},
                                                          {"--changes", false}});
    if (!parsed.error.empty()) return UsageError(kRecordHelp, parsed.error);
    const auto path = parsed.Value("--output");
    if (!path || path->empty()) return UsageError(kRecordHelp, "record needs --output FILE");
    // Zero for duration and count means no limit, because the loop tests both against zero before
    // using them.
    long interval = 100, duration = 0, count = 0;
    // All three checks run before any is reported; the first non-empty problem, in option order,
    // is the one shown.
    for (const auto& problem : {TakeNumber(parsed, "--interval", "milliseconds", 1, 3600000, interval),
                                TakeNumber(parsed, "--duration", "seconds", 1, 366 * 86400, duration),
                                TakeNumber(parsed, "--count", "a number", 1, 1000000000, count)})
        if (!problem.empty()) return UsageError(kRecordHelp, problem);
    if (duration != 0 && count != 0) return UsageError(kRecordHelp, "--duration and --count do not go together");
    const bool changesOnly = parsed.Has("--changes");

    const auto area = AttachOrComplain();
    if (area == nullptr) return kExitNoArea;
    const auto columns = MatchingColumns(*area, parsed.operands);
    if (columns.empty()) {
        Complain("no variable matches the patterns given");
        return kExitUnknown;
    }
    // The file is created only after the columns are known, so a pattern with no match leaves no
    // file behind.
    Output output(*path);
    std::vector<std::string> header = {"time"};
    for (const auto& column : columns) header.push_back(column.name);
    if (!output.Write(CsvRow(header))) {
        Complain(output.Problem());
        return kExitFile;
    }

    using Clock = std::chrono::steady_clock;
    CatchStopSignals();
    StatusLine status;
    const auto start = Clock::now();
    const auto period = std::chrono::milliseconds(interval);
    auto lastShareCheck = start;
    // last holds the values of the most recent written row and is compared only under --changes.
    std::vector<std::string> last, values(columns.size());
    long long rows = 0;
    for (long long tick = 0; !StopRequested(); ++tick) {
        // One time per row, then every value in one pass right after it.
        const int64_t time = NowMicroseconds();
        for (std::size_t i = 0; i < columns.size(); ++i) values[i] = DecodeValue(area->Read(columns[i].index));
        // The first row is always written, so even with --changes the file starts with every
        // value.
        if (!changesOnly || rows == 0 || values != last) {
            std::vector<std::string> row = {FormatIsoTime(time)};
            row.insert(row.end(), values.begin(), values.end());
            if (!output.Write(CsvRow(row))) {
                Complain(output.Problem());
                return kExitFile;
            }
            ++rows;
            last = values;
        }
        const auto elapsed = Clock::now() - start;
        status.Show("tolsa record: " + std::to_string(rows) + (rows == 1 ? " row, " : " rows, ") +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()) + " s, " +
                    Size(output.Bytes()) + " in " + *path + " (Ctrl-C ends)");
        if (count != 0 && rows >= count) break;
        // The next sample on the schedule; samples that fell behind are skipped.
        auto next = start + period * (tick + 1);
        // When sampling fell behind, tick jumps to the period already begun, so the next sample is
        // the next boundary still ahead: at 100 ms with 350 ms elapsed, tick becomes 3, the next
        // sample is at 400 ms, and the loop's ++tick then schedules 500 ms.
        if (next < Clock::now()) {
            tick = (Clock::now() - start) / period;
            next = start + period * (tick + 1);
        }
        // The run ends before any sample that would fall at or after the duration: at 100 ms with
        // --duration 1, samples at 0 to 900 ms give ten rows.
        if (duration != 0 && next - start >= std::chrono::seconds(duration)) break;
        // The cast to milliseconds truncates, so a wait under one millisecond is skipped and the
        // sample is taken slightly early.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        if (wait > 0) SleepUnlessStopped(static_cast<long>(wait));
        // Whether anyone but this tool still holds the area, at most four times a second.
        if (Clock::now() - lastShareCheck >= std::chrono::milliseconds(250)) {
            // Shared is polled at most every 250 ms whatever the interval; with a 10 ms interval
            // that is about one sample in 25.
            lastShareCheck = Clock::now();
            if (!area->Shared()) {
                status.Show("tolsa record: " + std::to_string(rows) + " rows in " + *path, true);
                // The file is closed before the message, so the message either states how many
                // rows the file holds or reports the failed write instead.
                if (!output.Close()) {
                    Complain(output.Problem());
                    return kExitFile;
                }
                Complain(base::LostAreaMessage() + "; " + *path + " holds the " + std::to_string(rows) +
                         " rows recorded until then");
                return kExitNoArea;
            }
        }
    }
    // Reached on a stop signal, after --count rows or at --duration; the row count here includes
    // any row written just before the stop.
    status.Show("tolsa record: " + std::to_string(rows) + (rows == 1 ? " row" : " rows") + " in " + *path, true);
    if (!output.Close()) {
        Complain(output.Problem());
        return kExitFile;
    }
    return kExitOk;
}

}  // namespace tolsa::tool
