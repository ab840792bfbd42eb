#pragma once
// The map's rows as the four address spaces of Modbus: what a read of a range
// returns and what a write of a range does to the variables, or the exception
// code that refuses it. A write is checked whole before anything is written.

#include <cstdint>
#include <string>
#include <vector>

#include "RecordSource.h"
#include "RegisterMap.h"

namespace tolsa::modbus {

// Where the values live: the attached area in the server, a fake in tests.
using Variables = base::RecordSource;

// Modbus exception codes.
inline constexpr uint8_t kIllegalFunction = 1;
inline constexpr uint8_t kIllegalAddress = 2;
inline constexpr uint8_t kIllegalValue = 3;
inline constexpr uint8_t kDeviceFailure = 4;
inline constexpr uint8_t kGatewayTargetFailed = 11;

struct Outcome {
    uint8_t exception = 0;  // 0: done
    std::string why;        // the reason of a refusal, for --verbose
};

class RegisterBank {
public:
    // The rows must have passed CheckMap.
    explicit RegisterBank(const RegisterMap& map);
    // `count` registers from `address` (bit tables: one bit per word, 0 or 1).
    Outcome Read(const Variables& variables, Table table, int address, int count, uint16_t* out) const;
    Outcome Write(Variables& variables, Table table, int address, int count, const uint16_t* values) const;

private:
    // The row at an address; -1 for none.
    int32_t RowAt(Table table, int address) const { return slots_[static_cast<int>(table)][static_cast<std::size_t>(address)]; }
    Outcome Unmapped(Table table, int address) const;

    std::vector<MapRow> rows_;
    std::vector<int32_t> slots_[kTables];
};

}  // namespace tolsa::modbus
