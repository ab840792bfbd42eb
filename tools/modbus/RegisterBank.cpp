/*
 * Serves Modbus reads and writes against the rows of a map that has passed CheckMap. The
 * constructor builds, per table, a 65536-entry index from address to row. Read resolves each
 * address through that index and encodes a row's record once per request. Write decodes every row
 * it targets before calling Variables::Write on any of them.
 */
#include "RegisterBank.h"

namespace tolsa::modbus {

namespace {

// There is one slot for each Modbus address, 0 to 65535.
constexpr int kAddresses = 65536;

std::string Span(const MapRow& row) {
    return std::to_string(row.address) + (row.format.registers > 1 ? " to " + std::to_string(row.address + row.format.registers - 1) : "");
}

}  // namespace

RegisterBank::RegisterBank(const RegisterMap& map) : rows_(map.rows) {
    // -1 marks an address that no row maps. Each row then claims every address it spans; CheckMap
    // refuses overlapping rows, so no row's slots are taken over by another.
    for (auto& slots : slots_) slots.assign(kAddresses, -1);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const MapRow& row = rows_[r];
        for (int i = 0; i < row.format.registers; ++i)
            slots_[static_cast<int>(row.table)][static_cast<std::size_t>(row.address + i)] = static_cast<int32_t>(r);
    }
}

Outcome RegisterBank::Unmapped(Table table, int address) const {
    return {kIllegalAddress, std::string(TableName(table)) + " address " + std::to_string(address) + " is not in the map"};
}

Outcome RegisterBank::Read(const Variables& variables, Table table, int address, int count, uint16_t* out) const {
    // Every address is checked before anything is encoded. A read of 10 to 12 with 12 unmapped
    // returns no data and names address 12.
    for (int i = 0; i < count; ++i)
        if (RowAt(table, address + i) < 0) return Unmapped(table, address + i);
    // Each row's registers come from one copy of its record.
    uint16_t words[codec::kValueBytes / 2];
    int32_t encoded = -1;
    for (int i = 0; i < count; ++i) {
        const int32_t r = RowAt(table, address + i);
        const MapRow& row = rows_[static_cast<std::size_t>(r)];
        // Consecutive registers of one row reuse its encoded words. A read that starts inside a
        // row is allowed: address 101 of a float32 at 100 returns that value's second word.
        if (r != encoded) {
            Encode(row.format, variables.Read(row.index), words);
            encoded = r;
        }
        out[i] = words[address + i - row.address];
    }
    return {};
}

Outcome RegisterBank::Write(Variables& variables, Table table, int address, int count, const uint16_t* values) const {
    struct Pending {
        int32_t index;
        Decoded value;
    };
    std::vector<Pending> pending;
    // i advances a whole row at a time. Any unmapped, read-only or partly covered row refuses the
    // write before anything is stored.
    for (int i = 0; i < count;) {
        const int32_t r = RowAt(table, address + i);
        if (r < 0) return Unmapped(table, address + i);
        const MapRow& row = rows_[static_cast<std::size_t>(r)];
        if (!row.writable)
            return {kIllegalAddress, std::string(TableName(table)) + " address " + std::to_string(address + i) + " (" +
                                         row.name + ") is not writable"};
        const int offset = address + i - row.address;
        if (offset != 0 || count - i < row.format.registers)
            return {kIllegalValue, "the write covers part of " + row.name + " (" + TableName(table) + " " + Span(row) +
                                       "): a value is written whole"};
        Decoded value = Decode(row.format, row.type, values + i);
        if (!value.ok) return {kIllegalValue, row.name + ": " + value.why};
        pending.push_back({row.index, value});
        i += row.format.registers;
    }
    // Variables are written in address order, and only once every row has decoded.
    for (const Pending& p : pending)
        if (!variables.Write(p.index, p.value.bytes.data()))
            return {kDeviceFailure, "the library refused the write of record " + std::to_string(p.index)};
    return {};
}

}  // namespace tolsa::modbus
