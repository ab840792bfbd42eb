#pragma once
// The server's hold on the area: the attached view, and the register bank
// built from the map against it. When every other process has left the area
// the view is dropped (requests get exception 4), and a new area is attached
// and the map checked against it again.

#include <memory>
#include <string>

#include "AttachedArea.h"
#include "Requests.h"

namespace tolsa::modbus {

// Resolves the map's names in an attached area.
FindVariable FindIn(const attach::AttachedArea& area);

class AreaLink : public Variables {
public:
    // `map` has passed CheckMap against `area`.
    AreaLink(RegisterMap map, std::string file, std::unique_ptr<attach::AttachedArea> area);
    Served Serve(int unit);
    // Called often: drops a lost area, and tries to attach about once a second.
    void Tick();

    codec::Record Read(int32_t index) const override { return area_->Read(index); }
    void Write(int32_t index, const unsigned char* bytes) override { area_->Write(index, bytes); }

private:
    RegisterMap map_;
    std::string file_;
    std::unique_ptr<attach::AttachedArea> area_;
    std::unique_ptr<RegisterBank> bank_;
    int ticks_ = 0;
    bool reported_ = false;  // the map's errors against the new area were printed
};

}  // namespace tolsa::modbus
