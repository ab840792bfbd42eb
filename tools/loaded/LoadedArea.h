#pragma once
// The area through the library loaded into this process: its start-up made
// or joined the area, so this process holds it while it runs. Records are
// read through the exported base pointer, names found and values written
// through the exports, as every client of the library does.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "RecordSource.h"

namespace tolsa::loaded {

class LoadedArea : public base::RecordSource {
public:
    // Null when the library published no area, with *why (when given) set.
    static std::unique_ptr<LoadedArea> Open(std::string* why);

    int32_t Count() const override { return count_; }
    codec::Record Read(int32_t index) const override;
    int32_t Find(std::string_view fullName) const override;
    bool Write(int32_t index, const unsigned char* bytes) override;
    // This process holds the area itself: it cannot be lost under it.
    bool Shared() const override { return true; }
    base::RawRecords Raw() const override;

private:
    LoadedArea(unsigned char* base, int32_t count, int32_t itemSize);
    unsigned char* base_;
    int32_t count_;
    int32_t itemSize_;
    std::unordered_set<std::string> names_;
};

// The message when the library published no area.
std::string NoAreaMessage();

}  // namespace tolsa::loaded
