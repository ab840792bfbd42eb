#pragma once
// How values move between a record and caller memory. Only strings ('$') are
// copied differently from everything else; other letters copy exactly the
// record's size, nothing for a letter outside the table.
//
// The dispatch and the raw copies are inline: they are most of what an access
// by index costs, and the common sizes become single moves.

#include <cstring>

#include <emmintrin.h>  // SSE2: every x86-64 target has it

#include "store/VariableRecord.h"

namespace tolsa {

namespace copy_detail {

// Copies a raw value of `size` bytes; sizes come from shared memory, so
// anything outside 0..64 copies nothing rather than overrun the field.
// The 4- and 8-byte letters come first and fall through: most variables
// are one of them, and a taken branch costs a fetch cycle on every read.
inline void CopyRaw(void* to, const void* from, int32_t size) {
    if (size == 4) [[likely]] {
        std::memcpy(to, from, 4);
    } else if (size == 8) [[likely]] {
        std::memcpy(to, from, 8);
    } else if (size == 1) {
        std::memcpy(to, from, 1);
    } else if (size == 2) {
        std::memcpy(to, from, 2);
    } else if (size > 0 && size <= static_cast<int32_t>(kValueFieldSize)) {
        std::memcpy(to, from, static_cast<std::size_t>(size));
    }
}

// Asks for the value's cache line in a state that may be written before the
// type and size are read from it: read first, the line would arrive shared
// and the store right after would need a second transfer from the process
// that last read it. An explicit prefetchw, since __builtin_prefetch(p, 1)
// becomes a plain read prefetch (prefetcht0) unless the compiler is told it
// may use the instruction (-mprfchw). A hint: it never faults.
inline void PrefetchForWrite(const VariableRecord& record) {
    asm volatile("prefetchw %0" : : "m"(record.value[0]) : "memory");
}

void WriteStringByIndex(VariableRecord& record, const void* source);
void WriteStringByName(VariableRecord& record, const void* source);

// 64 bytes of 0xFF and then 64 of zero: the 64 bytes at kKeepMask + 64 - L
// keep bytes 0 to L-1 of a field and clear the rest.
alignas(64) inline constexpr unsigned char kKeepMask[128] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

// The same result as a bounded strncpy of 64 bytes with byte 63 cleared, in
// one pass and without a branch on the data: the value field is always 64
// readable bytes, so it is read whole, its first NUL found with one compare
// per chunk (byte 63 counts as one), and everything from there on masked off
// with a mask read at an offset of that length. Strings of mixed lengths and
// fields with old bytes after the terminator then take the same path.
// Narrow: SSE2, 16 bytes a chunk, which every x86-64 processor runs.
inline void ReadStringNarrow(const VariableRecord& record, void* destination) {
    const auto* from = reinterpret_cast<const __m128i*>(record.value);
    const __m128i c0 = _mm_loadu_si128(from), c1 = _mm_loadu_si128(from + 1);
    const __m128i c2 = _mm_loadu_si128(from + 2), c3 = _mm_loadu_si128(from + 3);
    const __m128i zero = _mm_setzero_si128();
    const auto nuls = [&zero](__m128i chunk) {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zero)));
    };
    const uint64_t low = nuls(c0) | nuls(c1) << 16, high = nuls(c2) | (nuls(c3) | 0x8000u) << 16;
    const auto length = static_cast<unsigned>(__builtin_ctzll(low | high << 32));
    const auto* keep = reinterpret_cast<const __m128i*>(kKeepMask + kValueFieldSize - length);
    auto* out = static_cast<__m128i*>(destination);
    _mm_storeu_si128(out, _mm_and_si128(c0, _mm_loadu_si128(keep)));
    _mm_storeu_si128(out + 1, _mm_and_si128(c1, _mm_loadu_si128(keep + 1)));
    _mm_storeu_si128(out + 2, _mm_and_si128(c2, _mm_loadu_si128(keep + 2)));
    _mm_storeu_si128(out + 3, _mm_and_si128(c3, _mm_loadu_si128(keep + 3)));
}

// The same with AVX2, 32 bytes a chunk: half the instructions, and a read
// close to a plain 64-byte copy. Only where the processor runs it. Returns
// 0, so that an export returning success can end in a jump to it.
int32_t ReadStringWide(const VariableRecord& record, void* destination);

// Whether ReadStringWide runs here; set once as the library loads (until
// then false, and the narrow routine gives the same bytes).
extern const bool wideStringReads;

// Inline: it is most of what reading a string by index costs. The branch
// goes one way for the life of the process.
inline void ReadString(const VariableRecord& record, void* destination) {
    if (wideStringReads) [[likely]] {
        ReadStringWide(record, destination);
    } else {
        ReadStringNarrow(record, destination);
    }
}

}  // namespace copy_detail

// By index: a string is copied with its terminator, at most 64 bytes, the rest
// of the field cleared and byte 63 forced to NUL.
inline void WriteCopyByIndex(VariableRecord& record, const void* source) {
    copy_detail::PrefetchForWrite(record);
    if (record.type == kStringType) {
        copy_detail::WriteStringByIndex(record, source);
    } else {
        copy_detail::CopyRaw(record.value, source, record.size);
    }
}

// By name: a string is measured; longer than the size, its first size bytes
// go in and byte 63 becomes NUL; otherwise it goes in with its terminator and
// the bytes after that keep what they held.
inline void WriteCopyByName(VariableRecord& record, const void* source) {
    copy_detail::PrefetchForWrite(record);
    if (record.type == kStringType) {
        copy_detail::WriteStringByName(record, source);
    } else {
        copy_detail::CopyRaw(record.value, source, record.size);
    }
}

// A string: exactly 64 bytes out, NUL-padded, byte 63 NUL.
inline void ReadCopy(const VariableRecord& record, void* destination) {
    if (record.type == kStringType) {
        copy_detail::ReadString(record, destination);
    } else {
        copy_detail::CopyRaw(destination, record.value, record.size);
    }
}

// The full name with its terminator, at most 256 bytes, always terminated.
void NameCopy(const VariableRecord& record, char* destination);

}  // namespace tolsa
