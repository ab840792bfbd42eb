#include "Json.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "ValueFormat.h"

namespace tolsa::codec {

namespace {

// Length of the UTF-8 sequence at text[at], or 0 when it is not valid there.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    uint32_t minimum = 0, code = 0;
    // Leads 0xC0 and 0xC1 are excluded because they could only begin overlong two-byte forms, and
    // leads above 0xF4 would pass U+10FFFF. For "é" as C3 A9, lead C3 gives length 2 and code
    // 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so 2 is returned.
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; code = lead & 0x1F; minimum = 0x80; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; code = lead & 0x0F; minimum = 0x800; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; code = lead & 0x07; minimum = 0x10000; }
    else return 0;
    // A sequence cut off by the end of the text counts as invalid, so its lead byte is escaped.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800) and the UTF-16 surrogate range.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += text[i++];
        } else if (byte >= 0x20 && byte < 0x80) {
            out += text[i++];
        } else if (const std::size_t length = byte >= 0x80 ? Utf8Length(text, i) : 0; length > 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\\u00";
            out += digits[byte >> 4];
            out += digits[byte & 15];
            ++i;
        }
    }
    return out + "\"";
}

std::string JsonValue(const Record& record) {
    switch (record.type) {
        // DecodeValue gives plain decimal digits for these letters, which are already valid JSON
        // numbers.
        case 'L': case 'B': case 'H': case 'O': case 'M': case 'W':
            return DecodeValue(record);
        case 'D': {
            double value = 0;
            std::memcpy(&value, record.value.data(), sizeof value);
            // Infinity and NaN are quoted, so positive infinity comes out as "inf" in quotes and
            // never as a bare word.
            return std::isfinite(value) ? DecodeValue(record) : JsonString(DecodeValue(record));
        }
        default:
            return JsonString(DecodeValue(record));
    }
}

// A value right after Key takes no separator, because Key already wrote the colon. At top level
// nothing is written. In a lines level every element gets a line break and a two-space indent, the
// first too; otherwise a comma goes before every element but the first.
void JsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (level.lines) out_ += level.first ? "\n  " : ",\n  ";
    else if (!level.first) out_ += style_ == Style::kSpaced ? ", " : ",";
    level.first = false;
}

JsonWriter& JsonWriter::Open(char open, char close, bool lines) {
    BeforeValue();
    out_ += open;
    levels_.push_back({close, true, lines});
    return *this;
}

JsonWriter& JsonWriter::Object() { return Open('{', '}', false); }
JsonWriter& JsonWriter::Array() { return Open('[', ']', false); }
JsonWriter& JsonWriter::ArrayOfLines() { return Open('[', ']', true); }

// End on an empty stack does nothing. A lines level closes on its own line only if it holds an
// element, so an empty ArrayOfLines gives "[]".
JsonWriter& JsonWriter::End() {
    if (levels_.empty()) return *this;
    const Level level = levels_.back();
    levels_.pop_back();
    if (level.lines && !level.first) out_ += '\n';
    out_ += level.close;
    return *this;
}

// The separator goes before the key; afterKey_ then makes the next value skip its own.
JsonWriter& JsonWriter::Key(std::string_view key) {
    BeforeValue();
    out_ += JsonString(key);
    out_ += style_ == Style::kSpaced ? ": " : ":";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::Raw(std::string_view json) {
    BeforeValue();
    out_ += json;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) { return Raw(JsonString(text)); }
JsonWriter& JsonWriter::Number(long long value) { return Raw(std::to_string(value)); }
JsonWriter& JsonWriter::Bool(bool value) { return Raw(value ? "true" : "false"); }
JsonWriter& JsonWriter::Value(const Record& record) { return Raw(JsonValue(record)); }

// Member order is fixed: index, name, type, size, value, raw, then time.
JsonWriter& JsonWriter::RecordObject(const Record& record, std::string_view time) {
    Object();
    Key("index").Number(record.index);
    Key("name").String(record.name);
    // The type letter becomes a one-character string viewed over the record's char field.
    Key("type").String(std::string_view(&record.type, 1));
    Key("size").Number(record.size);
    Key("value").Value(record);
    Key("raw").String(RawHex(record));
    if (!time.empty()) Key("time").String(time);
    return End();
}

JsonWriter& JsonWriter::RecordRow(const Record& record) {
    Array();
    Number(record.index).String(record.name).String(std::string_view(&record.type, 1)).Number(record.size);
    return Value(record).End();
}

std::string JsonObject(const Record& record) {
    return JsonWriter(JsonWriter::Style::kSpaced).RecordObject(record).Take();
}

std::string JsonRecordList(const std::vector<Record>& records) {
    JsonWriter json(JsonWriter::Style::kSpaced);
    json.ArrayOfLines();
    for (const auto& record : records) json.RecordObject(record);
    // ArrayOfLines with two records gives "[\n  {...},\n  {...}\n]" followed by the final newline.
    return json.End().Take() + "\n";
}

}  // namespace tolsa::codec
