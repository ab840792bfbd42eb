// The bridge's parts that need neither a broker nor an area: the command
// line, the reconnect delays, change detection and the plain topic layout.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Backoff.h"
#include "BridgeOptions.h"
#include "FakeSession.h"
#include "PlainMode.h"
#include "Shadow.h"

namespace tolsa::bridge {
namespace {

TEST(BrokerUrl, AcceptsHostsPortsAndSchemes) {
    struct Case { const char* text; bool tls; const char* host; int port; };
    for (const Case& c : std::vector<Case>{{"mqtt://127.0.0.1", false, "127.0.0.1", 1883},
                                           {"mqtt://broker.local:1884/", false, "broker.local", 1884},
                                           {"mqtts://h", true, "h", 8883},
                                           {"mqtts://h:65535", true, "h", 65535},
                                           {"mqtt://[::1]:1999", false, "::1", 1999}}) {
        const auto url = ParseBrokerUrl(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->tls, c.tls) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
    }
}

TEST(BrokerUrl, RefusesWhatDoesNotParse) {
    // Refused: a missing, unknown or upper-case scheme, an empty host, an empty, non-numeric, zero
    // or over-65535 port, a path, user info before the host, and an unclosed bracket or text after
    // the closing one.
    for (const char* text : {"", "127.0.0.1:1883", "tcp://h", "mqtt://", "mqtt://:1883", "mqtt://h:", "mqtt://h:0",
                             "mqtt://h:65536", "mqtt://h:12x", "mqtt://h/path", "mqtt://user@h", "mqtt://[::1",
                             "mqtt://[::1]x", "MQTT://h"})
        EXPECT_FALSE(ParseBrokerUrl(text)) << text;
}

// password is the value the environment would supply, absent unless a test passes one.
ParsedSettings Parse(std::vector<std::string> arguments, std::optional<std::string> password = std::nullopt) {
    return ParseBridgeOptions(arguments, password);
}

TEST(BridgeOptions, DefaultsAreTheDocumentedOnes) {
    const auto parsed = Parse({});
    ASSERT_EQ(parsed.error, "");
    const auto& s = parsed.settings;
    EXPECT_EQ(s.broker.host, "127.0.0.1");
    EXPECT_EQ(s.broker.port, 1883);
    EXPECT_FALSE(s.broker.tls);
    EXPECT_EQ(s.root, "");  // filled with tolsa/<host name> by the program
    EXPECT_TRUE(s.publish.empty());
    EXPECT_TRUE(s.writable.empty());
    EXPECT_EQ(s.intervalMs, 100);
    EXPECT_EQ(s.qos, 0);
    EXPECT_FALSE(s.password);
}

TEST(BridgeOptions, RepeatedOptionsAddUp) {
    // --publish, --writable and --mirror may repeat and collect their values in order, in either
    // the "--opt value" or "--opt=value" form, while the other options keep the single value
    // given.
    const auto parsed = Parse({"--publish", "IORSH_*", "--publish=MEMSH_A", "--writable", "MEMSH_?", "--mirror",
                               "tolsa/b", "--mirror", "tolsa/c", "--interval", "1", "--qos", "2", "--json",
                               "--root", "site/one", "--broker", "mqtt://10.0.0.1:1884"});
    ASSERT_EQ(parsed.error, "");
    const auto& s = parsed.settings;
    EXPECT_EQ(s.publish, (std::vector<std::string>{"IORSH_*", "MEMSH_A"}));
    EXPECT_EQ(s.writable, (std::vector<std::string>{"MEMSH_?"}));
    EXPECT_EQ(s.mirrors, (std::vector<std::string>{"tolsa/b", "tolsa/c"}));
    EXPECT_EQ(s.intervalMs, 1);
    EXPECT_EQ(s.qos, 2);
    EXPECT_TRUE(s.json);
    EXPECT_EQ(s.root, "site/one");
    EXPECT_EQ(s.broker.port, 1884);
}

TEST(BridgeOptions, ErrorsNameWhatWasWrong) {
    struct Case { std::vector<std::string> arguments; const char* named; };
    for (const Case& c : std::vector<Case>{
             {{"--broker", "tcp://h"}, "tcp://h"},
             {{"--interval", "0"}, "--interval takes milliseconds from 1 to 3600000, not '0'"},
             {{"--interval", "fast"}, "not 'fast'"},
             {{"--qos", "3"}, "--qos takes a quality of service from 0 to 2, not '3'"},
             {{"--root", "a/#"}, "--root 'a/#'"},
             {{"--root", ""}, "--root ''"},
             {{"--mirror", "a/+/b"}, "--mirror 'a/+/b'"},
             {{"--password", "secret"}, "unknown option '--password'"},
             {{"--password-file", "/nonexistent/pw"}, "/nonexistent/pw"},
             {{"--broker", "mqtts://h", "--cafile", "/nonexistent/ca.crt"}, "/nonexistent/ca.crt"},
             {{"--broker", "mqtts://h", "--cert", "/dev/null"}, "--cert and --key"},
             {{"--cafile", "/dev/null"}, "mqtts://"},
             {{"--interval"}, "--interval needs a value"},
             {{"stray"}, "'stray'"},
         }) {
        const auto parsed = Parse(c.arguments);
        // Only containment is checked, so wording around the named part may change without
        // breaking these cases.
        EXPECT_NE(parsed.error.find(c.named), std::string::npos) << parsed.error;
    }
}

TEST(BridgeOptions, PasswordComesFromTheFileOrTheEnvironmentOnly) {
    const std::string path = testing::TempDir() + "bridge-password";
    // The first line ends in CRLF and a second line follows, so reading "s3cret" means the line
    // ending is stripped and everything after the first line is ignored.
    std::ofstream(path, std::ios::binary) << "s3cret\r\nsecond line\n";
    auto parsed = Parse({"--username", "u", "--password-file", path}, std::string("from-env"));
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.settings.password, "s3cret");  // the file wins, first line only
    parsed = Parse({"--username", "u"}, std::string("from-env"));
    EXPECT_EQ(parsed.settings.password, "from-env");
    // A password from the environment without --username is an error, and the message names
    // --username.
    parsed = Parse({}, std::string("from-env"));
    EXPECT_NE(parsed.error.find("--username"), std::string::npos);
}

TEST(Backoff, DoublesFrom100MsTo5SecondsAndResets) {
    Backoff backoff;
    std::vector<long> delays;
    // Next doubles the delay from 100 ms and caps it at 5000: 3200 doubled is 6400, which is
    // clamped to 5000 and stays there until Reset starts again at 100.
    for (int i = 0; i < 9; ++i) delays.push_back(static_cast<long>(backoff.Next().count()));
    EXPECT_EQ(delays, (std::vector<long>{100, 200, 400, 800, 1600, 3200, 5000, 5000, 5000}));
    backoff.Reset();
    EXPECT_EQ(backoff.Next().count(), 100);
}

// A fake area of 328-byte records: only the value fields matter here.
struct FakeArea {
    // kItem is the record stride and kValue the offset of the value inside a record; the four
    // records start zero-filled.
    static constexpr int kItem = 328, kValue = 264;
    std::vector<unsigned char> bytes = std::vector<unsigned char>(kItem * 4);
    // Value points at record index's value bytes, at index * 328 + 264, so record 2's value starts
    // at byte 920.
    unsigned char* Value(int index) { return bytes.data() + index * kItem + kValue; }
};

TEST(Shadow, ReportsOnlyChangedBytesOfWatchedRecords) {
    FakeArea area;
    // Records 0 ('L', 4 bytes), 2 ('$', all 64 bytes) and 3 (size 0) watched; 1 not.
    Shadow shadow({0, 2, 3}, {4, 64, 0});
    std::vector<int32_t> changed;
    // Pass compares the first size bytes of each watched value, at base + index * item + value,
    // with its copy, appends the position of each one that differs, and stores the new bytes.
    shadow.Pass(area.bytes.data(), FakeArea::kItem, FakeArea::kValue, changed);
    EXPECT_TRUE(changed.empty());  // the shadow starts zeroed, as a new area

    area.Value(0)[3] = 1;   // in the size
    area.Value(0)[4] = 9;   // behind the size: not part of the value
    area.Value(1)[0] = 7;   // not watched
    area.Value(2)[63] = 5;  // a string's last byte
    area.Value(3)[0] = 1;   // size 0: nothing to compare
    shadow.Pass(area.bytes.data(), FakeArea::kItem, FakeArea::kValue, changed);
    // Record 0 changed at byte 3, inside its 4 bytes, and record 2 at byte 63, inside its 64,
    // which gives positions 0 and 1; byte 4 of record 0, unwatched record 1 and size-0 record 3
    // are never compared.
    EXPECT_EQ(changed, (std::vector<int32_t>{0, 1}));  // positions of records 0 and 2
    changed.clear();
    shadow.Pass(area.bytes.data(), FakeArea::kItem, FakeArea::kValue, changed);
    EXPECT_TRUE(changed.empty());  // taken into the shadow by the pass before

    // A value the bridge wrote itself is taken in, and not reported.
    area.Value(2)[0] = 'x';
    // Take copies a value into the shadow so the next Pass does not report a write the bridge made
    // itself; an index that is not watched or does not exist is ignored.
    shadow.Take(2, area.Value(2));
    shadow.Take(1, area.Value(1));   // not watched: ignored
    shadow.Take(99, area.Value(1));  // no such record: ignored
    shadow.Pass(area.bytes.data(), FakeArea::kItem, FakeArea::kValue, changed);
    EXPECT_TRUE(changed.empty());
}

TEST(PlainMode, TopicsAndPayloads) {
    // Arguments in order: the root, the mirrors' roots, the writable name patterns, and whether
    // payloads are JSON.
    PlainMode plain("site/a", {"site/b"}, {}, false);
    PlainMode json("site/a", {}, {}, true);
    const int32_t speed = -42;
    const double level = 0.1;
    const auto l = MakeRecord(3, "IORSH_Speed", 'L', 4, &speed, 4);
    const auto d = MakeRecord(4, "MEMSH_Level", 'D', 8, &level, 8);
    const auto s = MakeRecord(5, "MEMSH_Label", '$', 63, "say \"hi\"", 9);
    const double inf = std::numeric_limits<double>::infinity();
    const auto i = MakeRecord(6, "MEMSH_Inf", 'D', 8, &inf, 8);

    EXPECT_EQ(plain.Connected(), Mode::Start::kBirthAfterRetained);  // a mirror's retained values first
    // Birth gives a retained "online" on root/status first, then one retained message per record
    // on root/value/<name>; a plain payload is the value as text, with a string neither quoted nor
    // escaped.
    const auto birth = plain.Birth({l, s}, 0);
    ASSERT_EQ(birth.size(), 3u);
    EXPECT_EQ(birth[0].topic, "site/a/status");
    EXPECT_EQ(birth[0].payload, "online");
    EXPECT_TRUE(birth[0].retain);
    EXPECT_EQ(birth[1].topic, "site/a/value/IORSH_Speed");
    EXPECT_EQ(birth[1].payload, "-42");
    EXPECT_TRUE(birth[1].retain);
    EXPECT_EQ(birth[2].payload, "say \"hi\"");
    EXPECT_EQ(plain.Changes({d}, 0)[0].payload, "0.1");

    // 2026-01-02T03:04:05.006789Z: the time in milliseconds, cut.
    const int64_t time = 1767323045006789;
    // time is in microseconds since the epoch; the JSON payload is the record object, with the
    // time cut to milliseconds, so .006789 becomes .006Z.
    EXPECT_EQ(json.Payload(l, time),
              "{\"index\":3,\"name\":\"IORSH_Speed\",\"type\":\"L\",\"size\":4,\"value\":-42,\"raw\":\"d6ffffff\","
              "\"time\":\"2026-01-02T03:04:05.006Z\"}");
    // rfind(prefix, 0) == 0 checks that the payload starts with this prefix: the string value is
    // escaped, and the raw hex of its 63 bytes follows unchecked.
    EXPECT_EQ(json.Payload(s, time).rfind("{\"index\":5,\"name\":\"MEMSH_Label\",\"type\":\"$\",\"size\":63,"
                                          "\"value\":\"say \\\"hi\\\"\",\"raw\":\"",
                                          0),
              0u);
    // An infinity is no JSON number, so the value is written as the string "inf".
    EXPECT_NE(json.Payload(i, time).find(",\"value\":\"inf\","), std::string::npos);

    // Death and NextWill give the same retained "offline" on root/status, so a connection that is
    // lost and one that is closed leave the same status behind.
    for (const Message& death : {plain.Death(), plain.NextWill()}) {
        EXPECT_EQ(death.topic, "site/a/status");
        EXPECT_EQ(death.payload, "offline");
        EXPECT_TRUE(death.retain);
    }
    // Connected, with no producer: said, and kept for those who look later.
    const auto noArea = plain.NoArea();
    ASSERT_TRUE(noArea);
    EXPECT_EQ(noArea->topic, "site/a/status");
    EXPECT_EQ(noArea->payload, "no area");
    EXPECT_TRUE(noArea->retain);
    // One subscription for commands under root/set/#, then one value/# for each mirror's root.
    EXPECT_EQ(plain.Subscriptions(), (std::vector<std::string>{"site/a/set/#", "site/b/value/#"}));

    Request request;
    std::string why;
    ASSERT_TRUE(plain.Decode("site/a/set/IORSH_Speed", "7", request, why));
    EXPECT_EQ(request.kind, Request::Kind::Set);
    EXPECT_EQ(request.name, "IORSH_Speed");
    EXPECT_EQ(request.text, "7");
    ASSERT_TRUE(plain.Decode("site/b/value/MEMSH_Level", "2.5", request, why));
    EXPECT_EQ(request.kind, Request::Kind::Mirror);
    EXPECT_EQ(request.name, "MEMSH_Level");
    ASSERT_TRUE(plain.Decode("site/a/set/IORSH_Pump/1/Speed", "7", request, why));  // '/' belongs to the name
    EXPECT_EQ(request.name, "IORSH_Pump/1/Speed");
    // A topic under neither the root nor a mirror is not decoded, and why is filled in.
    EXPECT_FALSE(plain.Decode("site/c/value/X", "1", request, why));
    EXPECT_FALSE(why.empty());

    // A refusal goes to root/error and is not retained; its payload is a JSON object echoing the
    // topic and the payload, escaped, with the reason.
    const Message refusal = plain.Refusal("site/a/set/X", "bad\"", "no variable named X");
    EXPECT_EQ(refusal.topic, "site/a/error");
    EXPECT_FALSE(refusal.retain);
    EXPECT_EQ(refusal.payload, "{\"topic\":\"site/a/set/X\",\"payload\":\"bad\\\"\",\"error\":\"no variable named X\"}");
    // A huge payload is not echoed whole.
    EXPECT_LT(plain.Refusal("site/a/set/X", std::string(1 << 20, 'x'), "too long").payload.size(), 400u);
}

TEST(PlainMode, AppliesWhatMayBeWrittenAndRefusesTheRestWithAReport) {
    // Only IORSH_* names may be set through root/set; values from a mirror are written whatever
    // they name.
    PlainMode plain("site/a", {"site/b"}, {"IORSH_*"}, false);
    FakeSession session;
    const int32_t zero = 0;
    session.area.records = {MakeRecord(0, "IORSH_Speed", 'L', 4, &zero, 4), MakeRecord(1, "MEMSH_Mode", 'B', 1, &zero, 1),
                            MakeRecord(2, "IORSH_Pump/1/Label", '$', 63)};
    using namespace std::string_literals;
    // One byte longer than kLongestValueText, which the refusal reports as 1025 bytes against
    // 1024.
    const std::string huge(kLongestValueText + 1, '1');
    const struct {
        const char* topic;
        std::string payload;
        bool retain;
        const char* refusal;  // nullptr: applied
    } cases[] = {
        {"site/a/set/IORSH_Speed", "7", false, nullptr},
        {"site/b/value/MEMSH_Mode", "9", true, nullptr},  // a mirror writes whatever it names; its values are retained
        {"site/a/set/IORSH_Pump/1/Label", "caf\xe9", false, nullptr},  // a code page's byte is data
        {"site/a/set/IORSH_Speed", "5", true, "retained command ignored: site/a/set/IORSH_Speed"},
        {"site/a/set/MEMSH_Mode", "1", false, "MEMSH_Mode is not writable"},
        {"site/a/set/IORSH_Nope", "1", false, "no variable named IORSH_Nope"},
        {"site/b/value/MEMSH_Mode", "256", false, "cannot set MEMSH_Mode (type B): '256' is out of range (0 to 255)"},
        {"site/a/set/IORSH_Speed", "x", false, "cannot set IORSH_Speed (type L): 'x' is not an integer"},
        {"site/a/set/IORSH_Pump/1/Label", "a\0b"s, false,
         "cannot set IORSH_Pump/1/Label (type $): the text holds a NUL byte at offset 1"},
        {"site/a/set/IORSH_Speed", huge, false, "the payload is 1025 bytes; no value is written as more than 1024"},
    };
    for (const auto& c : cases) {
        // Counts are taken before each Incoming, so only that call's effect is checked: an applied
        // case makes one write and publishes nothing; a refused case writes nothing, publishes the
        // refusal that Refusal builds, and passes "refused <topic>: <reason>" to Refused, marked
        // as reported.
        const std::size_t writes = session.writes.size(), published = session.published.size();
        plain.Incoming({c.topic, c.payload, c.retain}, session);
        if (c.refusal == nullptr) {
            EXPECT_EQ(session.writes.size(), writes + 1) << c.topic << " " << c.payload;
            EXPECT_EQ(session.published.size(), published) << c.topic;
            continue;
        }
        EXPECT_EQ(session.writes.size(), writes) << c.topic << " " << c.payload;
        ASSERT_EQ(session.published.size(), published + 1) << c.topic;
        EXPECT_EQ(session.published.back().payload, plain.Refusal(c.topic, c.payload, c.refusal).payload);
        EXPECT_EQ(session.refused.back(), std::string("refused ") + c.topic + ": " + c.refusal);
        EXPECT_TRUE(session.reportedElsewhere.back());  // on site/a/error: the log only with --verbose
    }
    // A set is ours to publish; a mirrored value is the remote's.
    EXPECT_EQ(session.writes, (std::vector<std::pair<int32_t, bool>>{{0, false}, {1, true}, {2, false}}));
    // The FakeSource writes whole value buffers, so the parsed 7 lands in the int32's low byte on
    // a little-endian host.
    EXPECT_EQ(session.area.records[0].value[0], 7);
    EXPECT_EQ(session.area.records[1].value[0], 9);
    // The string is read up to its first zero byte, so this checks the 0xE9 byte was stored as it
    // came and that a zero follows it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(session.area.records[2].value.data())), "caf\xe9");

    // No area: nothing is looked up, and the sender is told why.
    session.hasArea = false;
    // With no area the request is refused without a write, and the published refusal says "no
    // area".
    plain.Incoming({"site/a/set/IORSH_Speed", "8", false}, session);
    EXPECT_EQ(session.writes.size(), 3u);
    EXPECT_NE(session.published.back().payload.find("no area"), std::string::npos);
}

}  // namespace
}  // namespace tolsa::bridge
