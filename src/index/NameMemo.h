#pragma once
// A memo in front of the name index: the record each name was found at, in
// an open-addressed table keyed by a hash that takes eight bytes a step. The
// index's own hash takes one byte a step, each waiting on the last; a
// repeated lookup through the memo skips that and the chain walk.
//
// It holds only what the index's search returned, so it answers exactly as
// the index does, for a duplicated name too (the index never changes after
// start-up). Insert-only and lock-free: a slot is claimed once, by
// compare-and-swap, and never cleared. Sized for twice the entries, and
// every probe is bounded, so a full neighbourhood only means a miss.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "index/NameIndex.h"

namespace tolsa {

struct NameMemo {
    std::atomic<void*>* slots;  // a value the index returned (its key is the name field at its start), or null
    uint64_t mask;              // slot count - 1; the count is a power of two
};

// Slots a search or an insertion looks at before it gives up.
inline constexpr uint64_t kMemoProbes = 16;

// Gives `index` a memo for its present entries; false when memory runs out
// (lookups then go to the index alone). ReleaseNameIndex frees it.
bool AttachNameMemo(NameIndex* index);

// A hash of exactly `length` bytes, 16 at a time; reads nothing outside them.
// Each 16-byte block is folded by one wide multiplication with a seed of its
// own position, independently of the others, so the blocks' multiplications
// overlap instead of waiting on each other; the last block overlaps the one
// before it when the length is not a multiple of 16.
inline uint64_t MemoHash(const char* text, std::size_t length) {
    __extension__ using Wide = unsigned __int128;
    constexpr uint64_t kSeed = 0x9E3779B97F4A7C15u, kOther = 0xD6E8FEB86659FD93u;
    const auto load = [text](std::size_t at, std::size_t bytes) {
        uint64_t word = 0;
        std::memcpy(&word, text + at, bytes);
        return word;
    };
    const auto fold = [](uint64_t a, uint64_t b) {
        const Wide product = static_cast<Wide>(a) * b;
        return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
    };
    uint64_t low, high;  // the last (or only) block
    uint64_t sum = 0;
    if (length > 16) {
        std::size_t i = 0;
        for (uint64_t seed = kSeed; i + 16 < length; i += 16, seed += kOther)
            sum ^= fold(load(i, 8) ^ seed, load(i + 8, 8) ^ kOther);
        low = load(length - 16, 8);
        high = load(length - 8, 8);
    } else if (length >= 8) {
        low = load(0, 8);
        high = load(length - 8, 8);
    } else if (length >= 4) {
        low = load(0, 4);
        high = load(length - 4, 4);
    } else {
        low = length > 0 ? load(0, length) : 0;
        high = 0;
    }
    sum ^= fold(low ^ kOther, high ^ kSeed ^ length);
    return fold(sum ^ length, kSeed);
}

// The value along `hash`'s probe whose name `equal` accepts, or null.
template <typename Equal>
inline void* SearchNameMemo(const NameMemo* memo, uint64_t hash, Equal&& equal) {
    for (uint64_t k = 0; k < kMemoProbes; ++k) {
        void* value = memo->slots[(hash + k) & memo->mask].load(std::memory_order_acquire);
        if (value == nullptr) return nullptr;
        if (equal(static_cast<const char*>(value))) return value;
    }
    return nullptr;
}

// Records that the index found `value` for the name hashed to `hash`.
inline void AddToNameMemo(NameMemo* memo, uint64_t hash, void* value) {
    for (uint64_t k = 0; k < kMemoProbes; ++k) {
        std::atomic<void*>& slot = memo->slots[(hash + k) & memo->mask];
        void* held = nullptr;
        if (slot.compare_exchange_strong(held, value, std::memory_order_release, std::memory_order_acquire) ||
            held == value)
            return;
    }
}

}  // namespace tolsa
