/*
 * Provides the shared messages for a missing or lost area. It also copies every record, or those
 * whose names match patterns, using only the virtual Count and Read.
 */
#include "RecordSource.h"

#include "Glob.h"

namespace tolsa::base {

std::string NoAreaMessage() {
    return std::string("no process has the variables mapped (no shared area \"") + TOLSA_AREA_NAME + "\")";
}

std::string LostAreaMessage() {
    return std::string("no other process has the variables mapped any more (shared area \"") + TOLSA_AREA_NAME + "\")";
}

std::vector<codec::Record> RecordSource::ReadAll() const {
    std::vector<codec::Record> records;
    const int32_t count = Count();
    // Count is asked once. Reading stops at that count even if the source is asked again later.
    records.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) records.push_back(Read(i));
    return records;
}

std::vector<codec::Record> Matching(const RecordSource& source, const std::vector<std::string>& patterns,
                                    bool emptyMeansAll) {
    std::vector<codec::Record> matching;
    for (auto& record : source.ReadAll())
        if (codec::MatchesAny(patterns, record.name, emptyMeansAll)) matching.push_back(std::move(record));
    return matching;
}

}  // namespace tolsa::base
