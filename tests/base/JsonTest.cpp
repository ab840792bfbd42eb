// The one JSON writer: separators at every depth, the two styles, the
// array of lines, and the record object every front end writes.

#include <gtest/gtest.h>

#include <cstring>

#include "Json.h"

namespace {

using tolsa::codec::JsonWriter;

// Make copies only the first n bytes of value into the front of record.value, so the rest stays as
// a default Record leaves it; memcpy does not check n, so it must not exceed that array's size.
tolsa::codec::Record Make(int32_t index, const char* name, char type, int32_t size, const void* value, std::size_t n) {
    tolsa::codec::Record record;
    record.index = index;
    record.name = name;
    record.type = type;
    record.size = size;
    std::memcpy(record.value.data(), value, n);
    return record;
}

TEST(JsonWriter, SeparatesMembersAndElementsAtEveryDepth) {
    JsonWriter compact;
    // Commas go between siblings at every depth, including after an empty nested array and before
    // an empty object, and never right after an opening bracket.
    compact.Object().Key("a").Number(-1).Key("b").Array().Array().End().Number(2).Object().End().End();
    compact.Key("c").Bool(true).Key("d\"").String("x\n").End();
    EXPECT_EQ(compact.Text(), R"({"a":-1,"b":[[],2,{}],"c":true,"d\"":"x\u000a"})");

    JsonWriter spaced(JsonWriter::Style::kSpaced);
    spaced.Object().Key("a").Array().Number(1).Number(2).End().Key("b").Raw("null").End();
    // kSpaced adds one space after each colon and comma, and Raw inserts its text as given.
    EXPECT_EQ(spaced.Text(), R"({"a": [1, 2], "b": null})");

    JsonWriter lines;
    lines.ArrayOfLines().Number(1).Object().Key("k").Number(2).End().End();
    // ArrayOfLines puts each element on its own line, indented by two spaces, while values nested
    // inside an element stay compact; with no elements it is just "[]".
    EXPECT_EQ(lines.Text(), "[\n  1,\n  {\"k\":2}\n]");
    EXPECT_EQ(JsonWriter().ArrayOfLines().End().Text(), "[]");
}

TEST(JsonWriter, OneObjectPerRecordWithTheTimeWhenGiven) {
    const int32_t count = -42;
    const auto record = Make(3, "IORSH_Count", 'L', 4, &count, 4);
    // raw is the value's bytes in hex, in memory order and only for size bytes, so -42 as a
    // little-endian int32 gives d6ffffff; time is appended last, as given.
    EXPECT_EQ(JsonWriter().RecordObject(record, "2026-01-02T03:04:05.006Z").Text(),
              R"({"index":3,"name":"IORSH_Count","type":"L","size":4,"value":-42,"raw":"d6ffffff",)"
              R"("time":"2026-01-02T03:04:05.006Z"})");
    // RecordRow writes index, name, type, size and value as a bare array, without raw or time.
    EXPECT_EQ(JsonWriter().RecordRow(record).Text(), R"([3,"IORSH_Count","L",4,-42])");
    // JsonRecordList ends with a newline and builds each element from what JsonObject writes for
    // that record.
    EXPECT_EQ(tolsa::codec::JsonRecordList({}), "[]\n");
    EXPECT_EQ(tolsa::codec::JsonRecordList({record, record}),
              "[\n  " + tolsa::codec::JsonObject(record) + ",\n  " + tolsa::codec::JsonObject(record) + "\n]\n");
}

}  // namespace
