// The AVX2 string read (see ReadStringNarrow for the rule), compiled for
// AVX2 alone and called only where the processor has it.

#include <immintrin.h>

#include "store/ValueCopy.h"

namespace tolsa::copy_detail {

namespace {
bool ProcessorRunsAvx2() {
    __builtin_cpu_init();  // may run before the library's other constructors
    return __builtin_cpu_supports("avx2") != 0;
}
}  // namespace

const bool wideStringReads = ProcessorRunsAvx2();

[[gnu::target("avx2")]] int32_t ReadStringWide(const VariableRecord& record, void* destination) {
    const auto* from = reinterpret_cast<const __m256i_u*>(record.value);
    const __m256i low = _mm256_loadu_si256(from), high = _mm256_loadu_si256(from + 1);
    const __m256i zero = _mm256_setzero_si256();
    const auto lowNuls = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, zero)));
    const auto highNuls = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, zero)));
    // Byte 63 ends up NUL in any case.
    const uint64_t found = lowNuls | uint64_t{highNuls | 0x80000000u} << 32;
    const auto length = static_cast<unsigned>(__builtin_ctzll(found));
    const auto* keep = reinterpret_cast<const __m256i_u*>(kKeepMask + kValueFieldSize - length);
    auto* out = static_cast<__m256i_u*>(destination);
    _mm256_storeu_si256(out, _mm256_and_si256(low, _mm256_loadu_si256(keep)));
    _mm256_storeu_si256(out + 1, _mm256_and_si256(high, _mm256_loadu_si256(keep + 1)));
    return 0;
}

}  // namespace tolsa::copy_detail
