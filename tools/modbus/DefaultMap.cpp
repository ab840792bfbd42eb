/*
 * Builds the text of a starter register map from the area's records: a commented preamble, the
 * header row, then one holding row per record whose letter has a default encoding. Rows are laid
 * out back to back from address 0, and ParseEncoding gives each one the register width that
 * advances the running address.
 */
#include "DefaultMap.h"

#include "Csv.h"
#include "RegisterMap.h"

namespace tolsa::modbus {

namespace {

// The default encoding of a letter; empty for letters with none.
std::string DefaultEncoding(char type) {
    switch (type) {
        case 'L': return "int32";
        case 'D': return "float64";
        case 'B': case 'H': case 'O': case 'M': case 'W': return "uint16";
        case '$': return "string:32";
        default: return {};
    }
}

}  // namespace

std::string DefaultMapText(const std::vector<codec::Record>& records) {
    std::string text =
        "# tolsa-modbus register map, one row per variable.\n"
        "# Addresses are 0-based, as the protocol counts them: address 0 is register\n"
        "# 40001 of a panel that counts holding registers from 40001.\n"
        "# table: coil, discrete, input or holding. encoding: bool, int16, uint16,\n"
        "# int32, uint32, float32, float64 or string:N (N registers, 2 bytes each).\n"
        "# order (values wider than one register): ABCD, CDAB, BADC or DCBA.\n"
        "# writable: yes or no (coil and holding rows only).\n";
    // Lines end in '\n', which a Windows console or file turns into CR LF.
    text += kMapHeader;
    text += "\n";
    int address = 0;
    for (const auto& record : records) {
        const std::string encoding = DefaultEncoding(record.type);
        Format format;
        // A record is skipped rather than ending the loop, and a skip leaves the address where it
        // was, so a later narrower record can still fit. At address 65535, for example, a
        // string:32 is skipped but a uint16 lands at 65535.
        if (encoding.empty() || !ParseEncoding(encoding, format) || address + format.registers > 65536) continue;
        text += tool::CsvField(record.name) + ",holding," + std::to_string(address) + "," + encoding + ",ABCD,no\n";
        address += format.registers;
    }
    return text;
}

}  // namespace tolsa::modbus
