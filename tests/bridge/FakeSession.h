#pragma once
// A few records, and the driver's side of a bridge session, recorded: what
// a mode's tests hand to it instead of an area and a connection.

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Mode.h"

namespace tolsa::bridge {

// A record with its first `n` value bytes from `value`.
inline codec::Record MakeRecord(int32_t index, std::string name, char type, int32_t size, const void* value = nullptr,
                                std::size_t n = 0) {
    codec::Record record;
    record.index = index;
    record.name = std::move(name);
    record.type = type;
    record.size = size;
    if (n > 0) std::memcpy(record.value.data(), value, n);
    return record;
}

struct FakeSource : base::RecordSource {
    std::vector<codec::Record> records;
    int32_t Count() const override { return static_cast<int32_t>(records.size()); }
    codec::Record Read(int32_t index) const override { return records[static_cast<std::size_t>(index)]; }
    int32_t Find(std::string_view name) const override {
        for (const auto& record : records)
            if (record.name == name) return record.index;
        return -1;
    }
    bool Write(int32_t index, const unsigned char* bytes) override {
        std::memcpy(records[static_cast<std::size_t>(index)].value.data(), bytes, codec::kValueBytes);
        return true;
    }
    bool Shared() const override { return true; }
    base::RawRecords Raw() const override { return {}; }
};

struct FakeSession : Session {
    FakeSource area;
    std::vector<std::pair<int32_t, bool>> writes;  // index, remote
    std::vector<Message> published;
    std::vector<std::string> refused;
    std::vector<bool> reportedElsewhere;  // true: also on the broker, so logged only with --verbose
    bool hasArea = true;
    bool born = true;
    int births = 0, restarts = 0;
    bool HasArea() const override { return hasArea; }
    const base::RecordSource& Area() const override { return area; }
    bool Write(int32_t index, const unsigned char* bytes, bool remote) override {
        writes.emplace_back(index, remote);
        return area.Write(index, bytes);
    }
    void Publish(const Message& message) override { published.push_back(message); }
    void Refused(const std::string& line, bool reported) override {
        refused.push_back(line);
        reportedElsewhere.push_back(reported);
    }
    void Log(const std::string&) override {}
    bool Born() const override { return born; }
    void Birth() override {
        ++births;
        born = true;
    }
    void Restart() override {
        ++restarts;
        born = false;
    }
};

}  // namespace tolsa::bridge
