// The Sparkplug B mode of the bridge's driver, without a network: its
// topics, a death certificate per connection attempt, the primary host's
// STATE gating births, and commands applied only once born.

#include <gtest/gtest.h>

#include <cstring>

#include "FakeSession.h"
#include "Payload.h"
#include "SparkplugMode.h"

namespace tolsa::bridge {
namespace {

uint64_t BdSeqOf(const Message& death) {
    sparkplug::InPayload payload;
    std::string error;
    EXPECT_TRUE(sparkplug::Decode(reinterpret_cast<const unsigned char*>(death.payload.data()), death.payload.size(),
                                  payload, error))
        << error;
    EXPECT_EQ(payload.metrics.size(), 1u);
    return payload.metrics.empty() ? 999 : payload.metrics[0].long_value.value_or(999);
}

std::string Command(std::string_view name, sparkplug::DataType type, uint64_t integer) {
    sparkplug::OutMetric metric;
    metric.name = name;
    metric.value.type = type;
    metric.value.integer = integer;
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(sparkplug::Encode(sparkplug::OutPayload{1, 0, std::span<const sparkplug::OutMetric>(&metric, 1)}, bytes));
    return std::string(bytes.begin(), bytes.end());
}

struct SparkplugModeTest : testing::Test {
    BridgeSettings settings;
    FakeSession session;
    void SetUp() override {
        settings.sparkplug = "Plant/Edge";
        settings.primaryHost = "scada";
        settings.writable = {"IORSH_*"};
        session.area.records = {MakeRecord(0, "IORSH_Speed", 'L', 4), MakeRecord(1, "MEMSH_Mode", 'B', 1)};
    }
};

TEST_F(SparkplugModeTest, TopicsAndADeathCertificatePerConnectionAttempt) {
    SparkplugMode mode(settings);
    EXPECT_EQ(mode.Subscriptions(), (std::vector<std::string>{"spBv1.0/Plant/NCMD/Edge", "spBv1.0/STATE/scada"}));
    // The first connection may come before there is an area: its Will is a
    // death certificate all the same, and opening an area keeps the bdSeq.
    const Message first = mode.NextWill();
    mode.Open(session.area);
    const Message second = mode.NextWill();
    EXPECT_EQ(first.topic, "spBv1.0/Plant/NDEATH/Edge");
    EXPECT_FALSE(first.retain);
    EXPECT_EQ(BdSeqOf(first), 0u);
    EXPECT_EQ(BdSeqOf(second), 1u);
    EXPECT_EQ(BdSeqOf(mode.Death()), 1u);  // the death of this connection: bdSeq stays
    EXPECT_FALSE(mode.NoArea());  // no session without an area: NDEATH, and no birth until one is back
    mode.Open(session.area);  // the area came back
    EXPECT_EQ(BdSeqOf(mode.NextWill()), 2u);
    const auto birth = mode.Birth(session.area.records, 5000);
    ASSERT_EQ(birth.size(), 1u);
    EXPECT_EQ(birth[0].topic, "spBv1.0/Plant/NBIRTH/Edge");
    EXPECT_TRUE(mode.Changes({}, 6000).empty());
    EXPECT_EQ(mode.Changes({session.area.records[0]}, 6000).at(0).topic, "spBv1.0/Plant/NDATA/Edge");

    settings.primaryHost.clear();
    SparkplugMode alone(settings);
    EXPECT_EQ(alone.Connected(), Mode::Start::kBirthFirst);  // no host to wait for
    EXPECT_EQ(alone.Subscriptions(), (std::vector<std::string>{"spBv1.0/Plant/NCMD/Edge"}));
}

TEST_F(SparkplugModeTest, ThePrimaryHostsStateGatesTheBirth) {
    SparkplugMode mode(settings);
    mode.Open(session.area);
    EXPECT_EQ(mode.Connected(), Mode::Start::kWait);
    session.born = false;
    const std::string state = "spBv1.0/STATE/scada";
    mode.Incoming({state, R"({"online":true,"timestamp":10})", true}, session);
    EXPECT_EQ(session.births, 1);
    mode.Incoming({state, R"({"online":true,"timestamp":12})", true}, session);
    EXPECT_EQ(session.births, 1);  // born already
    mode.Incoming({state, R"({"online":false,"timestamp":11})", true}, session);
    EXPECT_EQ(session.restarts, 0);  // older than the last: stale
    mode.Incoming({state, "offline", true}, session);
    EXPECT_EQ(session.restarts, 0);  // not a STATE message
    mode.Incoming({state, R"({"online":false,"timestamp":13})", true}, session);
    EXPECT_EQ(session.restarts, 1);
    EXPECT_FALSE(session.born);
    mode.Incoming({"spBv1.0/STATE/other", R"({"online":true,"timestamp":20})", true}, session);
    EXPECT_EQ(session.births, 1);  // another host's STATE is not ours
}

TEST_F(SparkplugModeTest, CommandsWriteOnlyWritableVariablesAndOnlyOnceBorn) {
    SparkplugMode mode(settings);
    mode.Open(session.area);
    const std::string command = "spBv1.0/Plant/NCMD/Edge";
    session.born = false;
    mode.Incoming({command, Command("IORSH_Speed", sparkplug::DataType::Int32, 7), false}, session);
    EXPECT_TRUE(session.writes.empty());  // before the birth

    session.born = true;
    mode.Incoming({command, Command("IORSH_Speed", sparkplug::DataType::Int32, 7), false}, session);
    mode.Incoming({command, Command("MEMSH_Mode", sparkplug::DataType::UInt8, 1), false}, session);
    mode.Incoming({command, "not protobuf", false}, session);
    // A command's write is ours to publish as a change, not a remote value.
    EXPECT_EQ(session.writes, (std::vector<std::pair<int32_t, bool>>{{0, false}}));
    EXPECT_EQ(session.area.records[0].value[0], 7);
    ASSERT_EQ(session.refused.size(), 2u);
    EXPECT_EQ(session.refused[0], "NCMD refused 'MEMSH_Mode': not writable");
    EXPECT_EQ(session.refused[1].rfind("NCMD refused not a Sparkplug B payload: ", 0), 0u) << session.refused[1];
    EXPECT_EQ(session.reportedElsewhere, (std::vector<bool>{false, false}));  // only the log tells: always logged

    mode.Incoming({command, Command("Node Control/Rebirth", sparkplug::DataType::Boolean, 1), false}, session);
    EXPECT_EQ(session.births, 1);
}

}  // namespace
}  // namespace tolsa::bridge
