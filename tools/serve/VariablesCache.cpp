/*
 * Builds the JSON list of records and formats again only the records that differ from the last
 * call. The cached objects are joined again only when something changed. All state sits behind one
 * mutex, and each call returns a copy of the joined text.
 */
#include "VariablesCache.h"

#include "Json.h"

namespace tolsa::serve {

namespace {

bool Same(const codec::Record& a, const codec::Record& b) {
    return a.index == b.index && a.type == b.type && a.size == b.size && a.value == b.value && a.name == b.name;
}

}  // namespace

std::string VariablesCache::Json(const std::vector<codec::Record>& records) {
    // An empty list bypasses the cache and leaves it as it was.
    if (records.empty()) return codec::JsonRecordList(records);
    std::lock_guard lock(mutex_);
    bool changed = records.size() != records_.size();
    // A different count clears every cached object. An empty object string marks a record not yet
    // formatted, so the loop below formats them all.
    if (changed) {
        records_.assign(records.size(), codec::Record{});
        objects_.assign(records.size(), std::string());
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!objects_[i].empty() && Same(records[i], records_[i])) continue;
        records_[i] = records[i];
        objects_[i] = codec::JsonObject(records[i]);
        changed = true;
    }
    if (changed) {
        // JsonRecordList's layout: one object a line, indented by two.
        std::size_t size = 4;
        for (const auto& object : objects_) size += object.size() + 4;
        joined_.clear();
        joined_.reserve(size);
        joined_ += "[\n  ";
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            if (i) joined_ += ",\n  ";
            joined_ += objects_[i];
        }
        joined_ += "\n]\n";
    }
    return joined_;
}

}  // namespace tolsa::serve
