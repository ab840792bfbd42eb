/*
 * Gives an index its lock-free memo, with a power-of-two slot count of at least 64 and at least
 * twice the entry count; calling it again keeps the existing memo.
 */
#include "index/NameMemo.h"

#include <new>

namespace tolsa {

bool AttachNameMemo(NameIndex* index) {
    if (index->memo != nullptr) return true;
    // Example: 100 entries go 64, 128, then 256.
    uint64_t count = 64;
    while (count < 2 * uint64_t{index->entryCount}) count *= 2;
    const IndexAllocator& allocator = *index->allocator;
    auto* memo = static_cast<NameMemo*>(allocator.allocate(sizeof(NameMemo)));
    auto* slots = static_cast<std::atomic<void*>*>(allocator.allocate(sizeof(std::atomic<void*>) * count));
    if (memo == nullptr || slots == nullptr) {
        if (memo != nullptr) allocator.release(memo);
        if (slots != nullptr) allocator.release(slots);
        return false;
    }
    // Constructs each atomic in the raw allocator memory before any probe loads it.
    for (uint64_t i = 0; i < count; ++i) new (&slots[i]) std::atomic<void*>(nullptr);
    memo->slots = slots;
    memo->mask = count - 1;
    index->memo = memo;
    return true;
}

}  // namespace tolsa
