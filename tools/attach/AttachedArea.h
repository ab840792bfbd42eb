#pragma once
// A view of the area that other processes created, attached by name without
// start-up: it never creates an area, never writes a name, type or size, and
// never opens the log for writing. While attached it is an observer: the
// area is never reset under it, but it does not keep the area alive for other
// observers (src/platform/Attach.h).
//
// Names are found through an index of its own, built with the library's own
// name-index code over the attached records in record order, so a name
// declared twice resolves as it does in a process that filled the area.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "RecordSource.h"

namespace tolsa::attach {

inline constexpr const char* kAreaName = TOLSA_AREA_NAME;

class AttachedArea : public base::RecordSource {
public:
    // Attaches to "tolsavariables". Null when it cannot; *why (when given)
    // then holds the message, for a missing area (also one that every
    // producer has left, though observers may still map it):
    //   no process has the variables mapped (no shared area "tolsavariables")
    static std::unique_ptr<AttachedArea> Open(std::string* why);
    ~AttachedArea() override;
    AttachedArea(const AttachedArea&) = delete;
    AttachedArea& operator=(const AttachedArea&) = delete;

    // The records the view holds, trailing records with an empty name not
    // counted; taken once, when attaching.
    int32_t Count() const override { return count_; }
    // The size of the mapped view (on Windows rounded up to a page).
    std::size_t Bytes() const;
    // A copy of one record, taken in one go; index < Count().
    codec::Record Read(int32_t index) const override;
    // The index of the record a lookup by this full name finds; -1 when none.
    int32_t Find(std::string_view fullName) const override;
    // Writes the value bytes only (64 of them, strings NUL-terminated), by the
    // library's copy rules for the record's letter and size (as TolsaWriteVar
    // does), through the library's own copy code. index < Count().
    bool Write(int32_t index, const unsigned char* bytes) override;
    // False once no producer holds the area (observers do not count), or the
    // object was removed: the caller should drop this view, so that a
    // later starter can reset the area, and Open() again later.
    bool Shared() const override;
    base::RawRecords Raw() const override;

private:
    struct State;
    explicit AttachedArea(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    int32_t count_ = 0;
};

// Opens the attach as a record source.
std::unique_ptr<base::RecordSource> OpenAttached(std::string* why);

}  // namespace tolsa::attach
