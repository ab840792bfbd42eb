#pragma once
// Where a front end reads and writes the variables: the passive attach
// (tools/attach: another process made the area; nothing is started) or the
// library loaded into this process (tools/loaded: its start-up made or
// joined the area). The web view, the bridge and the tool run over either.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Record.h"

namespace tolsa::base {

// The records where they lie, for passes that compare value bytes in place.
struct RawRecords {
    const unsigned char* base = nullptr;
    int32_t itemSize = 0;
    int32_t valueOffset = 0;
};

class RecordSource {
public:
    virtual ~RecordSource() = default;
    // The named records; fixed while the source is open.
    virtual int32_t Count() const = 0;
    // A copy of one record, taken in one go; index < Count().
    virtual codec::Record Read(int32_t index) const = 0;
    // The index a lookup of this full name finds (the later of two records
    // declared with one name, as in every client of the library); -1: none.
    virtual int32_t Find(std::string_view fullName) const = 0;
    // Writes the value bytes only (64 of them, strings NUL-terminated) by the
    // library's copy rules for the record's letter and size. False when the
    // write was refused.
    virtual bool Write(int32_t index, const unsigned char* bytes) = 0;
    // False once no other process holds the area: the caller should let go
    // of the source, so that a later starter can reset the area.
    virtual bool Shared() const = 0;
    virtual RawRecords Raw() const = 0;

    // Copies of every record, in index order.
    std::vector<codec::Record> ReadAll() const;
};

// The message of a missing area and of one every other process has left,
// without the "PROGRAM: " before them:
//   no process has the variables mapped (no shared area "tolsavariables")
std::string NoAreaMessage();
std::string LostAreaMessage();

// Opens a source; null, with *why (when given) set, when there is no area.
using SourceOpener = std::function<std::unique_ptr<RecordSource>(std::string* why)>;

// The records whose names match one of `patterns`; all of them when
// `patterns` is empty and `emptyMeansAll`.
std::vector<codec::Record> Matching(const RecordSource& source, const std::vector<std::string>& patterns,
                                    bool emptyMeansAll = true);

}  // namespace tolsa::base
