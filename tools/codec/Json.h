#pragma once
// JSON as every front end writes it (dump --json, the bridge's --json, the
// web view's routes and events): one writer, and one object per record,
//   {"index": 0, "name": "IORSH_Counter", "type": "L", "size": 4,
//    "value": 17, "raw": "11000000"}
// with "time" after "raw" where a time goes with the value. Parsing is
// nlohmann's, wherever JSON is read.

#include <string>
#include <string_view>
#include <vector>

#include "Record.h"

namespace tolsa::codec {

// A JSON string literal. Bytes that are not valid UTF-8 come out as \u00NN.
std::string JsonString(std::string_view text);
// The "value" of a record: a number for the integer letters and finite
// doubles, text otherwise (JSON has no infinities or NaN).
std::string JsonValue(const Record& record);

class JsonWriter {
public:
    // Spaced: ", " between members and ": " after keys, as people read it;
    // compact: neither, for messages and events.
    enum class Style { kSpaced, kCompact };
    explicit JsonWriter(Style style = Style::kCompact) : style_(style) {}

    JsonWriter& Object();
    JsonWriter& Array();
    // Each element of the array just opened on a line of its own, indented
    // by two: "[\n  a,\n  b\n]".
    JsonWriter& ArrayOfLines();
    JsonWriter& End();
    JsonWriter& Key(std::string_view key);
    JsonWriter& String(std::string_view text);
    JsonWriter& Number(long long value);
    JsonWriter& Bool(bool value);
    JsonWriter& Value(const Record& record);  // JsonValue
    // The record's object; `time` non-empty adds "time".
    JsonWriter& RecordObject(const Record& record, std::string_view time = {});
    // [index, name, type, size, value]: the page's compact row.
    JsonWriter& RecordRow(const Record& record);
    // An element or member value written elsewhere, as it is.
    JsonWriter& Raw(std::string_view json);

    const std::string& Text() const { return out_; }
    std::string Take() { return std::move(out_); }

private:
    struct Level {
        char close;
        bool first = true;
        bool lines = false;
    };
    void BeforeValue();
    JsonWriter& Open(char open, char close, bool lines);

    Style style_;
    std::string out_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

// One record's object, spaced.
std::string JsonObject(const Record& record);
// Every record's object in an array, one per line, with a final line end:
// what dump --json prints and GET /api/variables answers.
std::string JsonRecordList(const std::vector<Record>& records);

}  // namespace tolsa::codec
