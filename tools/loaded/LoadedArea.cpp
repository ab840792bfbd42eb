#include "LoadedArea.h"

#include <cstddef>

#include "tolsa.h"

namespace tolsa::loaded {

std::string NoAreaMessage() {
    return std::string("the library published no area in this process: check ") + TOLSA_DIRECTORY +
           TOLSA_IORSH_FILE + ", " + TOLSA_DIRECTORY + TOLSA_MEMSH_FILE + " and " + TOLSA_DIRECTORY + TOLSA_LOG_FILE;
}

std::unique_ptr<LoadedArea> LoadedArea::Open(std::string* why) {
    auto* base = reinterpret_cast<unsigned char*>(TolsaGetPointer());
    if (base == nullptr) {
        if (why != nullptr) *why = NoAreaMessage();
        return nullptr;
    }
    return std::unique_ptr<LoadedArea>(new LoadedArea(base, TolsaGetNumberOfItems(), TolsaGetItemSize()));
}

// The names are read once: they are fixed after start-up.
LoadedArea::LoadedArea(unsigned char* base, int32_t count, int32_t itemSize)
    : base_(base), count_(count), itemSize_(itemSize) {
    for (int32_t i = 0; i < count_; ++i) names_.insert(Read(i).name);
}

codec::Record LoadedArea::Read(int32_t index) const {
    if (index < 0 || index >= count_) return {};
    return codec::RecordAt(base_ + static_cast<std::ptrdiff_t>(index) * itemSize_, index);
}

int32_t LoadedArea::Find(std::string_view fullName) const {
    // Asked of the library only for names it has, so that a stray name
    // leaves no miss line in the log; the library's answer, so that a name
    // declared twice finds the record every other client finds.
    const std::string name(fullName);
    if (names_.count(name) == 0) return -1;
    return TolsaGetIdentVarName(name.c_str());
}

bool LoadedArea::Write(int32_t index, const unsigned char* bytes) { return TolsaWriteVar(index, bytes) == 0; }

base::RawRecords LoadedArea::Raw() const {
    return {base_, itemSize_, static_cast<int32_t>(offsetof(TolsaVariableRecord, value))};
}

}  // namespace tolsa::loaded
