/*
 * Turns records into text. DecodeValue copies the value bytes into the type the letter asks for
 * and prints it, RawHex gives the size bytes as hex, and Printable escapes control bytes so output
 * stays on one line. FormatRows passes over the records twice: it first measures every column on
 * the escaped text, then pads each row to those widths, so every row lines up with the widest
 * record.
 */
#include "ValueFormat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tolsa::codec {

namespace {

// The copy reads the first sizeof(T) bytes of the value field whatever the record's size says.
template <typename T>
T Load(const Record& record) {
    T value;
    std::memcpy(&value, record.value.data(), sizeof value);
    return value;
}

// Stops at the first NUL; a field with no NUL is taken whole.
std::string Text(const Record& record) {
    const auto* begin = reinterpret_cast<const char*>(record.value.data());
    const void* end = std::memchr(begin, '\0', record.value.size());
    return std::string(begin, end ? static_cast<const char*>(end) : begin + record.value.size());
}

// to_chars with no format gives the shortest text that reads back to the same double, such as
// "0.1" for 0.1.
std::string Double(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// With right set the fill goes in front, so the text is right-aligned; text already at or over the
// width comes back unchanged.
std::string Padded(std::string text, std::size_t width, bool right) {
    if (text.size() >= width) return text;
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}


}  // namespace

// Two lower-case digits per byte, high nibble first, so 0xA5 gives "a5".
std::string Hex(const unsigned char* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string RawHex(const Record& record) {
    return Hex(record.value.data(), static_cast<std::size_t>(ValueBytes(record)));
}

std::string DecodeValue(const Record& record) {
    switch (record.type) {
        case '$': return Text(record);
        case 'L': return std::to_string(Load<int32_t>(record));
        case 'D': return Double(Load<double>(record));
        // These letters read only the first byte.
        case 'B': case 'H': case 'O': return std::to_string(Load<uint8_t>(record));
        case 'M': case 'W': return std::to_string(Load<uint16_t>(record));
        // Unknown letters show their size bytes as hex, which is empty for size 0.
        default: return RawHex(record);
    }
}

std::string Printable(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A tab, 0x09, becomes \x09; bytes of 0x80 and more pass through.
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}




std::vector<std::string> FormatRows(const std::vector<Record>& records, const std::vector<bool>& marks) {
    // Widths start at 1, so a column is never narrower than one character.
    std::size_t indexWidth = 1, nameWidth = 1, typeWidth = 1, sizeWidth = 1;
    for (const auto& record : records) {
        typeWidth = std::max(typeWidth, Printable(std::string_view(&record.type, 1)).size());
        indexWidth = std::max(indexWidth, std::to_string(record.index).size());
        nameWidth = std::max(nameWidth, Printable(record.name).size());
        sizeWidth = std::max(sizeWidth, std::to_string(record.size).size());
    }
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        std::string row;
        // When marks is shorter than records, the rows past its end get the blank "  ".
        if (!marks.empty()) row = i < marks.size() && marks[i] ? "* " : "  ";
        row += Padded(std::to_string(record.index), indexWidth, true) + "  " +
               Padded(Printable(record.name), nameWidth, false) + "  " +
               Padded(Printable(std::string_view(&record.type, 1)), typeWidth, false) + "  " +
               Padded(std::to_string(record.size), sizeWidth, true) + "  " + Printable(DecodeValue(record));
        while (!row.empty() && row.back() == ' ') row.pop_back();
        rows.push_back(row);
    }
    return rows;
}

std::string DumpLine(const Record& record) {
    return std::to_string(record.index) + "\t" + Printable(record.name) + "\t" +
           Printable(std::string_view(&record.type, 1)) + "\t" + std::to_string(record.size) + "\t" +
           Printable(DecodeValue(record)) + "\t" + RawHex(record);
}

}  // namespace tolsa::codec
