// The edge node without a network: bdSeq and seq counting, what births and
// data messages carry, and which command metrics become writes.

#include <gtest/gtest.h>

#include <cstring>

#include "EdgeNode.h"
#include "NodeId.h"
#include "Metrics.h"

namespace tolsa::sparkplug {
namespace {

// Builds a record with only its index, name, type letter and size set; its value bytes are
// whatever a default codec::Record holds, and the tests below write into them directly.
codec::Record Make(int32_t index, std::string name, char type, int32_t size) {
    codec::Record record;
    record.index = index;
    record.name = std::move(name);
    record.type = type;
    record.size = size;
    return record;
}

// Each record's index equals its position in the vector, so an alias can be checked against the
// vector index; 'L' is read back as a 4-byte integer, '$' as a 63-byte string and 'D' as an 8-byte
// double.
std::vector<codec::Record> Records() {
    return {Make(0, "IORSH_Speed", 'L', 4), Make(1, "IORSH_Label", '$', 63), Make(2, "MEMSH_Hidden", 'D', 8),
            Make(3, "MEMSH_Setpoint", 'D', 8)};
}

// A decode failure is a non-fatal expectation carrying the decoder's error text, and the payload
// is returned as it stands, so the test goes on and its later checks fail.
InPayload Read(const std::vector<unsigned char>& bytes) {
    InPayload payload;
    std::string error;
    EXPECT_TRUE(Decode(bytes.data(), bytes.size(), payload, error)) << error;
    return payload;
}

// Metrics without a name, such as data metrics sent by alias only, are skipped; the first match
// wins, and nullptr means no metric has that name.
const InMetric* Named(const InPayload& payload, std::string_view name) {
    for (const InMetric& metric : payload.metrics)
        if (metric.name && metric.name->kept == name) return &metric;
    return nullptr;
}

TEST(SparkplugEdgeNode, BdSeqCountsConnectsAndTheDeathCarriesIt) {
    // The first vector marks which records are published and the second which are writable, one
    // flag per record index.
    EdgeNode node({true}, {false});
    // The first connect gives bdSeq 0: counting starts at zero, not one.
    node.Connect();
    EXPECT_EQ(node.BdSeq(), 0u);
    for (int i = 0; i < 255; ++i) node.Connect();
    EXPECT_EQ(node.BdSeq(), 255u);
    // This is the 257th connect and it wraps to 0, so bdSeq runs 0 to 255 and one more connect
    // makes it 1 for the death below.
    node.Connect();
    EXPECT_EQ(node.BdSeq(), 0u);
    node.Connect();
    const InPayload death = Read(node.Death(1234));
    EXPECT_EQ(death.timestamp, 1234u);
    EXPECT_FALSE(death.seq);
    ASSERT_EQ(death.metrics.size(), 1u);
    const InMetric& bd_seq = death.metrics[0];
    EXPECT_EQ(bd_seq.name->kept, "bdSeq");
    // bdSeq travels as a UInt64 metric, so its value sits in long_value.
    EXPECT_EQ(bd_seq.datatype, static_cast<uint32_t>(DataType::UInt64));
    EXPECT_EQ(bd_seq.long_value, 1u);
}

TEST(SparkplugEdgeNode, BirthNamesEveryPublishedVariableThenDataSendsChangesByAlias) {
    std::vector<codec::Record> records = Records();
    // Record 2 is not published, and no record is writable: what a birth names does not depend on
    // writability.
    EdgeNode node({true, true, false, true}, {false, false, false, false});
    // Two connects make bdSeq 1, which the birth must carry.
    node.Connect();
    node.Connect();
    std::strcpy(reinterpret_cast<char*>(records[1].value.data()), "hello");
    const InPayload birth = Read(node.Birth(records, 99));
    EXPECT_EQ(birth.seq, 0u);
    EXPECT_EQ(birth.timestamp, 99u);
    // Five metrics: the three published variables plus bdSeq and Node Control/Rebirth.
    ASSERT_EQ(birth.metrics.size(), 5u);
    // In a birth each variable is named, its alias is its record index, its datatype follows its
    // type letter, and it carries the birth's timestamp.
    for (int index : {0, 1, 3}) {
        const InMetric* metric = Named(birth, records[static_cast<std::size_t>(index)].name);
        ASSERT_TRUE(metric) << index;
        EXPECT_EQ(metric->alias, static_cast<uint64_t>(index));
        EXPECT_EQ(metric->datatype, static_cast<uint32_t>(DataTypeOf(records[static_cast<std::size_t>(index)].type)));
        EXPECT_EQ(metric->timestamp, 99u);
    }
    EXPECT_FALSE(Named(birth, "MEMSH_Hidden"));
    EXPECT_EQ(Named(birth, "IORSH_Label")->string_value->kept, "hello");
    EXPECT_EQ(Named(birth, "bdSeq")->long_value, 1u);
    EXPECT_EQ(Named(birth, "Node Control/Rebirth")->boolean_value, false);
    EXPECT_EQ(Named(birth, "Node Control/Rebirth")->datatype, static_cast<uint32_t>(DataType::Boolean));

    // No changes means no message at all, and seq does not move from the birth's 0.
    EXPECT_TRUE(node.Data({}, 100).empty());
    EXPECT_EQ(node.Seq(), 0u);

    // Each data message after the birth adds one to seq, modulo 256: pass 255 sends 255, pass 256
    // sends 0 and pass 300 sends 44.
    for (int pass = 1; pass <= 300; ++pass) {
        const int32_t value = -pass;
        std::memcpy(records[0].value.data(), &value, 4);
        const InPayload data = Read(node.Data({records[0]}, 100 + static_cast<uint64_t>(pass)));
        ASSERT_EQ(data.seq, static_cast<uint64_t>(pass % 256)) << pass;
        ASSERT_EQ(data.metrics.size(), 1u);
        const InMetric& metric = data.metrics[0];
        // Data metrics go by alias alone, with no name or datatype.
        ASSERT_FALSE(metric.name);
        ASSERT_FALSE(metric.datatype);
        ASSERT_EQ(metric.alias, 0u);
        ASSERT_EQ(metric.timestamp, 100u + static_cast<uint64_t>(pass));
        // The int32 comes back in int_value as its unsigned bit pattern, so -1 reads as
        // 4294967295.
        ASSERT_EQ(metric.int_value, static_cast<uint32_t>(value));
    }
    std::strcpy(reinterpret_cast<char*>(records[1].value.data()), "changed");
    // With the other seven bytes zero, this top byte makes the little-endian double 2.0.
    records[3].value[7] = 0x40;
    // The metrics come out in the order the records were passed, each under its own record's
    // alias.
    const InPayload both = Read(node.Data({records[1], records[3]}, 500));
    ASSERT_EQ(both.metrics.size(), 2u);
    EXPECT_EQ(both.metrics[0].alias, 1u);
    EXPECT_EQ(both.metrics[0].string_value->kept, "changed");
    EXPECT_EQ(both.metrics[1].alias, 3u);
    EXPECT_EQ(both.metrics[1].double_value, 2.0);
    // A new birth starts seq again at 0, although 300 data messages left it at 44.
    EXPECT_EQ(Read(node.Birth(records, 600)).seq, 0u);
    EXPECT_EQ(node.Seq(), 0u);
}

// An encoding failure is a non-fatal test failure, and the bytes written so far are returned.
std::vector<unsigned char> CommandOf(const std::vector<OutMetric>& metrics) {
    std::vector<unsigned char> out;
    EXPECT_TRUE(Encode(OutPayload{1, std::nullopt, metrics}, out));
    return out;
}

// An empty name together with no alias gives a metric with neither. Which value field counts
// depends on type: Int32 reads integer (so -7 goes in as its uint32 bits), Double reads real and
// String reads bytes.
OutMetric Metric(std::string_view name, std::optional<uint64_t> alias, DataType type, uint64_t integer, double real = 0,
                 std::string_view bytes = {}) {
    OutMetric metric;
    metric.name = name;
    metric.alias = alias;
    metric.value = Value{type, integer, real, bytes};
    return metric;
}

TEST(SparkplugEdgeNode, CommandsWriteWritableVariablesAndRefuseTheRestOneByOne) {
    const std::vector<codec::Record> records = Records();
    // All records are published, but record 2 is not writable.
    const EdgeNode node({true, true, true, true}, {true, true, false, true});
    // The name is longer than kKeptBytes, so the refusal quotes only its first kKeptBytes bytes
    // and adds "...".
    const std::string long_name(300, 'n');
    const Command command = node.ReadCommand(
        CommandOf({
            Metric("IORSH_Speed", std::nullopt, DataType::Int32, static_cast<uint32_t>(-7)),
            Metric("MEMSH_Hidden", std::nullopt, DataType::Double, 0, 1.5),           // not writable
            Metric("IORSH_Nope", std::nullopt, DataType::Int32, 1),                   // unknown
            Metric({}, 9, DataType::Int32, 1),                                         // unknown alias
            Metric("IORSH_Label", std::nullopt, DataType::Int32, 1),                  // wrong datatype
            Metric("IORSH_Label", 3, DataType::String, 0, 0, "x"),                    // alias of another
            Metric(long_name, std::nullopt, DataType::Int32, 1),                      // no such name
            Metric({}, std::nullopt, DataType::Int32, 1),                              // neither
            Metric("Node Control/Rebirth", std::nullopt, DataType::Int32, 1),         // not a Boolean
            Metric({}, 3, DataType::Double, 0, -4.25),
            Metric("IORSH_Label", std::nullopt, DataType::String, 0, 0, "set"),
        }),
        records);
    // The only Rebirth metric was an Int32 and was refused, so no rebirth is asked for.
    EXPECT_FALSE(command.rebirth);
    // Three metrics are valid, and the writes keep their order: Speed by name (index 0), alias 3
    // (index 3), then Label by name (index 1).
    ASSERT_EQ(command.writes.size(), 3u);
    // A write's bytes take the record's own layout: 4 bytes of int32 for 'L', 8 bytes of double
    // for 'D', terminated text for '$'.
    int32_t speed;
    std::memcpy(&speed, command.writes[0].bytes.data(), 4);
    EXPECT_EQ(command.writes[0].index, 0);
    EXPECT_EQ(speed, -7);
    double setpoint;
    std::memcpy(&setpoint, command.writes[1].bytes.data(), 8);
    EXPECT_EQ(command.writes[1].index, 3);
    EXPECT_EQ(setpoint, -4.25);
    EXPECT_EQ(command.writes[2].index, 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(command.writes[2].bytes.data()), "set");
    // One message per refused metric, in input order; the "alias of another" case names
    // IORSH_Label but gives alias 3, which belongs to MEMSH_Setpoint.
    const std::vector<std::string> refused = {
        "'MEMSH_Hidden': not writable",
        "'IORSH_Nope': no such variable",
        "alias 9: no such variable",
        "'IORSH_Label': datatype Int32, the variable is String",
        "'IORSH_Label': its alias 3 is not the variable's",
        "'" + long_name.substr(0, kKeptBytes) + "...': no such variable",
        "a metric with neither name nor alias: nothing to write",
        "'Node Control/Rebirth': Rebirth takes a Boolean",
    };
    EXPECT_EQ(command.refused, refused);

    // A Boolean Rebirth that is true asks for a rebirth.
    EXPECT_TRUE(node.ReadCommand(CommandOf({Metric("Node Control/Rebirth", std::nullopt, DataType::Boolean, 1)}), records).rebirth);
    // A Boolean false is accepted: no refusal, but no rebirth either.
    const Command no_rebirth = node.ReadCommand(CommandOf({Metric("Node Control/Rebirth", std::nullopt, DataType::Boolean, 0)}), records);
    EXPECT_FALSE(no_rebirth.rebirth);
    EXPECT_TRUE(no_rebirth.refused.empty());

    const unsigned char garbage[] = {0x12, 0x05, 0x0a};
    // A payload that does not decode gives no writes and a single refusal that starts with a fixed
    // prefix followed by the decoder's error.
    const Command bad = node.ReadCommand(garbage, records);
    EXPECT_TRUE(bad.writes.empty());
    ASSERT_EQ(bad.refused.size(), 1u);
    EXPECT_EQ(bad.refused[0].rfind("not a Sparkplug B payload: ", 0), 0u);
}

TEST(SparkplugEdgeNode, NodeIdsAndTopics) {
    std::string group, node, error;
    // The id splits at its one slash, and spaces and hyphens are kept in either part.
    ASSERT_TRUE(ParseNodeId("Plant 1/Line-4", group, node, error));
    EXPECT_EQ(group, "Plant 1");
    EXPECT_EQ(node, "Line-4");
    const Topics topics = TopicsOf(group, node);
    EXPECT_EQ(topics.birth, "spBv1.0/Plant 1/NBIRTH/Line-4");
    EXPECT_EQ(topics.data, "spBv1.0/Plant 1/NDATA/Line-4");
    EXPECT_EQ(topics.death, "spBv1.0/Plant 1/NDEATH/Line-4");
    EXPECT_EQ(topics.command, "spBv1.0/Plant 1/NCMD/Line-4");
    EXPECT_EQ(StateTopic("scada"), "spBv1.0/STATE/scada");
    // Refused: empty, no slash, an empty part, three parts, and the MQTT wildcards '+' and '#';
    // each error quotes the input it refuses.
    for (const char* bad : {"", "group", "/node", "group/", "a/b/c", "a+/b", "a/#"}) {
        EXPECT_FALSE(ParseNodeId(bad, group, node, error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace tolsa::sparkplug
