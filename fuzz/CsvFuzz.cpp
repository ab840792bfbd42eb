// The CSV reader of `tolsa replay`: any text gives rows or one error naming
// its line, never a crash; every row read, written out again and read back,
// is the same fields, on lines that only go forward.

#include <cstdint>
#include <string>
#include <string_view>

#include "Csv.h"
#include "FuzzCheck.h"

using tolsa::tool::CsvReader;
using tolsa::tool::CsvRecord;
using tolsa::tool::CsvRow;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CsvReader reader(text);
    CsvRecord row;
    int line = 0;
    int rows = 0;
    while (rows < 100000 && reader.Next(row)) {
        ++rows;
        FUZZ_CHECK(row.line > line);
        line = row.line;
        FUZZ_CHECK(!row.fields.empty());
        // Behind a header row, as in a recorded file: a byte order mark is
        // only taken off the start of the text.
        const std::string again = CsvRow({"time"}) + CsvRow(row.fields);
        CsvReader back(again);
        CsvRecord copy;
        // A row of one empty field is an empty line, which readers skip.
        if (row.fields.size() == 1 && row.fields[0].empty()) continue;
        FUZZ_CHECK(back.Next(copy) && back.Next(copy));
        FUZZ_CHECK(copy.fields == row.fields);
    }
    if (!reader.Error().empty()) FUZZ_CHECK(reader.Error().rfind("line ", 0) == 0);
    return 0;
}
