/*
 * Connects a Modbus register map to an area source and lets go of the area, then takes it back
 * again, as it disappears and returns. Serve hands out the current bank and source, which are null
 * while no area is held. Tick must be called regularly: every tenth call either drops an area that
 * is no longer shared, or tries to open one again and checks a copy of the map against it.
 */
#include "AreaLink.h"

#include <cstdio>

#include "Console.h"

namespace tolsa::modbus {

// The returned function holds a reference to source, so source must outlive it.
FindVariable FindIn(const base::RecordSource& source) {
    return [&source](std::string_view name) -> std::optional<VariableInfo> {
        const int32_t index = source.Find(name);
        if (index < 0) return std::nullopt;
        return VariableInfo{index, source.Read(index).type};
    };
}

AreaLink::AreaLink(RegisterMap map, std::string file, std::unique_ptr<base::RecordSource> source, base::SourceOpener open)
    : map_(std::move(map)),
      file_(std::move(file)),
      source_(std::move(source)),
      open_(std::move(open)),
      bank_(std::make_unique<RegisterBank>(map_)) {}

Served AreaLink::Serve(int unit) {
    Served served;
    served.bank = bank_.get();
    served.variables = source_.get();
    served.unit = unit;
    return served;
}

void AreaLink::Tick() {
    if (++ticks_ % 10 != 0) return;  // about once a second
    if (source_ != nullptr) {
        // A lost area drops both the bank and the source, and clearing reported_ lets the map
        // errors of the next area be printed once.
        if (source_->Shared()) return;
        base::Complain(base::LostAreaMessage() + "; answering exception 4 until an area is there again");
        bank_.reset();
        source_.reset();
        reported_ = false;
        return;
    }
    auto source = open_(nullptr);
    if (source == nullptr) return;
    // The check runs on a copy, so a failed check leaves map_ as it was.
    RegisterMap map = map_;
    std::vector<std::string> errors;
    CheckMap(map, file_, FindIn(*source), errors);
    if (!errors.empty()) {
        if (!reported_)
            for (const auto& error : errors) std::fprintf(stderr, "%s\n", error.c_str());
        reported_ = true;
        return;  // let go again: the next try sees whether the area changed
    }
    base::Complain("the area is there again");
    map_ = std::move(map);
    source_ = std::move(source);
    // CheckMap takes the map by non-const reference, so the new bank is built from the checked
    // copy just moved into map_.
    bank_ = std::make_unique<RegisterBank>(map_);
}

}  // namespace tolsa::modbus
