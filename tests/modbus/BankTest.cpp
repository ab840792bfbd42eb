// Reads and writes of address ranges, and whole requests as they arrive.

#include <gtest/gtest.h>

#include <cstring>

#include "RegisterBank.h"
#include "Requests.h"

namespace tolsa::modbus {
namespace {

// Variables held in memory; Write copies the letter's width, as the
// library's copy rules do for these letters.
class FakeVariables : public base::RecordSource {
public:
    // Records are addressed by vector position, while Find returns the stored index field of the
    // first record with that name, or -1 when there is none.
    std::vector<codec::Record> records;
    int writes = 0;
    int32_t Count() const override { return static_cast<int32_t>(records.size()); }
    codec::Record Read(int32_t index) const override { return records[static_cast<std::size_t>(index)]; }
    int32_t Find(std::string_view name) const override {
        for (const auto& r : records)
            if (r.name == name) return r.index;
        return -1;
    }
    // Only record.size bytes are copied, so the rest of the value stays as it was; writes counts
    // the calls, so a test can show that a refused request wrote nothing.
    bool Write(int32_t index, const unsigned char* bytes) override {
        auto& record = records[static_cast<std::size_t>(index)];
        std::memcpy(record.value.data(), bytes, static_cast<std::size_t>(record.size));
        ++writes;
        return true;
    }
    bool Shared() const override { return true; }
    base::RawRecords Raw() const override { return {}; }
};

class Bank : public ::testing::Test {
protected:
    void SetUp() override {
        // Each record gets the next index (Counter 0, Mode 1, Level 2, Enabled 3), and Counter(),
        // Mode() and the tests' records[n] depend on that order.
        Add("Counter", 'L', 4, int32_t{0x01020304});
        Add("Mode", 'W', 2, uint16_t{7});
        Add("Level", 'D', 8, 2.5);
        Add("Enabled", 'B', 1, uint8_t{0});
        std::vector<std::string> errors;
        // Counter spans holding 0 to 1 in word order ABCD, Mode holding 2 to 3 as a uint32 in
        // CDAB, and Level holding 4 to 7; Mode appears again as input 0 and Enabled as coil 3, and
        // the last column decides writability (Level is refused on write).
        map_ = ParseMap(std::string(kMapHeader) +
                            "\nCounter,holding,0,int32,ABCD,yes\n"
                            "Mode,holding,2,uint32,CDAB,yes\n"
                            "Level,holding,4,float64,ABCD,no\n"
                            "Mode,input,0,uint16,,no\n"
                            "Enabled,coil,3,bool,,yes\n",
                        "bank.csv", errors);
        // CheckMap resolves each row's name through this lambda to its index and type letter;
        // nullopt marks a name the area lacks.
        CheckMap(map_, "bank.csv", [this](std::string_view name) -> std::optional<VariableInfo> {
            const int32_t index = area_.Find(name);
            if (index < 0) return std::nullopt;
            return VariableInfo{index, area_.Read(index).type};
        }, errors);
        // gtest streams the message only on failure, so errors.front() is never reached on an
        // empty vector.
        ASSERT_TRUE(errors.empty()) << errors.front();
        // The bank holds only the map; each Read and Write is given the area.
        bank_ = std::make_unique<RegisterBank>(map_);
    }
    template <typename T>
    void Add(const char* name, char type, int32_t size, T value) {
        codec::Record r;
        r.index = static_cast<int32_t>(area_.records.size());
        r.name = name;
        r.type = type;
        r.size = size;
        std::memcpy(r.value.data(), &value, sizeof value);
        area_.records.push_back(r);
    }
    // Counter() and Mode() read values back in host byte order straight from the fake's records.
    int32_t Counter() const {
        int32_t v;
        std::memcpy(&v, area_.records[0].value.data(), 4);
        return v;
    }
    uint16_t Mode() const {
        uint16_t v;
        std::memcpy(&v, area_.records[1].value.data(), 2);
        return v;
    }
    FakeVariables area_;
    RegisterMap map_;
    std::unique_ptr<RegisterBank> bank_;
};

TEST_F(Bank, ReadsSpanRowsAndRefuseUnmappedAddresses) {
    uint16_t out[8] = {};
    // Counter 0x01020304 in ABCD gives 0x0102, 0x0304; Mode 7 as a CDAB uint32 puts its low word
    // first, 0x0007 then 0x0000; Level 2.5 as a float64 is 0x4004000000000000, high word first.
    ASSERT_EQ(bank_->Read(area_, Table::kHolding, 0, 8, out).exception, 0);
    const uint16_t expected[8] = {0x0102, 0x0304, 0x0007, 0x0000, 0x4004, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(out, expected, sizeof out));
    // Part of a value may be read; an address no row maps may not.
    ASSERT_EQ(bank_->Read(area_, Table::kHolding, 1, 1, out).exception, 0);
    EXPECT_EQ(out[0], 0x0304);
    // Addresses 6 and 7 belong to Level and 8 is unmapped, so the whole read is refused, and the
    // message names the first unmapped address.
    const Outcome gap = bank_->Read(area_, Table::kHolding, 6, 3, out);
    EXPECT_EQ(gap.exception, kIllegalAddress);
    EXPECT_EQ(gap.why, "holding address 8 is not in the map");
    // Input 0 is mapped but input 1 is not, so a count of 2 fails.
    EXPECT_EQ(bank_->Read(area_, Table::kInput, 0, 2, out).exception, kIllegalAddress);
    EXPECT_EQ(bank_->Read(area_, Table::kCoil, 3, 1, out).exception, 0);
    EXPECT_EQ(out[0], 0);
}

TEST_F(Bank, WritesAreWholeAndAllOrNothing) {
    const uint16_t good[4] = {0xFFFF, 0xFFFE, 0x1234, 0x0000};  // Counter -2, Mode 0x1234 (CDAB)
    // ABCD words 0xFFFF, 0xFFFE give 0xFFFFFFFE, which is -2; CDAB words 0x1234, 0x0000 give
    // 0x00001234.
    ASSERT_EQ(bank_->Write(area_, Table::kHolding, 0, 4, good).exception, 0);
    EXPECT_EQ(Counter(), -2);
    EXPECT_EQ(Mode(), 0x1234);

    struct Refusal {
        Table table;
        int address, count;
        std::vector<uint16_t> words;
        uint8_t exception;
        const char* why;
    };
    // A write covering part of a multi-word value, or a value that does not fit its record's type
    // letter, gives illegal value; a read-only or unmapped address gives illegal address; only the
    // start of why is compared.
    const std::vector<Refusal> refusals = {
        {Table::kHolding, 1, 1, {5}, kIllegalValue, "the write covers part of Counter (holding 0 to 1)"},
        {Table::kHolding, 0, 1, {5}, kIllegalValue, "the write covers part of Counter"},
        // Counter would fit, Mode would not (70000 = 0x00011170, CDAB): neither is written.
        {Table::kHolding, 0, 4, {0, 9, 0x1170, 0x0001}, kIllegalValue, "Mode: 70000 does not fit type W (0 to 65535)"},
        {Table::kHolding, 4, 4, {0, 0, 0, 0}, kIllegalAddress, "holding address 4 (Level) is not writable"},
        {Table::kHolding, 2, 3, {0, 0, 0}, kIllegalAddress, "holding address 4 (Level) is not writable"},
        {Table::kInput, 0, 1, {1}, kIllegalAddress, "input address 0 (Mode) is not writable"},
        {Table::kHolding, 9, 1, {1}, kIllegalAddress, "holding address 9 is not in the map"},
    };
    for (const auto& r : refusals) {
        const Outcome outcome = bank_->Write(area_, r.table, r.address, r.count, r.words.data());
        EXPECT_EQ(outcome.exception, r.exception) << r.why;
        EXPECT_EQ(outcome.why.substr(0, std::strlen(r.why)), r.why);
    }
    // Only the first, good request wrote (to Counter and to Mode), so every check happens before
    // any record is written.
    EXPECT_EQ(area_.writes, 2);
    EXPECT_EQ(Counter(), -2);
    EXPECT_EQ(Mode(), 0x1234);
}

// A request as the client sends it: MBAP header, function, data.
std::vector<uint8_t> Request(uint8_t unit, std::vector<uint8_t> pdu) {
    // The MBAP header is transaction id 0x1234, protocol 0, a length of the PDU size plus one for
    // the unit byte (high byte always 0), and the unit id.
    std::vector<uint8_t> adu(kHeaderBytes + pdu.size());
    const uint8_t header[kHeaderBytes] = {0x12, 0x34, 0, 0, 0, static_cast<uint8_t>(pdu.size() + 1), unit};
    std::copy(header, header + kHeaderBytes, adu.begin());
    std::copy(pdu.begin(), pdu.end(), adu.begin() + kHeaderBytes);
    return adu;
}

TEST_F(Bank, RequestsAreCheckedBeforeTheBank) {
    modbus_mapping_t* mapping = NewFullMapping();
    ASSERT_NE(mapping, nullptr);
    // The bank, the area and unit 1; a request to any other unit gets kGatewayTargetFailed.
    const Served served{bank_.get(), &area_, 1};
    struct Case {
        std::vector<uint8_t> adu;
        uint8_t exception;
    };
    // Counts must be 1 to 125, address plus count must stay within 65535, a short PDU is illegal
    // value, function 8 is unsupported, a coil write must be FF00 or 0000, and for 15 and 16 the
    // byte count must match.
    const std::vector<Case> cases = {
        {Request(1, {3, 0, 0, 0, 8}), 0},
        {Request(2, {3, 0, 0, 0, 8}), kGatewayTargetFailed},
        {Request(1, {3, 0, 0, 0, 0}), kIllegalValue},          // count 0
        {Request(1, {3, 0, 0, 0, 126}), kIllegalValue},        // over 125 registers
        {Request(1, {3, 0xFF, 0xFF, 0, 2}), kIllegalAddress},  // past 65535
        {Request(1, {3, 0, 0, 0}), kIllegalValue},             // short
        {Request(1, {8, 0, 0, 0, 0}), kIllegalFunction},
        {Request(1, {5, 0, 3, 0x12, 0x34}), kIllegalValue},    // a coil is FF00 or 0000
        {Request(1, {5, 0, 3, 0xFF, 0x00}), 0},
        {Request(1, {15, 0, 3, 0, 1, 2, 1, 0}), kIllegalValue},  // byte count does not match
        {Request(1, {16, 0, 0, 0, 2, 3, 0, 0, 0}), kIllegalValue},
        {Request(1, {16, 0, 0, 0, 2, 4, 0, 0, 0, 42}), 0},
        // 23 whose read part is unmapped: refused, and the write not made.
        {Request(1, {23, 0, 8, 0, 1, 0, 0, 0, 2, 4, 0, 0, 0, 99}), kIllegalAddress},
        {Request(1, {23, 0, 0, 0, 2, 0, 0, 0, 2, 4, 0, 0, 0, 77}), 0},
    };
    for (const auto& c : cases) {
        // FrameLength takes the length from the header, so it must equal the whole buffer: 6 bytes
        // plus the length.
        ASSERT_EQ(FrameLength(c.adu.data()), static_cast<int>(c.adu.size()));
        EXPECT_EQ(Answer(c.adu.data(), static_cast<int>(c.adu.size()), served, mapping).exception, c.exception)
            << "function " << int{c.adu[7]};
    }
    EXPECT_EQ(area_.records[3].value[0], 1);  // the coil
    EXPECT_EQ(Counter(), 77);                 // 42, then 77 by function 23; 99 never
    // Function 23 wrote before it read, so the read-back low word of Counter is 77.
    EXPECT_EQ(mapping->tab_registers[1], 77);  // what 23 read back after its write
    // With no bank the answer is kDeviceFailure; 12 bytes are the 7 header bytes and the 5 PDU
    // bytes.
    EXPECT_EQ(Answer(Request(1, {3, 0, 0, 0, 2}).data(), 12, Served{nullptr, &area_, 1}, mapping).exception, kDeviceFailure);
    // Not a Modbus TCP header: another protocol id, or a length out of bounds.
    const uint8_t other[6] = {0, 1, 0, 1, 0, 6}, huge[6] = {0, 1, 0, 0, 1, 0};
    // other has protocol id 1 and huge a length of 0x0100, which is 256; both give 0.
    EXPECT_EQ(FrameLength(other), 0);
    EXPECT_EQ(FrameLength(huge), 0);
    // The mapping from NewFullMapping is released with libmodbus's own free call.
    modbus_mapping_free(mapping);
}

// Whatever arrives, the answer is a reply or one of the exceptions, and only
// writable rows ever change: run under the sanitizers, no access strays.
TEST_F(Bank, RandomRequestsGetAReplyOrAnException) {
    modbus_mapping_t* mapping = NewFullMapping();
    ASSERT_NE(mapping, nullptr);
    const Served served{bank_.get(), &area_, 1};
    const auto level = area_.records[2].value;
    uint32_t seed = 12345;
    // A fixed seed makes the same 20000 requests every run, so a failure repeats.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const uint8_t functions[] = {1, 2, 3, 4, 5, 6, 15, 16, 23, 7, 0x80};
    for (int round = 0; round < 20000; ++round) {
        // PDUs are 1 to 20 bytes of the generator's high bytes, with the function drawn from the
        // list, which includes 7 and 0x80.
        std::vector<uint8_t> pdu(1 + next() % 20);
        for (auto& byte : pdu) byte = static_cast<uint8_t>(next() >> 24);
        pdu[0] = functions[next() % sizeof functions];
        // Address high byte 0 and low byte below 80 keep most requests near the mapped addresses 0
        // to 8, so both hits and misses occur.
        if (pdu.size() > 2) pdu[1] = 0;  // addresses near the mapped ones
        if (pdu.size() > 3) pdu[2] = static_cast<uint8_t>(next() % 80);
        const auto adu = Request(1, pdu);
        const uint8_t code = Answer(adu.data(), static_cast<int>(adu.size()), served, mapping).exception;
        // Device and gateway failures are not allowed here, since a bank is present and every
        // request names unit 1.
        ASSERT_TRUE(code == 0 || code == kIllegalFunction || code == kIllegalAddress || code == kIllegalValue) << int{code};
    }
    // After every round Level's whole value buffer must match its copy, since its row is
    // read-only.
    EXPECT_EQ(area_.records[2].value, level);  // Level is read-only
    modbus_mapping_free(mapping);
}

}  // namespace
}  // namespace tolsa::modbus
