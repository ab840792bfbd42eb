#pragma once
// The bridge's one loop, for every mode: serve the connection, hand what
// arrived to the mode, and on every interval publish the values whose bytes
// changed since the last pass; the birth when the mode asks and there is an
// area, the death on a clean stop. The area is watched, never held: while no
// producer holds one the bridge stays connected and waits for it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BridgeOptions.h"
#include "Console.h"
#include "Mode.h"
#include "MqttLink.h"
#include "RecordSource.h"
#include "Shadow.h"

namespace tolsa::bridge {

// The records whose names match `patterns` (all when there are none), as a
// shadow: all 64 bytes of a string's field, `size` of any other letter.
Shadow Watched(const base::RecordSource& area, const std::vector<std::string>& patterns);

class Driver : private Session {
public:
    Driver(const BridgeSettings& settings, Mode& mode);
    // What keeps the connection from being set up, with the exit status it
    // calls for; empty when nothing does.
    std::string Setup(int& status);
    // Runs until a stop is requested (base/Signals.h), then publishes the
    // mode's death and disconnects: kExitOk. Opens the area with `open`
    // when there is one, and lets it go when the last producer leaves.
    int Run(const base::SourceOpener& open);

private:
    // Session
    bool HasArea() const override { return area_ != nullptr; }
    const base::RecordSource& Area() const override { return *area_; }
    bool Write(int32_t index, const unsigned char* bytes, bool remote) override;
    void Publish(const Message& message) override { link_.Publish(message); }
    void Refused(const std::string& line, bool reported) override;
    void Log(const std::string& line) override;
    bool Born() const override { return born_; }
    void Birth() override;
    void Restart() override;

    void PublishChanges();
    // Opens the area when there is none, drops it when no producer holds it.
    void CheckArea(const base::SourceOpener& open);
    void SayNoArea();
    void HandleIncoming();
    void ShowStatus();
    std::vector<codec::Record> RecordsAt(const std::vector<int32_t>& positions) const;

    const BridgeSettings& settings_;
    Mode& mode_;
    MqttLink link_;
    std::unique_ptr<base::RecordSource> source_;
    base::RecordSource* area_ = nullptr;  // source_, while it is held
    bool toldNoArea_ = false;  // "waiting for an area" is said once per wait
    Shadow shadow_;
    base::StatusLine status_;
    std::vector<int32_t> changed_;
    bool born_ = false;  // the birth of this connection went out
    uint64_t published_ = 0, applied_ = 0, refused_ = 0;  // for the status line
};

}  // namespace tolsa::bridge
