// The parts of `tolsa serve` that need no server: the command line, the
// loopback rule, the token file, and the bounded log of passes.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Json.h"
#include "PassLog.h"
#include "ServeOptions.h"
#include "VariablesCache.h"

namespace tolsa::serve {
namespace {

TEST(ServeOptions, DefaultsAndEveryOption) {
    ServeOptions defaults;
    EXPECT_EQ(ParseServeArguments({}, defaults), "");
    EXPECT_EQ(defaults.host, "127.0.0.1");
    EXPECT_EQ(defaults.port, 8420);
    EXPECT_EQ(defaults.intervalMs, 100);
    EXPECT_TRUE(defaults.writable.empty());

    // --allow-write may repeat, in both the separate and the = form, and the patterns are kept in
    // order; brackets are removed from an IPv6 host.
    ServeOptions options;
    EXPECT_EQ(ParseServeArguments({"--listen", "[::1]:0", "--allow-write", "MEMSH_*", "--allow-write=IORSH_Level",
                                   "--interval", "250", "--token-file", "t.txt"},
                                  options),
              "");
    EXPECT_EQ(options.host, "::1");
    EXPECT_EQ(options.port, 0);
    EXPECT_EQ(options.writable, (std::vector<std::string>{"MEMSH_*", "IORSH_Level"}));
    EXPECT_EQ(options.intervalMs, 250);
    EXPECT_EQ(options.tokenFile, "t.txt");
}

TEST(ServeOptions, WrongCommandLinesSayWhy) {
    const struct {
        std::vector<std::string> arguments;
        // Matched as a substring of the returned message.
        std::string problem;  // a part of it
    } cases[] = {
        {{"--listen", "8420"}, "ADDR:PORT"},
        {{"--listen", "127.0.0.1:65536"}, "--listen takes a port from 0 to 65535, not '65536'"},
        {{"--listen", "127.0.0.1:x"}, "not 'x'"},
        {{"--listen", ":80"}, "ADDR:PORT"},
        {{"--interval", "5"}, "10 to 60000"},
        {{"--interval", "fast"}, "10 to 60000"},
        {{"--allow-write", ""}, "needs a pattern"},
        {{"extra"}, "no operands"},
        {{"--verbose"}, "--verbose"},
        {{"--listen", "0.0.0.0:8420"}, "--token-file"},
        {{"--listen", "10.0.0.5:80"}, "--token-file"},
    };
    for (const auto& c : cases) {
        ServeOptions options;
        const std::string problem = ParseServeArguments(c.arguments, options);
        // An accepted command line returns "", where the expected part is never found, so the
        // check fails.
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.arguments.front() << ": " << problem;
    }
    ServeOptions withToken;
    EXPECT_EQ(ParseServeArguments({"--listen", "0.0.0.0:8420", "--token-file", "t"}, withToken), "");
}

TEST(ServeOptions, OnlyLoopbackAddressesAreLoopback) {
    for (const char* host : {"127.0.0.1", "127.1.2.3", "127.255.255.255", "::1", "localhost"})
        EXPECT_TRUE(IsLoopback(host)) << host;
    for (const char* host : {"0.0.0.0", "::", "128.0.0.1", "127.0.0", "127.0.0.256", "127.0.0.1.5", "127..0.1",
                             "127.0.0.1x", "localhost.example.com", "", "12.0.0.1"})
        EXPECT_FALSE(IsLoopback(host)) << host;
}

TEST(ServeOptions, TheTokenIsTheFirstLineTrimmed) {
    const std::string file = testing::TempDir() + "tolsa-serve-token.txt";
    const struct {
        std::string content;
        std::string token;  // empty: refused
    } cases[] = {
        {"abc123\n", "abc123"},
        {"  abc123 \r\nsecond line\n", "abc123"},
        {"abc123", "abc123"},
        {"\n", ""},
        {"   \n", ""},
        {"two words\n", ""},
        {"tab\there\n", ""},
    };
    for (const auto& c : cases) {
        // Each case rewrites the file; binary mode keeps the \r\n as written.
        std::ofstream(file, std::ios::binary) << c.content;
        std::string why;
        EXPECT_EQ(ReadToken(file, why), c.token) << c.content;
        // why is filled exactly when the token is refused.
        EXPECT_EQ(why.empty(), !c.token.empty()) << why;
    }
    std::remove(file.c_str());
    std::string why;
    // Once the file is removed, the answer is empty with a "cannot read" reason.
    EXPECT_EQ(ReadToken(file, why), "");
    EXPECT_NE(why.find("cannot read"), std::string::npos);
}

TEST(PassLog, AClientGetsWhatItMissedOrASnapshotNeverAGrowingQueue) {
    // At most 3 passes and 1000 bytes are kept.
    PassLog log(3, 1000);
    EXPECT_EQ(log.Since(0, 0), "");  // nothing new
    EXPECT_EQ(log.Since(0, 1), std::nullopt);  // a pass it never had
    for (uint64_t seq = 1; seq <= 3; ++seq) log.Add(seq, "p" + std::to_string(seq) + ";");
    EXPECT_EQ(log.Since(0, 3), "p1;p2;p3;");
    EXPECT_EQ(log.Since(2, 3), "p3;");
    EXPECT_EQ(log.Since(3, 3), "");
    for (uint64_t seq = 4; seq <= 100; ++seq) log.Add(seq, "p" + std::to_string(seq) + ";");
    EXPECT_EQ(log.Passes(), 3u);  // however far behind anyone is
    // After 100 adds, only passes 98 to 100 remain. A client at 97 gets all three, but one at 96
    // needs pass 97, which is gone, so it gets nullopt and a snapshot instead.
    EXPECT_EQ(log.Since(0, 100), std::nullopt);   // behind: a snapshot instead
    EXPECT_EQ(log.Since(96, 100), std::nullopt);
    EXPECT_EQ(log.Since(97, 100), "p98;p99;p100;");
    log.Clear();
    // After Clear, even a client one pass behind needs a snapshot.
    EXPECT_EQ(log.Since(100, 101), std::nullopt);
}

TEST(PassLog, BoundedInBytesToo) {
    PassLog log(1000, 100);
    // 30-byte passes under a 100-byte bound: three fit (90 bytes), and a fourth would make 120, so
    // only passes 8 to 10 remain.
    for (uint64_t seq = 1; seq <= 10; ++seq) log.Add(seq, std::string(30, 'x'));
    EXPECT_EQ(log.Passes(), 3u);
    EXPECT_LE(log.Bytes(), 100u);
    EXPECT_EQ(log.Since(7, 10)->size(), 90u);
    EXPECT_EQ(log.Since(6, 10), std::nullopt);
    log.Add(11, std::string(500, 'y'));  // larger than the bound alone: not kept
    // Adding the oversized pass also drops everything older, leaving none.
    EXPECT_EQ(log.Passes(), 0u);
    EXPECT_EQ(log.Since(10, 11), std::nullopt);
}

codec::Record MakeRecord(int32_t index, std::string name, char type, int32_t size, std::string bytes) {
    codec::Record record;
    record.index = index;
    record.name = std::move(name);
    record.type = type;
    record.size = size;
    // The bytes fill the start of value, and the rest keeps its initial contents.
    std::copy(bytes.begin(), bytes.end(), record.value.begin());
    return record;
}

TEST(VariablesCache, AnswersWhatAFullFormatGivesAfterEveryKindOfChange) {
    std::vector<codec::Record> records = {
        MakeRecord(0, "IORSH_Counter", 'L', 4, std::string("\x07\0\0\0", 4)),
        MakeRecord(1, "IORSH_Status", '$', 63, "run \"fast\""),
        MakeRecord(2, "MEMSH_Mode", 'W', 2, std::string("\x10\0", 2)),
    };
    VariablesCache cache;
    // Each step is asked twice, so a second answer from the cache must still match the full
    // format.
    const auto check = [&](const char* step) {
        EXPECT_EQ(cache.Json(records), codec::JsonRecordList(records)) << step;
        EXPECT_EQ(cache.Json(records), codec::JsonRecordList(records)) << step << ", asked again";
    };
    check("first");
    records[1].value[0] = 'R';
    check("a value");
    // A change past the first byte of a value must be noticed too.
    records[2].value[1] = 1;  // the second of its two bytes
    check("a second byte");
    records[0].name = "IORSH_Other";
    check("a name (another area)");
    records.pop_back();
    check("fewer records");
    records.push_back(MakeRecord(2, "MEMSH_Level", 'D', 8, std::string(8, '\0')));
    records.push_back(MakeRecord(3, "MEMSH_Small", 'H', 1, "\xc8"));
    check("more records");
    records.clear();
    check("none");
}

}  // namespace
}  // namespace tolsa::serve
