/*
 * Follows a shared area for event-stream readers. A background thread runs PassOnce at a fixed
 * interval: it opens the area when there is none, drops it when no process shares it any more, and
 * otherwise compares every record with the last pass and keeps a numbered "change" event of what
 * differs. Next waits on the condition variable for news past a reader's Cursor and returns a
 * "noarea" event, the kept changes, or a whole snapshot when the area is new or the reader has
 * fallen behind. All state that readers share is guarded by mutex_, and changed_ wakes them on
 * each change and on Stop.
 */
#include "AreaFeed.h"

#include <cstring>

#include "Glob.h"
#include "Json.h"

namespace tolsa::serve {

namespace {

std::string Event(std::string_view name, std::string_view data) {
    std::string text;
    text.reserve(data.size() + name.size() + 16);
    // This is server-sent events framing: an event line, a data line, and a blank line that ends
    // the event.
    text.append("event: ").append(name).append("\ndata: ").append(data).append("\n\n");
    return text;
}

// Compared on what a reader can see: the value's own bytes.
bool SameValue(const codec::Record& a, const codec::Record& b) {
    // The number of bytes compared comes from a alone.
    return std::memcmp(a.value.data(), b.value.data(), static_cast<std::size_t>(codec::ValueBytes(a))) == 0;
}

}  // namespace

AreaFeed::AreaFeed(base::SourceOpener open, std::vector<std::string> writablePatterns, std::chrono::milliseconds interval)
    : open_(std::move(open)), patterns_(std::move(writablePatterns)), interval_(interval) {}

AreaFeed::~AreaFeed() { Stop(); }

void AreaFeed::Start() {
    // The first pass before Start() returns: a request that comes as soon
    // as the address is printed finds the area that is there.
    PassOnce();
    // The thread starts only after the first pass, so two PassOnce calls never run at once.
    thread_ = std::thread([this] { Run(); });
}

void AreaFeed::Stop() {
    {
        std::lock_guard lock(mutex_);
        // The flag is set under the lock so a waiting predicate cannot miss it.
        stopping_ = true;
    }
    changed_.notify_all();
    // A Stop before Start, or a second Stop, ends here without calling onNews_.
    if (!thread_.joinable()) return;
    thread_.join();
    if (onNews_) onNews_();  // the streams end
}

bool AreaFeed::Stopped() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

std::shared_ptr<base::RecordSource> AreaFeed::Area(std::string* why) const {
    std::lock_guard lock(mutex_);
    // With no area this returns null, along with the reason it is missing when one is asked for.
    if (!area_ && why) *why = noAreaWhy_;
    return area_;
}

bool AreaFeed::Writable(std::string_view name) const { return codec::MatchesAny(patterns_, name, false); }

void AreaFeed::Run() {
    // Start() made the first pass.
    auto next = std::chrono::steady_clock::now() + interval_;
    std::unique_lock lock(mutex_);
    // wait_until returns true only once stopping_ is set; a timeout means the next pass is due.
    while (!changed_.wait_until(lock, next, [this] { return stopping_; })) {
        // The lock is released during the pass, which takes it only to publish its results.
        lock.unlock();
        if (PassOnce() && onNews_) onNews_();
        next += interval_;
        // With 100 ms passes and one pass taking 350 ms, next falls behind. Set to now, the next
        // wait times out at once and one pass follows, not three.
        const auto now = std::chrono::steady_clock::now();
        if (next < now) next = now;  // a slow pass is not made up for with a burst
        lock.lock();
    }
}

// Returns true when readers have something new: the area was lost, the area was found, or a value
// changed.
bool AreaFeed::PassOnce() {
    std::shared_ptr<base::RecordSource> area = Area();
    if (area && !area->Shared()) {
        // The producers have all gone: let go, so a later starter can make the area anew.
        std::lock_guard lock(mutex_);
        area_.reset();
        records_.reset();
        kept_.Clear();
        snapshot_.reset();
        noAreaWhy_ = base::LostAreaMessage();
        changed_.notify_all();
        return true;
    }
    if (!area) {
        std::string why;
        std::shared_ptr<base::RecordSource> opened = open_(&why);
        // A failed open is no news. Readers already told of no area are not told again, but the
        // reason shown to later readers is updated.
        if (!opened) {
            std::lock_guard lock(mutex_);
            noAreaWhy_ = why;
            return false;
        }
        auto records = std::make_shared<const std::vector<codec::Record>>(opened->ReadAll());
        codec::JsonWriter writable;
        writable.Array();
        // The writable indices are worked out once per opened area, as a JSON array that snapshots
        // insert raw.
        for (const auto& record : *records)
            if (Writable(record.name)) writable.Number(record.index);
        writable.End();
        std::lock_guard lock(mutex_);
        area_ = std::move(opened);
        records_ = std::move(records);
        writableList_ = std::make_shared<const std::string>(writable.Take());
        // A new epoch with seq 0 makes every reader's cursor stale, so each one gets a snapshot.
        ++epoch_;
        seq_ = 0;
        kept_.Clear();
        snapshot_.reset();
        changed_.notify_all();
        return true;
    }
    // This read happens outside the lock. seq_ and records_ change only in PassOnce, and two calls
    // never overlap, so the previous records and seq_ + 1 stay valid.
    auto records = std::make_shared<const std::vector<codec::Record>>(area->ReadAll());
    std::shared_ptr<const std::vector<codec::Record>> previous;
    {
        std::lock_guard lock(mutex_);
        previous = records_;
    }
    // [index, value] of each changed record.
    codec::JsonWriter changes;
    changes.Object().Key("seq").Number(static_cast<long long>(seq_ + 1)).Key("values").Array();
    bool changed = false;
    // Records past the old count are all sent: with 3 records before and 5 now, indices 3 and 4
    // always appear.
    const std::size_t common = std::min(records->size(), previous ? previous->size() : 0);
    for (std::size_t i = 0; i < records->size(); ++i) {
        if (i < common && SameValue((*records)[i], (*previous)[i])) continue;
        changes.Array().Number(static_cast<long long>(i)).Value((*records)[i]).End();
        changed = true;
    }
    // When nothing changed, nothing is kept and seq_ stays the same.
    if (!changed) return false;
    std::lock_guard lock(mutex_);
    records_ = std::move(records);
    ++seq_;
    kept_.Add(seq_, Event("change", changes.End().End().Text()));
    changed_.notify_all();
    return true;
}

std::string AreaFeed::SnapshotEvent(uint64_t epoch, uint64_t& seq) {
    std::shared_ptr<const std::vector<codec::Record>> records;
    std::shared_ptr<const std::string> writable;
    {
        std::lock_guard lock(mutex_);
        // seq tells the caller which change the snapshot stands at.
        seq = seq_;
        // The cached snapshot is served while neither the epoch nor seq has moved.
        if (snapshot_ && snapshotEpoch_ == epoch && snapshotSeq_ == seq_) return *snapshot_;
        records = records_;
        writable = writableList_;
    }
    // Returns empty when there is no area.
    if (!records) return {};
    // Formatted outside the lock: the passes go on meanwhile.
    codec::JsonWriter data;
    data.Object().Key("seq").Number(static_cast<long long>(seq)).Key("writable").Raw(*writable).Key("records").Array();
    // [index, name, type, size, value] of each record: what the page shows.
    for (const codec::Record& record : *records) data.RecordRow(record);
    auto event = std::make_shared<const std::string>(Event("snapshot", data.End().End().Text()));
    std::lock_guard lock(mutex_);
    // The snapshot is cached only if no pass happened meanwhile; otherwise it would be cached
    // under a seq it does not show.
    if (epoch_ == epoch && seq_ == seq) {
        snapshot_ = event;
        snapshotEpoch_ = epoch;
        snapshotSeq_ = seq;
    }
    return *event;
}

std::string AreaFeed::Next(Cursor& cursor, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    const auto news = [&] {
        if (stopping_) return true;
        // While there is no area, the only news is the first notice to this reader.
        if (!area_) return !cursor.toldNoArea;
        return cursor.epoch != epoch_ || seq_ != cursor.seq;
    };
    // Returns empty on timeout or on stop.
    if (!changed_.wait_for(lock, wait, news) || stopping_) return {};
    if (!area_) {
        cursor.toldNoArea = true;
        cursor.epoch = 0;
        return Event("noarea", codec::JsonWriter().Object().Key("error").String("no area: " + noAreaWhy_).End().Text());
    }
    cursor.toldNoArea = false;
    // A new area, or behind by more than is kept: start again from a snapshot.
    std::optional<std::string> events;
    if (cursor.epoch == epoch_) events = kept_.Since(cursor.seq, seq_);
    if (events) {
        cursor.seq = seq_;
        return *events;
    }
    // The snapshot is built with the lock released. If another area opened meanwhile, the result
    // is dropped and empty is returned, so the caller waits again.
    const uint64_t epoch = epoch_;
    uint64_t seq = 0;
    lock.unlock();
    std::string event = SnapshotEvent(epoch, seq);
    lock.lock();
    if (event.empty() || epoch_ != epoch) return {};
    cursor.epoch = epoch;
    cursor.seq = seq;
    return event;
}

}  // namespace tolsa::serve
