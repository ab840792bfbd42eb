#pragma once
// The open event streams, so that news reaches each: the feed's thread and a
// once-a-second tick wake them all, and each then asks for what it lacks.
// Holds no stream alive: a stream that has ended is dropped at the next wake.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tolsa::serve {

class Wakeable {
public:
    virtual ~Wakeable() = default;
    virtual void Wake() = 0;  // from any thread; must not block
};

class EventStreams {
public:
    uint64_t Add(std::weak_ptr<Wakeable> stream);
    void Remove(uint64_t id);
    void WakeAll();
    std::size_t Count() const;

private:
    mutable std::mutex mutex_;
    uint64_t next_ = 0;
    std::unordered_map<uint64_t, std::weak_ptr<Wakeable>> streams_;
};

}  // namespace tolsa::serve
