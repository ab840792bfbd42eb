// Registers by encoding and word order, and what writes of them give.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Encoding.h"

namespace tolsa::modbus {
namespace {

template <typename T>
codec::Record Holding(char type, T value) {
    codec::Record record;
    record.type = type;
    record.size = sizeof(T);
    std::memcpy(record.value.data(), &value, sizeof value);
    return record;
}

Format Parsed(const std::string& encoding, const std::string& order = "ABCD") {
    Format format;
    EXPECT_TRUE(ParseEncoding(encoding, format)) << encoding;
    EXPECT_TRUE(ParseOrder(order, format.order)) << order;
    return format;
}

std::vector<uint16_t> Registers(const Format& format, const codec::Record& record) {
    std::vector<uint16_t> words(static_cast<std::size_t>(format.registers));
    Encode(format, record, words.data());
    return words;
}

struct WireCase {
    const char* encoding;
    const char* order;
    codec::Record record;
    std::vector<uint16_t> words;
};

// Every order of the wide encodings, with values whose bytes all differ, and
// a write of the same registers gives back the same value bytes.
TEST(Encoding, WordOrdersPlaceEveryByteAndWritesRoundTrip) {
    const double real = -1234.5678;  // C0 93 4A 45 6D 5C FA AD
    const float single = -2.5f;      // C0 20 00 00
    const std::vector<WireCase> cases = {
        {"int32", "ABCD", Holding<int32_t>('L', 0x12345678), {0x1234, 0x5678}},
        {"int32", "CDAB", Holding<int32_t>('L', 0x12345678), {0x5678, 0x1234}},
        {"int32", "BADC", Holding<int32_t>('L', 0x12345678), {0x3412, 0x7856}},
        {"int32", "DCBA", Holding<int32_t>('L', 0x12345678), {0x7856, 0x3412}},
        {"int32", "ABCD", Holding<int32_t>('L', -2), {0xFFFF, 0xFFFE}},
        {"uint32", "CDAB", Holding<uint16_t>('W', 0xBEEF), {0xBEEF, 0x0000}},
        {"float64", "ABCD", Holding('D', real), {0xC093, 0x4A45, 0x6D5C, 0xFAAD}},
        {"float64", "CDAB", Holding('D', real), {0xFAAD, 0x6D5C, 0x4A45, 0xC093}},
        {"float64", "BADC", Holding('D', real), {0x93C0, 0x454A, 0x5C6D, 0xADFA}},
        {"float64", "DCBA", Holding('D', real), {0xADFA, 0x5C6D, 0x454A, 0x93C0}},
        {"float32", "ABCD", Holding('D', static_cast<double>(single)), {0xC020, 0x0000}},
        {"float32", "DCBA", Holding('D', static_cast<double>(single)), {0x0000, 0x20C0}},
        {"float32", "CDAB", Holding<uint16_t>('M', 3), {0x0000, 0x4040}},  // 3.0f is 40 40 00 00
        {"float64", "ABCD", Holding<int32_t>('L', -7), {0xC01C, 0, 0, 0}},
        {"int16", "ABCD", Holding<uint8_t>('B', 200), {200}},
        {"uint16", "ABCD", Holding<uint16_t>('W', 65535), {0xFFFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " " + c.order);
        const Format format = Parsed(c.encoding, c.order);
        EXPECT_EQ(Registers(format, c.record), c.words);
        const Decoded back = Decode(format, c.record.type, c.words.data());
        ASSERT_TRUE(back.ok) << back.why;
        EXPECT_EQ(0, std::memcmp(back.bytes.data(), c.record.value.data(), static_cast<std::size_t>(c.record.size)));
    }
}

TEST(Encoding, TextFillsRegistersHighByteFirst) {
    codec::Record text;
    text.type = '$';
    std::memcpy(text.value.data(), "abc", 3);
    EXPECT_EQ(Registers(Parsed("string:3"), text), (std::vector<uint16_t>{0x6162, 0x6300, 0x0000}));
    EXPECT_EQ(Registers(Parsed("string:1"), text), (std::vector<uint16_t>{0x6162}));  // shown cut to its registers

    const std::vector<uint16_t> hi = {0x6869, 0x0000};
    const Decoded written = Decode(Parsed("string:2"), '$', hi.data());
    ASSERT_TRUE(written.ok);
    EXPECT_STREQ(reinterpret_cast<const char*>(written.bytes.data()), "hi");
    // 64 bytes with no terminator: one more than a variable holds.
    const std::vector<uint16_t> full(32, 0x4141);
    const Decoded tooLong = Decode(Parsed("string:32"), '$', full.data());
    EXPECT_FALSE(tooLong.ok);
    EXPECT_NE(tooLong.why.find("64 bytes long; at most 63"), std::string::npos) << tooLong.why;
}

TEST(Encoding, WritesThatDoNotFitAreRefusedNotRoundedOrWrapped) {
    const auto words32 = [](uint32_t bits) { return std::vector<uint16_t>{static_cast<uint16_t>(bits >> 16), static_cast<uint16_t>(bits)}; };
    const auto words64 = [](double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return std::vector<uint16_t>{static_cast<uint16_t>(bits >> 48), static_cast<uint16_t>(bits >> 32),
                                     static_cast<uint16_t>(bits >> 16), static_cast<uint16_t>(bits)};
    };
    struct Refusal {
        const char* encoding;
        char type;
        std::vector<uint16_t> words;
        const char* why;
    };
    const std::vector<Refusal> refusals = {
        {"uint32", 'W', words32(70000), "70000 does not fit type W (0 to 65535)"},
        {"int32", 'B', words32(0xFFFFFFFF), "-1 does not fit type B (0 to 255)"},
        {"int16", 'B', {0x0100}, "256 does not fit type B"},
        {"float64", 'L', words64(1.5), "1.5 is not a whole number"},
        {"float64", 'L', words64(NAN), "is not a whole number"},
        {"float64", 'L', words64(3e9), "3000000000 does not fit type L"},
        {"float64", 'L', words64(1e300), "does not fit type L"},
        {"float32", 'W', words32(0x3FC00000), "1.5 is not a whole number"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(std::string(r.encoding) + " into " + r.type);
        const Decoded decoded = Decode(Parsed(r.encoding), r.type, r.words.data());
        EXPECT_FALSE(decoded.ok);
        EXPECT_NE(decoded.why.find(r.why), std::string::npos) << decoded.why;
    }
    // A whole number as a float is taken exactly; a coil write is 0 or 1.
    const auto whole = words64(-42.0);
    const Decoded taken = Decode(Parsed("float64"), 'L', whole.data());
    ASSERT_TRUE(taken.ok);
    int32_t stored;
    std::memcpy(&stored, taken.bytes.data(), sizeof stored);
    EXPECT_EQ(stored, -42);
    const uint16_t on = 1;
    const Decoded coil = Decode(Parsed("bool"), 'W', &on);
    ASSERT_TRUE(coil.ok);
    EXPECT_EQ(coil.bytes[0], 1);
    EXPECT_EQ(coil.bytes[1], 0);
}

TEST(Encoding, AnEncodingFitsALetterWhenItHoldsEveryValue) {
    struct Fit {
        const char* encoding;
        char type;
        bool fits;
    };
    const std::vector<Fit> fits = {
        {"int16", 'B', true},    {"int16", 'W', false},  {"uint16", 'W', true},  {"uint16", 'L', false},
        {"int32", 'L', true},    {"int32", 'M', true},   {"uint32", 'L', false}, {"float32", 'L', false},
        {"float32", 'W', true},  {"float32", 'D', true}, {"float64", 'L', true}, {"int32", 'D', false},
        {"string:4", '$', true}, {"string:4", 'L', false}, {"float64", '$', false}, {"bool", 'L', true},
        {"bool", 'D', false},    {"uint16", 'X', false},
    };
    for (const auto& f : fits) {
        Format format;
        ASSERT_TRUE(ParseEncoding(f.encoding, format));
        EXPECT_EQ(FitsLetter(format, f.type).empty(), f.fits) << f.encoding << " for " << f.type << ": " << FitsLetter(format, f.type);
    }
    Format format;
    for (const char* bad : {"string:0", "string:33", "string:", "string:2x", "int64", "Int16", ""})
        EXPECT_FALSE(ParseEncoding(bad, format)) << bad;
}

}  // namespace
}  // namespace tolsa::modbus
