/*
 * Answers one whole Modbus TCP frame from the register bank. Answer checks the unit id, the
 * function code and the exact data length, then reads or writes through the bank that Served
 * points at. Reads land in the libmodbus mapping at their own addresses, which is why the mapping
 * spans all 65536 addresses of each table, and modbus_reply later frames them from there. A
 * nonzero exception in the returned Outcome means the request is refused. FrameLength lets the
 * server cut a client's byte stream into such frames.
 */
#include "Requests.h"

#include <string>

namespace tolsa::modbus {

namespace {

// Modbus words are big-endian: the bytes 0x01 0x2C give 300.
int Word(const uint8_t* at) { return at[0] << 8 | at[1]; }

// An Outcome whose exception is 0, as `{}` builds it, means success; every refusal carries a
// nonzero code and a reason.
Outcome Bad(uint8_t code, std::string why) { return {code, std::move(why)}; }

// Counts as the protocol bounds them; a count outside is exception 3, a
// range past the last address exception 2.
Outcome CheckRange(int address, int count, int most) {
    // The count is checked before the address, so a bad count wins. The last address is 65535:
    // address 65530 with a count of 10 reaches 65540, which is past 65536, so it is refused.
    if (count < 1 || count > most)
        return Bad(kIllegalValue, "a count of " + std::to_string(count) + " (1 to " + std::to_string(most) + ")");
    if (address + count > 65536) return Bad(kIllegalAddress, "the range runs past address 65535");
    return {};
}

Outcome ReadInto(const Served& served, Table table, int address, int count, int most, modbus_mapping_t* mapping) {
    if (Outcome range = CheckRange(address, count, most); range.exception != 0) return range;
    // 2000 is the largest `most` any caller passes, so any count that passed CheckRange fits.
    uint16_t values[2000];
    Outcome outcome = served.bank->Read(*served.variables, table, address, count, values);
    if (outcome.exception != 0) return outcome;
    for (int i = 0; i < count; ++i) {
        // The mapping is indexed by the absolute address, not by the offset into the request.
        const auto at = static_cast<std::size_t>(address + i);
        switch (table) {
            case Table::kCoil: mapping->tab_bits[at] = static_cast<uint8_t>(values[i]); break;
            case Table::kDiscrete: mapping->tab_input_bits[at] = static_cast<uint8_t>(values[i]); break;
            case Table::kInput: mapping->tab_input_registers[at] = values[i]; break;
            case Table::kHolding: mapping->tab_registers[at] = values[i]; break;
        }
    }
    return {};
}

Outcome WriteFrom(const Served& served, Table table, int address, int count, int most, const uint16_t* values) {
    if (Outcome range = CheckRange(address, count, most); range.exception != 0) return range;
    return served.bank->Write(*served.variables, table, address, count, values);
}

}  // namespace

// The MBAP length at bytes 4 and 5 counts the unit id and everything after it, so the frame is 6
// bytes more: a read request with length 6 is a 12-byte frame. The length must be at least 2 (unit
// and function) and at most 254, so no frame exceeds kMaxAduBytes.
int FrameLength(const uint8_t* adu) {
    const int protocol = Word(adu + 2), length = Word(adu + 4);
    if (protocol != 0 || length < 2 || length > kMaxAduBytes - 6) return 0;
    return 6 + length;
}

modbus_mapping_t* NewFullMapping() { return modbus_mapping_new(65536, 65536, 65536, 65536); }

Outcome Answer(const uint8_t* adu, int length, const Served& served, modbus_mapping_t* mapping) {
    // The unit is checked before the function, so a frame for another unit is refused as a gateway
    // failure whatever it asks.
    if (adu[6] != served.unit)
        return Bad(kGatewayTargetFailed, "unit id " + std::to_string(adu[6]) + " is not this server's (" +
                                             std::to_string(served.unit) + ")");
    const int function = adu[7];
    const uint8_t* data = adu + kHeaderBytes + 1;
    // A 12-byte read frame leaves 4 data bytes, the address and the count.
    const int dataBytes = length - kHeaderBytes - 1;
    // The length must match exactly; trailing extra bytes make a request malformed too.
    const auto needs = [&](int bytes) { return dataBytes == bytes; };
    const auto malformed = [&] { return Bad(kIllegalValue, "function " + std::to_string(function) + ": a request of the wrong length"); };
    // Unknown functions are refused before the bank is looked at, so they get exception 1 even
    // while there is no area.
    const bool known = function == 1 || function == 2 || function == 3 || function == 4 || function == 5 || function == 6 ||
                       function == 15 || function == 16 || function == 23;
    if (!known) return Bad(kIllegalFunction, "function " + std::to_string(function) + " is not served");
    if (served.bank == nullptr) return Bad(kDeviceFailure, "there is no area to serve");
    uint16_t values[2000];
    switch (function) {
        case 1: case 2: case 3: case 4: {
            if (!needs(4)) return malformed();
            const bool bits = function <= 2;
            const Table table = function == 1 ? Table::kCoil : function == 2 ? Table::kDiscrete
                                : function == 3 ? Table::kHolding : Table::kInput;
            // Bit reads allow up to 2000 values, register reads up to 125.
            return ReadInto(served, table, Word(data), Word(data + 2), bits ? 2000 : 125, mapping);
        }
        case 5: {
            if (!needs(4)) return malformed();
            const int value = Word(data + 2);
            if (value != 0xFF00 && value != 0) return Bad(kIllegalValue, "a coil is written with FF00 or 0000");
            values[0] = value != 0 ? 1 : 0;
            return WriteFrom(served, Table::kCoil, Word(data), 1, 1, values);
        }
        case 6:
            if (!needs(4)) return malformed();
            values[0] = static_cast<uint16_t>(Word(data + 2));
            return WriteFrom(served, Table::kHolding, Word(data), 1, 1, values);
        case 15: {
            if (dataBytes < 5) return malformed();
            const int count = Word(data + 2), bytes = data[4];
            if (bytes != (count + 7) / 8 || !needs(5 + bytes)) return malformed();
            // The byte count must be the count rounded up to whole bytes, so 10 coils need 2. Coil
            // i is bit i%8, least significant first, of byte i/8. The loop stops at 1968 so values
            // is never overrun, and WriteFrom refuses a larger count.
            for (int i = 0; i < count && i < 1968; ++i) values[i] = (data[5 + i / 8] >> (i % 8)) & 1;
            return WriteFrom(served, Table::kCoil, Word(data), count, 1968, values);
        }
        case 16: {
            if (dataBytes < 5) return malformed();
            const int count = Word(data + 2), bytes = data[4];
            // The byte count field is one byte, so at most 255. The loop stops at 123, and
            // WriteFrom refuses a larger count.
            if (bytes != 2 * count || !needs(5 + bytes)) return malformed();
            for (int i = 0; i < count && i < 123; ++i) values[i] = static_cast<uint16_t>(Word(data + 5 + 2 * i));
            return WriteFrom(served, Table::kHolding, Word(data), count, 123, values);
        }
        default: {  // 23: the write first, then the read, as the protocol orders them
            if (dataBytes < 9) return malformed();
            // The layout is read address, read count, write address, write count, then the byte
            // count at data[8] and the values.
            const int count = Word(data + 6), bytes = data[8];
            if (bytes != 2 * count || !needs(9 + bytes)) return malformed();
            // The read range is checked too before anything is written.
            if (Outcome read = ReadInto(served, Table::kHolding, Word(data), Word(data + 2), 125, mapping); read.exception != 0)
                return read;
            for (int i = 0; i < count && i < 121; ++i) values[i] = static_cast<uint16_t>(Word(data + 9 + 2 * i));
            if (Outcome written = WriteFrom(served, Table::kHolding, Word(data + 4), count, 121, values); written.exception != 0)
                return written;
            // The read runs again after the write, so the reply carries the values as written,
            // over the ones the first read put in the mapping.
            return ReadInto(served, Table::kHolding, Word(data), Word(data + 2), 125, mapping);
        }
    }
}

}  // namespace tolsa::modbus
