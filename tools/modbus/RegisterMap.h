#pragma once
// The register map: a CSV file, one row per variable, after the header line
//   name,table,address,encoding,order,writable
// Lines starting with '#' and empty lines are skipped; fields may be quoted
// as spreadsheets write them. The whole map is checked before anything is
// served, and every error names the file, line and column.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Encoding.h"

namespace tolsa::modbus {

enum class Table { kCoil, kDiscrete, kInput, kHolding };
inline constexpr int kTables = 4;
const char* TableName(Table table);

inline constexpr const char* kMapHeader = "name,table,address,encoding,order,writable";

struct MapRow {
    int line = 0;
    std::string name;
    Table table = Table::kHolding;
    int address = 0;  // 0-based, as the protocol counts
    Format format;
    bool writable = false;
    bool parsed = true;  // false when a field had an error
    // Set by CheckMap from the area.
    int32_t index = -1;
    char type = 0;
    // Columns of the fields, for errors found after parsing.
    int nameColumn = 1, encodingColumn = 1, addressColumn = 1;
};

struct RegisterMap {
    std::vector<MapRow> rows;
};

// Reads the rows of a map's text; errors ("FILE:LINE:COLUMN: what") are
// appended to `errors`, every one found, not only the first.
RegisterMap ParseMap(std::string_view text, const std::string& file, std::vector<std::string>& errors);

// What the map needs to know of a variable: its record index and letter.
struct VariableInfo {
    int32_t index;
    char type;
};
using FindVariable = std::function<std::optional<VariableInfo>(std::string_view name)>;

// Resolves every row's name and checks it against the variable's letter and
// the other rows: unknown names, encodings that do not fit the letter, and
// overlapping addresses.
void CheckMap(RegisterMap& map, const std::string& file, const FindVariable& find, std::vector<std::string>& errors);

}  // namespace tolsa::modbus
