#pragma once
// The floors that the access benchmark and the instruction counts both set
// the library's paths against: a range check and a copy, nothing around it.

#include <cstdint>
#include <cstring>

#include "tolsa.h"

namespace tolsa::bench {

// The copy of a record's size that a caller who knows the sizes writes: one
// fixed move for each size of the type table, none through a call.
inline void CopySize(void* to, const void* from, int32_t size) {
    switch (size) {
        case 1: std::memcpy(to, from, 1); return;
        case 2: std::memcpy(to, from, 2); return;
        case 4: std::memcpy(to, from, 4); return;
        case 8: std::memcpy(to, from, 8); return;
        case 63: std::memcpy(to, from, 63); return;
        default:
            if (size > 0 && size <= 64) std::memcpy(to, from, static_cast<std::size_t>(size));
    }
}

// The floor of a read by index: a range check and a copy of the record's size.
inline int32_t FloorRead(const TolsaVariableRecord* base, int32_t count, int32_t index, void* destination) {
    if (index < 0 || index >= count) return -1;
    CopySize(destination, base[index].value, base[index].size);
    return 0;
}

// The floor of a string read: a range check and a fixed 64-byte copy.
inline int32_t FloorStringRead(const TolsaVariableRecord* base, int32_t count, int32_t index, void* destination) {
    if (index < 0 || index >= count) return -1;
    std::memcpy(destination, base[index].value, 64);
    return 0;
}

// The floor of a string write: the same, into the record.
inline int32_t FloorStringWrite(TolsaVariableRecord* base, int32_t count, int32_t index, const void* source) {
    if (index < 0 || index >= count) return -1;
    std::memcpy(base[index].value, source, 64);
    return 0;
}

}  // namespace tolsa::bench
