/*
 * Resolves a name to its record by first searching the name memo, which is keyed by the whole
 * name, and then the hashed name index. A hit from the index is added to the memo. A miss, or a
 * store with no index, is logged and gives null. The file also logs an index that falls outside
 * the store's range.
 */
#include "store/Lookup.h"

#include <cstring>

#include "index/HashName.h"
#include "index/NameIndex.h"
#include "index/NameMemo.h"
#include "store/Log.h"

namespace tolsa {

VariableRecord* FindVariableByName(const Store* store, NameRef name) {
    if (store != nullptr && store->index != nullptr) {
        // Measured no further than a field holds: a longer name matches no record.
        const std::size_t prefixLength = name.prefix[0] == '\0' ? 0 : strnlen(name.prefix, kNameFieldSize);
        // The rest is measured only within what the prefix leaves of the field, so the two lengths
        // together never exceed kNameFieldSize.
        const std::size_t restLength = strnlen(name.rest, kNameFieldSize - prefixLength);
        const auto equal = [&](const char* stored) {
            return StoredNameEquals(name.prefix, prefixLength, name.rest, restLength, stored);
        };
        // The memo is keyed by the whole name, so a prefixed name is joined first.
        NameMemo* memo = store->index->memo;
        uint64_t memoHash = 0;
        // Only a name shorter than the field is joined, which keeps it inside the buffer. It is
        // never terminated, because MemoHash takes its length.
        if (memo != nullptr && prefixLength + restLength < kNameFieldSize) {
            const char* whole = name.rest;
            char joined[kNameFieldSize];
            if (prefixLength != 0) {
                std::memcpy(joined, name.prefix, prefixLength);
                std::memcpy(joined + prefixLength, name.rest, restLength);
                whole = joined;
            }
            memoHash = MemoHash(whole, prefixLength + restLength);
            if (void* found = SearchNameMemo(memo, memoHash, equal)) return static_cast<VariableRecord*>(found);
        }
        // Hashes the prefix and then the rest as one chain, so the index is searched without
        // building a joined copy.
        const uint32_t hash = ContinueHashBytes(ContinueHashBytes(0, name.prefix, prefixLength), name.rest, restLength);
        if (void* found = SearchNameIndexHashed(store->index, hash, equal)) {
            if (memo != nullptr) AddToNameMemo(memo, memoHash, found);
            return static_cast<VariableRecord*>(found);
        }
    }
    ProcessLog().Line({"tried to access non-existing variable ", name.prefix, name.rest, "\n"});
    return nullptr;
}

void LogIndexOutOfRange(const Store* store, int32_t index) {
    const int32_t count = store != nullptr ? store->count : 0;
    // The bound is computed in 32 bits: "(0 - -1)" when nothing is published.
    const auto last = static_cast<int32_t>(static_cast<uint32_t>(count) - 1u);
    ProcessLog().Line({"tried to access variable outside valid range (0 - ", Decimal(last), ") ", Decimal(index), "\n"});
}

}  // namespace tolsa
