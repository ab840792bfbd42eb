/*
 * Reads a register map from CSV text and checks it against the area. ParseMap skips blank and '#'
 * lines, requires the header first, and turns each six-field row into a MapRow through ParseRow.
 * It collects errors as FILE:LINE:COLUMN messages instead of stopping at the first. CheckMap then
 * fills each row's record index and letter through the FindVariable callback, checks the encoding
 * against the letter and finds overlapping addresses per table. It appends its errors sorted by
 * line.
 */
#include "RegisterMap.h"

#include <algorithm>
#include <charconv>

namespace tolsa::modbus {

const char* TableName(Table table) {
    switch (table) {
        case Table::kCoil: return "coil";
        case Table::kDiscrete: return "discrete";
        case Table::kInput: return "input";
        default: return "holding";
    }
}

namespace {

constexpr int kAddresses = 65536;

struct Field {
    std::string text;
    // Columns count bytes within the line, after any CR at its end has been removed.
    int column = 1;  // of the field's first character, from 1
};

std::string Where(const std::string& file, int line, int column) {
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

// Splits one line into fields, with quotes as RFC 4180 has them (a quoted
// field may not span lines here: a map's fields never need it).
bool SplitLine(std::string_view line, std::vector<Field>& fields, int& badColumn) {
    fields.clear();
    std::size_t at = 0;
    for (;;) {
        Field field;
        field.column = static_cast<int>(at) + 1;
        if (at < line.size() && line[at] == '"') {
            ++at;
            for (;;) {
                if (at >= line.size()) {
                    // When the line ends inside a quoted field, badColumn points at the opening
                    // quote.
                    badColumn = field.column;
                    return false;
                }
                if (line[at] == '"') {
                    if (at + 1 < line.size() && line[at + 1] == '"') {
                        field.text += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field.text += line[at++];
            }
            if (at < line.size() && line[at] != ',') {
                badColumn = static_cast<int>(at) + 1;
                return false;
            }
        } else {
            const std::size_t comma = std::min(line.find(',', at), line.size());
            field.text.assign(line.substr(at, comma - at));
            at = comma;
        }
        fields.push_back(std::move(field));
        if (at >= line.size()) return true;
        ++at;  // past the comma
    }
}

bool ParseTable(const std::string& text, Table& table) {
    for (Table t : {Table::kCoil, Table::kDiscrete, Table::kInput, Table::kHolding}) {
        if (text == TableName(t)) {
            table = t;
            return true;
        }
    }
    return false;
}

bool IsBitTable(Table table) { return table == Table::kCoil || table == Table::kDiscrete; }

// Parses a row's fields into `row`; appends an error per bad field.
void ParseRow(const std::vector<Field>& f, const std::string& file, int line, MapRow& row,
              std::vector<std::string>& errors) {
    // fail marks the row unparsed. CheckMap still looks up its name but skips its encoding and
    // overlap checks.
    const auto fail = [&](const Field& field, const std::string& what) {
        errors.push_back(Where(file, line, field.column) + what);
        row.parsed = false;
    };
    row.line = line;
    row.name = f[0].text;
    row.nameColumn = f[0].column;
    // These columns let CheckMap point its own errors at the name, address and encoding fields.
    row.addressColumn = f[2].column;
    row.encodingColumn = f[3].column;
    if (row.name.empty()) fail(f[0], "a row needs a variable name");
    const bool tableOk = ParseTable(f[1].text, row.table);
    if (!tableOk) fail(f[1], "unknown table '" + f[1].text + "' (coil, discrete, input or holding)");

    int address = -1;
    const std::string& a = f[2].text;
    const auto [end, error] = std::from_chars(a.data(), a.data() + a.size(), address);
    // from_chars refuses a leading '+' or space, and the end check catches trailing text such as
    // "5x".
    if (a.empty() || error != std::errc() || end != a.data() + a.size() || address < 0 || address >= kAddresses)
        fail(f[2], "address '" + a + "' is not a number from 0 to 65535");
    else
        row.address = address;

    const bool encodingOk = ParseEncoding(f[3].text, row.format);
    if (!encodingOk)
        fail(f[3], "unknown encoding '" + f[3].text +
                       "' (bool, int16, uint16, int32, uint32, float32, float64 or string:N, N from 1 to 32)");
    else if (tableOk && IsBitTable(row.table) != (row.format.encoding == Encoding::kBool))
        fail(f[3], IsBitTable(row.table) ? std::string("a ") + TableName(row.table) + " row takes the encoding bool"
                                         : std::string("bool is for coil and discrete rows, not ") + TableName(row.table));
    else if (row.address + row.format.registers > kAddresses)
        fail(f[2], "address " + a + " with " + std::to_string(row.format.registers) + " registers runs past 65535");

    const std::string& order = f[4].text;
    // Only numeric values of two or more registers have a word order. Strings and one-register
    // values accept only an empty field or ABCD.
    const bool wide = encodingOk && row.format.encoding != Encoding::kString && row.format.registers > 1;
    if (wide) {
        if (!ParseOrder(order, row.format.order)) fail(f[4], "word order '" + order + "' is not ABCD, CDAB, BADC or DCBA");
    } else if (!order.empty() && order != "ABCD") {
        fail(f[4], "word order " + order + " applies only to values wider than one register: leave it empty or ABCD");
    }

    // Only the exact texts "yes" and "no" are accepted; "Yes" is an error.
    if (f[5].text == "yes")
        row.writable = true;
    else if (f[5].text != "no")
        fail(f[5], "writable is 'yes' or 'no', not '" + f[5].text + "'");
    // This runs after writable is set, so the table rule applies only to rows that say yes.
    if (row.writable && tableOk && (row.table == Table::kInput || row.table == Table::kDiscrete))
        fail(f[5], std::string(row.table == Table::kInput ? "an " : "a ") + TableName(row.table) +
                       " row cannot be writable (only coil and holding rows)");
}

}  // namespace

RegisterMap ParseMap(std::string_view text, const std::string& file, std::vector<std::string>& errors) {
    RegisterMap map;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a spreadsheet's byte order mark
    bool headerSeen = false;
    int line = 0;
    std::vector<Field> fields;
    for (std::size_t at = 0; at < text.size();) {
        ++line;
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view content = text.substr(at, end - at);
        at = end + 1;
        // Lines may end in CR LF.
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        if (content.empty() || content[0] == '#') continue;
        int badColumn = 0;
        if (!SplitLine(content, fields, badColumn)) {
            errors.push_back(Where(file, line, badColumn) + "a quoted field is not closed, or text follows its quote");
            continue;
        }
        // The first line that is neither blank nor a comment is taken as the header even when it
        // is wrong. A wrong header is reported, and the lines after it are still read as rows.
        if (!headerSeen) {
            headerSeen = true;
            if (content != kMapHeader) errors.push_back(Where(file, line, 1) + "the header must be " + kMapHeader);
            continue;
        }
        if (fields.size() != 6) {
            // The column points at the first extra field, or just past the line's end when fields
            // are missing.
            const int column = fields.size() > 6 ? fields[6].column : static_cast<int>(content.size()) + 1;
            errors.push_back(Where(file, line, column) + "a row has 6 fields (" + kMapHeader + "), this one " +
                             std::to_string(fields.size()));
            continue;
        }
        MapRow row;
        ParseRow(fields, file, line, row, errors);
        // Rows with field errors are kept, marked unparsed, so that CheckMap can still resolve
        // their names.
        map.rows.push_back(std::move(row));
    }
    if (!headerSeen) errors.push_back(Where(file, line == 0 ? 1 : line, 1) + "no header line (" + kMapHeader + ")");
    return map;
}

void CheckMap(RegisterMap& map, const std::string& file, const FindVariable& find, std::vector<std::string>& errors) {
    std::vector<std::pair<int, std::string>> found;  // line, error
    const auto fail = [&](const MapRow& row, int column, const std::string& what) {
        found.emplace_back(row.line, Where(file, row.line, column) + what);
    };
    for (MapRow& row : map.rows) {
        const auto variable = find(row.name);
        if (!variable) {
            fail(row, row.nameColumn, "no variable named '" + row.name + "' in the area");
            continue;
        }
        row.index = variable->index;
        row.type = variable->type;
        // Unparsed rows still receive their index and letter but get no further checks.
        if (!row.parsed) continue;
        if (const std::string why = FitsLetter(row.format, row.type); !why.empty())
            fail(row, row.encodingColumn, row.name + ": " + why);
    }
    // Overlaps, per table in address order: each row against the row before
    // it that reaches furthest.
    std::vector<const MapRow*> sorted;
    for (const MapRow& row : map.rows)
        if (row.parsed) sorted.push_back(&row);
    // Sorting by table, then address, then line means that of two rows at the same address the
    // later line is the one reported.
    std::sort(sorted.begin(), sorted.end(), [](const MapRow* a, const MapRow* b) {
        return a->table != b->table ? a->table < b->table : a->address != b->address ? a->address < b->address : a->line < b->line;
    });
    // reach is the row in this table that ends furthest so far, so checking against it alone
    // catches an overlap with any earlier row. With rows at 0 to 9, 2 to 3 and 5, the third is
    // reported against the first, even though the second ended at 3.
    const MapRow* reach = nullptr;
    for (const MapRow* row : sorted) {
        const auto last = [](const MapRow* r) { return r->address + r->format.registers - 1; };
        if (reach != nullptr && reach->table != row->table) reach = nullptr;
        if (reach != nullptr && row->address <= last(reach))
            fail(*row, row->addressColumn,
                 std::string(TableName(row->table)) + " address " + std::to_string(row->address) + " of " + row->name +
                     " overlaps " + reach->name + " (line " + std::to_string(reach->line) + ", addresses " +
                     std::to_string(reach->address) + " to " + std::to_string(last(reach)) + ")");
        if (reach == nullptr || last(row) > last(reach)) reach = row;
    }
    // In line order, as an engineer reads the file.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [line, error] : found) errors.push_back(std::move(error));
}

}  // namespace tolsa::modbus
