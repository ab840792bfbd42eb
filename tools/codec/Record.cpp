/*
 * Copies one raw area item into a Record: the whole item is copied first so every field comes from
 * one snapshot, then the name is cut at its first NUL.
 */
#include "Record.h"

#include <cstring>

namespace tolsa::codec {

static_assert(sizeof(TolsaVariableRecord) == kItemBytes);

Record RecordAt(const void* item, int32_t index) {
    TolsaVariableRecord raw;
    std::memcpy(&raw, item, sizeof raw);
    Record record;
    record.index = index;
    const void* end = std::memchr(raw.name, '\0', sizeof raw.name);
    const char* name = raw.name;
    // A name that fills its field with no terminator is kept at full length.
    record.name.assign(name, end != nullptr ? static_cast<const char*>(end) : name + sizeof raw.name);
    record.type = raw.type;
    record.size = raw.size;
    std::memcpy(record.value.data(), raw.value, sizeof raw.value);
    return record;
}

}  // namespace tolsa::codec
