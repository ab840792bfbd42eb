/*
 * Runs the bridge as one single-threaded loop. The loop services the MQTT link, opens or drops the
 * area as producers come and go, and on each interval compares the area's raw values with a Shadow
 * so that only changed values go to the Mode for publishing. Driver is also the Session the Mode
 * calls back while it handles incoming messages, so writes, refusals, births and restarts come
 * back through it. born_ records whether this connection's birth went out; it is cleared whenever
 * the link is not ready or a new birth is due, and changes are published only while it is set.
 */
#include "Driver.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "Exit.h"
#include "Glob.h"
#include "IsoTime.h"
#include "Signals.h"

namespace tolsa::bridge {

namespace {

using Clock = std::chrono::steady_clock;

// How often the driver asks whether a producer still holds the area, or
// whether one appeared.
constexpr auto kShareCheck = std::chrono::milliseconds(250);
// The time Stop gets to publish the death and disconnect, on a clean stop or a restart, before it
// gives up.
constexpr auto kStopLimit = std::chrono::milliseconds(2000);

}  // namespace

// Shadow positions follow the order Matching returns. A string ('$') is watched over its whole
// value field, so a change anywhere in that field counts.
Shadow Watched(const base::RecordSource& area, const std::vector<std::string>& patterns) {
    std::vector<int32_t> indices, sizes;
    for (const auto& record : base::Matching(area, patterns)) {
        indices.push_back(record.index);
        sizes.push_back(record.type == '$' ? codec::kValueBytes : codec::ValueBytes(record));
    }
    return Shadow(std::move(indices), std::move(sizes));
}

Driver::Driver(const BridgeSettings& settings, Mode& mode)
    : settings_(settings), mode_(mode), link_(settings, mode.Death(), mode.Subscriptions()), shadow_({}, {}) {
    // Before each connection attempt the link asks the mode for a fresh will through this
    // callback.
    link_.SetWillSource([this] { return mode_.NextWill(); });
}

std::string Driver::Setup(int& status) { return link_.Setup(status); }

bool Driver::Write(int32_t index, const unsigned char* bytes, bool remote) {
    if (!area_->Write(index, bytes)) return false;
    // A remote value is read back from the area and taken into the shadow, so the next pass sees
    // no change and does not publish it back. A local write stays out of the shadow and goes out
    // as a change.
    if (remote) shadow_.Take(index, area_->Read(index).value.data());
    ++applied_;
    return true;
}

void Driver::Refused(const std::string& line, bool reported) {
    ++refused_;
    if (reported) Log(line);
    else base::Complain(line);
}

void Driver::Log(const std::string& line) {
    if (settings_.verbose) base::Complain(line);
}

// Positions index the shadow's list, not the area; position 2 reads the record at
// shadow_.Indices()[2].
std::vector<codec::Record> Driver::RecordsAt(const std::vector<int32_t>& positions) const {
    std::vector<codec::Record> records;
    records.reserve(positions.size());
    for (const int32_t position : positions)
        records.push_back(area_->Read(shadow_.Indices()[static_cast<std::size_t>(position)]));
    return records;
}

void Driver::Birth() {
    if (area_ == nullptr) return;  // born when there is an area
    // The shadow takes the values first, so that what the birth carries is
    // not sent again as a change.
    changed_.clear();
    const base::RawRecords raw = area_->Raw();
    // The pass brings the shadow up to date, and its changes are discarded, so values carried by
    // the birth are not sent again as changes on the next pass.
    shadow_.Pass(raw.base, raw.itemSize, raw.valueOffset, changed_);
    std::vector<int32_t> all(shadow_.Indices().size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
    for (const auto& message : mode_.Birth(RecordsAt(all), base::NowMicroseconds())) link_.Publish(message);
    born_ = true;
}

void Driver::Restart() {
    link_.Restart(mode_.Death(), kStopLimit);
    born_ = false;
}

void Driver::PublishChanges() {
    changed_.clear();
    const base::RawRecords raw = area_->Raw();
    shadow_.Pass(raw.base, raw.itemSize, raw.valueOffset, changed_);
    if (changed_.empty()) return;
    for (const auto& message : mode_.Changes(RecordsAt(changed_), base::NowMicroseconds())) link_.Publish(message);
    // Counts records, not messages, for the status line.
    published_ += changed_.size();
}

void Driver::HandleIncoming() {
    for (const auto& message : link_.TakeIncoming()) mode_.Incoming(message, *this);
}

void Driver::ShowStatus() {
    status_.Show(std::string(link_.Ready() ? "connected" : "not connected") + (area_ ? ", " : ", no area, ") +
                     std::to_string(shadow_.Indices().size()) + " variables published, " + std::to_string(published_) +
                     " changes sent, " + std::to_string(applied_) + " values applied, " + std::to_string(refused_) +
                     " refused",
                 true);
}

void Driver::SayNoArea() {
    if (const auto message = mode_.NoArea()) link_.Publish(*message);
}

void Driver::CheckArea(const base::SourceOpener& open) {
    // While the area is held, the only work here is checking that a producer still shares it.
    if (area_ != nullptr) {
        if (area_->Shared()) return;
        status_.End();
        base::Complain(base::LostAreaMessage() + "; waiting for a producer");
        area_ = nullptr;
        source_.reset();
        shadow_ = Shadow({}, {});
        // born_ is read before it is cleared, because it decides whether a born session must be
        // ended.
        const bool born = born_;
        born_ = false;
        // Nothing can be published without a ready connection; a new birth will come with the next
        // connect.
        if (!link_.Ready()) return;
        if (mode_.NoArea()) SayNoArea();
        else if (born) Restart();  // the session's values are gone: its death, then unborn
        return;
    }
    std::string why;
    source_ = open(&why);
    if (source_ == nullptr) {
        // exchange returns the old flag, so the complaint appears once per wait and not every 250
        // ms.
        if (!std::exchange(toldNoArea_, true)) {
            status_.End();
            base::Complain(why + "; waiting for a producer");
        }
        return;
    }
    toldNoArea_ = false;
    area_ = source_.get();
    status_.End();
    base::Complain("a producer holds the area: " + std::to_string(area_->Count()) + " variables");
    // The mode sees the new area before the shadow is rebuilt for it, since indices from a
    // previous area do not apply.
    mode_.Open(*area_);
    shadow_ = Watched(*area_, settings_.publish);
    // The retained messages again (a mirror's values), then the birth.
    link_.Resubscribe();
}

int Driver::Run(const base::SourceOpener& open) {
    // Checked once before the loop, so an area present at start is used on the first pass.
    CheckArea(open);
    const auto interval = std::chrono::milliseconds(settings_.intervalMs);
    auto nextPass = Clock::now();
    auto nextStatus = Clock::now();
    auto nextShareCheck = Clock::now() + kShareCheck;
    while (!base::StopRequested()) {
        if (Clock::now() >= nextStatus) {
            nextStatus += std::chrono::seconds(1);
            ShowStatus();
        }
        if (Clock::now() >= nextShareCheck) {
            nextShareCheck = Clock::now() + kShareCheck;
            CheckArea(open);
        }
        // The wait runs until the next pass, clamped between 1 ms and one interval. With a 100 ms
        // interval and a pass due in 40.3 ms, the wait is 41 ms; an overdue pass gives 1 ms.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextPass - Clock::now());
        link_.Service(std::clamp(wait, std::chrono::milliseconds(1), interval));
        if (!link_.Ready()) born_ = false;
        if (link_.TakeBirthDue()) {
            born_ = false;
            if (area_ == nullptr) SayNoArea();
            else switch (mode_.Connected()) {
                case Mode::Start::kBirthFirst:
                    Birth();
                    break;
                case Mode::Start::kBirthAfterRetained:
                    // A mirror's retained values go in first, so the birth does not undo them.
                    HandleIncoming();
                    Birth();
                    break;
                case Mode::Start::kWait:
                    break;
            }
        }
        // Only on a ready connection: what a refusal publishes would be lost
        // while the subscriptions are still being acknowledged.
        if (link_.Ready()) HandleIncoming();
        if (Clock::now() >= nextPass) {
            nextPass += interval;
            // If a pass is due 350 ms late with a 100 ms interval, the next pass is set to now
            // plus 100 ms rather than three passes in a row.
            if (nextPass < Clock::now()) nextPass = Clock::now() + interval;  // fell behind: no burst of passes
            if (born_ && link_.Ready()) PublishChanges();
        }
    }
    status_.End();
    // The mode's death is the last message of a clean stop.
    link_.Stop(mode_.Death(), kStopLimit);
    return base::kExitOk;
}

}  // namespace tolsa::bridge
