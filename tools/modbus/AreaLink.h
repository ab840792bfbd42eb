#pragma once
// The server's hold on the area: the record source, and the register bank
// built from the map against it. When every other process has left the area
// the source is let go (requests get exception 4), and a new area is opened
// and the map checked against it again.

#include <memory>
#include <string>

#include "RecordSource.h"
#include "Requests.h"

namespace tolsa::modbus {

// Resolves the map's names in a source.
FindVariable FindIn(const base::RecordSource& source);

class AreaLink {
public:
    // `map` has passed CheckMap against `source`; `open` opens a new one.
    AreaLink(RegisterMap map, std::string file, std::unique_ptr<base::RecordSource> source, base::SourceOpener open);
    Served Serve(int unit);
    // Called often: lets a lost area go, and tries to open one about once a second.
    void Tick();

private:
    RegisterMap map_;
    std::string file_;
    std::unique_ptr<base::RecordSource> source_;
    base::SourceOpener open_;
    std::unique_ptr<RegisterBank> bank_;
    int ticks_ = 0;
    bool reported_ = false;  // the map's errors against the new area were printed
};

}  // namespace tolsa::modbus
