#include "AreaLink.h"

#include <cstdio>

namespace tolsa::modbus {

FindVariable FindIn(const attach::AttachedArea& area) {
    return [&area](std::string_view name) -> std::optional<VariableInfo> {
        const int32_t index = area.Find(name);
        if (index < 0) return std::nullopt;
        return VariableInfo{index, area.Read(index).type};
    };
}

AreaLink::AreaLink(RegisterMap map, std::string file, std::unique_ptr<attach::AttachedArea> area)
    : map_(std::move(map)), file_(std::move(file)), area_(std::move(area)), bank_(std::make_unique<RegisterBank>(map_)) {}

Served AreaLink::Serve(int unit) {
    Served served;
    served.bank = bank_.get();
    served.variables = this;
    served.unit = unit;
    return served;
}

void AreaLink::Tick() {
    if (++ticks_ % 10 != 0) return;  // about once a second
    if (area_ != nullptr) {
        if (area_->Shared()) return;
        std::fprintf(stderr, "tolsa-modbus: %s; answering exception 4 until an area is there again\n",
                     attach::LostAreaMessage().c_str());
        bank_.reset();
        area_.reset();
        reported_ = false;
        return;
    }
    auto area = attach::AttachedArea::Open(nullptr);
    if (area == nullptr) return;
    RegisterMap map = map_;
    std::vector<std::string> errors;
    CheckMap(map, file_, FindIn(*area), errors);
    if (!errors.empty()) {
        if (!reported_)
            for (const auto& error : errors) std::fprintf(stderr, "%s\n", error.c_str());
        reported_ = true;
        return;  // dropped again: the next try sees whether the area changed
    }
    std::fprintf(stderr, "tolsa-modbus: attached to the area again\n");
    map_ = std::move(map);
    area_ = std::move(area);
    bank_ = std::make_unique<RegisterBank>(map_);
}

}  // namespace tolsa::modbus
