/*
 * Keeps the open streams by increasing id under one mutex: Add returns the id a stream later
 * passes to Remove, and WakeAll wakes those still alive.
 */
#include "EventStreams.h"

#include <vector>

namespace tolsa::serve {

uint64_t EventStreams::Add(std::weak_ptr<Wakeable> stream) {
    std::lock_guard lock(mutex_);
    // Ids start at 1, so 0 can mean unregistered.
    streams_.emplace(++next_, std::move(stream));
    return next_;
}

void EventStreams::Remove(uint64_t id) {
    std::lock_guard lock(mutex_);
    streams_.erase(id);
}

void EventStreams::WakeAll() {
    // Woken outside the lock: a stream may end, and remove itself, meanwhile.
    std::vector<std::shared_ptr<Wakeable>> alive;
    {
        std::lock_guard lock(mutex_);
        alive.reserve(streams_.size());
        for (const auto& [id, stream] : streams_)
            if (auto locked = stream.lock()) alive.push_back(std::move(locked));
    }
    for (const auto& stream : alive) stream->Wake();
}

std::size_t EventStreams::Count() const {
    std::lock_guard lock(mutex_);
    return streams_.size();
}

}  // namespace tolsa::serve
