#pragma once
// One variable as the front ends see it: a copy of its record, taken in one
// go so that a value another process is writing cannot change while it is
// shown. The sizes are the area's own (include/tolsa.h).

#include <array>
#include <cstdint>
#include <string>

#include "tolsa.h"

namespace tolsa::codec {

inline constexpr int kItemBytes = TOLSA_ITEM_SIZE;
inline constexpr int kNameBytes = TOLSA_NAME_SIZE;
inline constexpr int kValueBytes = TOLSA_VALUE_SIZE;
inline constexpr int kStringChars = TOLSA_STRING_MAX;  // the 64th byte of a string is its terminator

struct Record {
    int32_t index = 0;
    std::string name;  // up to the terminator, at most 256 bytes
    char type = 0;
    int32_t size = 0;
    std::array<unsigned char, kValueBytes> value{};
};

// The first `size` bytes of the value field, kept within the field.
inline int ValueBytes(const Record& record) {
    return record.size < 0 ? 0 : record.size > kValueBytes ? kValueBytes : record.size;
}

// The record at `item` (one TolsaVariableRecord of the area), copied in one
// go, as record number `index`.
Record RecordAt(const void* item, int32_t index);

}  // namespace tolsa::codec
