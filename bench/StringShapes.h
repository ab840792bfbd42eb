#pragma once
// The shapes of string data that the `$` benchmarks and the instruction
// counts run over, and the previous release's read routine (kept as a peer). Each shape fills a value field, or a source
// buffer, the way some writer leaves it; fixed seeds make every run see the
// same bytes.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tolsa.h"

namespace tolsa::bench {

struct StringShape {
    const char* name;
    int shortest, longest;  // characters before the first NUL, drawn evenly
    bool oldTail;           // bytes after the NUL hold what an earlier, longer value left
};

// A fixed short length and the full 63; lengths spread over 0 to 63; the
// empty string; and old bytes after the terminator (a raw walker wrote it).
inline constexpr StringShape kStringShapes[] = {
    {"8 chars", 8, 8, false},   {"63 chars", 63, 63, false}, {"0-63 chars", 0, 63, false},
    {"empty", 0, 0, false},     {"old tail", 0, 62, true},
};

// One 64-byte field of `shape`.
inline void FillShaped(unsigned char* field, const StringShape& shape, std::mt19937& random) {
    std::uniform_int_distribution<int> length(shape.shortest, shape.longest), letter('A', 'z');
    const int n = length(random);
    for (int i = 0; i < 64; ++i) field[i] = static_cast<unsigned char>(letter(random));
    field[n] = '\0';
    if (!shape.oldTail) std::memset(field + n, 0, static_cast<std::size_t>(64 - n));
}

// Every record in `indices` gets a field of `shape`, the same ones in every run.
inline void FillRecords(TolsaVariableRecord* base, const std::vector<int32_t>& indices, const StringShape& shape) {
    std::mt19937 random(20261211);
    for (int32_t index : indices) FillShaped(base[index].value, shape, random);
}

// 64 source buffers of `shape`, for the writes: buffer k serves every index
// equal to k modulo 64.
struct ShapedSources {
    alignas(64) unsigned char bytes[64][64];
    explicit ShapedSources(const StringShape& shape) {
        std::mt19937 random(20261212);
        for (auto& source : bytes) FillShaped(source, shape, random);
    }
    const void* For(int32_t index) const { return bytes[index & 63]; }
};

// The previous release's string read, as it was: the first NUL found with
// one compare per 16 bytes, then every chunk masked against a broadcast of
// the length. Out of line, as it was behind the export.
[[gnu::noinline]] inline void PreviousReadString(const TolsaVariableRecord& record, void* destination) {
    const __m128i zero = _mm_setzero_si128();
    __m128i chunks[4];
    uint64_t nuls = uint64_t{1} << 63;  // byte 63 ends up NUL in any case
    for (int k = 0; k < 4; ++k) {
        chunks[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record.value + 16 * k));
        nuls |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunks[k], zero))))
                << (16 * k);
    }
    const auto length = static_cast<char>(__builtin_ctzll(nuls));
    const __m128i limit = _mm_set1_epi8(length);
    auto* out = static_cast<unsigned char*>(destination);
    for (int k = 0; k < 4; ++k) {
        const char b = static_cast<char>(16 * k);
        const __m128i positions = _mm_setr_epi8(b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7, b + 8, b + 9,
                                                b + 10, b + 11, b + 12, b + 13, b + 14, b + 15);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k),
                         _mm_and_si128(chunks[k], _mm_cmpgt_epi8(limit, positions)));
    }
}

// A read by index through the previous routine: range check, type, copy.
inline int32_t PreviousReadByIndex(const TolsaVariableRecord* base, int32_t count, int32_t index, void* destination) {
    if (index < 0 || index >= count) return -1;
    if (base[index].type != '$') return -2;
    PreviousReadString(base[index], destination);
    return 0;
}

}  // namespace tolsa::bench
