/*
 * Attaches to an area that another process created, builds a private name index over its named
 * records, and serves reads, lookups and writes by record index. Open fills a State with the view,
 * counts the named records once, then inserts each record into the index in record order. Read and
 * Write are bounded by that count, and Find turns the pointer the index returns back into an
 * index. The State's destructor releases the index before it detaches the view.
 */
#include "AttachedArea.h"

#include <cstddef>
#include <cstring>

#include "index/HashName.h"
#include "index/NameIndex.h"
#include "platform/Attach.h"
#include "store/ValueCopy.h"
#include "store/VariableRecord.h"

namespace tolsa::attach {

// Owns both the view and the index. The index's entries are pointers into the view, so the
// destructor releases the index first.
struct AttachedArea::State {
    platform::AttachedView view;
    NameIndex* index = nullptr;
    ~State() {
        if (index != nullptr) ReleaseNameIndex(index);
        platform::DetachArea(view);
    }
    VariableRecord* Records() const { return static_cast<VariableRecord*>(view.area.base); }
};

namespace {

// Records the view holds, less the trailing ones no start-up named.
int32_t CountNamed(const VariableRecord* records, uint64_t bytes) {
    // Integer division drops any partial record at the end. The loop then trims only trailing
    // empty names, so an empty name between named records still counts. For example, ten records'
    // worth of bytes with the last three names empty gives 7.
    uint64_t count = bytes / static_cast<uint64_t>(kItemSize);
    while (count > 0 && records[count - 1].name[0] == '\0') --count;
    return static_cast<int32_t>(count);  // an area is at most 4 GiB: 13 million records
}

}  // namespace

AttachedArea::AttachedArea(std::unique_ptr<State> state) : state_(std::move(state)) {}
AttachedArea::~AttachedArea() = default;

std::unique_ptr<AttachedArea> AttachedArea::Open(std::string* why) {
    auto state = std::make_unique<State>();
    state->view = platform::AttachExistingArea(kAreaName);
    // Returning null drops the state, whose destructor skips the still-null index and passes the
    // view to DetachArea.
    if (state->view.area.base == nullptr) {
        if (why != nullptr)
            *why = state->view.problem == nullptr
                       ? base::NoAreaMessage()
                       : std::string("cannot attach to the shared area \"") + kAreaName + "\": " + state->view.problem;
        return nullptr;
    }
    const int32_t count = CountNamed(state->Records(), state->view.area.size);
    // As start-up builds it: the same size, hash, equality and order of insertion.
    state->index = CreateNameIndex(16, HashStoredName, NamesEqual);
    // Returning here also drops the state, detaching the view.
    if (state->index == nullptr) {
        if (why != nullptr) *why = "out of memory for the name index";
        return nullptr;
    }
    // The order of insertion decides which of two records with one name a lookup finds.
    for (int32_t i = 0; i < count; ++i) {
        VariableRecord* record = state->Records() + i;
        InsertIntoNameIndex(state->index, record, record);
    }
    std::unique_ptr<AttachedArea> area(new AttachedArea(std::move(state)));
    // Set once here and never changed, so Read and Write keep the bounds taken at attach time.
    area->count_ = count;
    return area;
}

std::size_t AttachedArea::Bytes() const { return static_cast<std::size_t>(state_->view.area.size); }

codec::Record AttachedArea::Read(int32_t index) const {
    // An index out of range gives a default-constructed record.
    if (index < 0 || index >= count_) return {};
    return codec::RecordAt(state_->Records() + index, index);
}

int32_t AttachedArea::Find(std::string_view fullName) const {
    // The key is passed as a C string, so a name with an embedded NUL would be cut at it. It is
    // refused instead.
    if (fullName.find('\0') != std::string_view::npos) return -1;
    const std::string key(fullName);
    const void* found = SearchNameIndex(state_->index, key.c_str());
    if (found == nullptr) return -1;
    // Each record was inserted as its own value, so subtracting the base of the records gives its
    // index.
    return static_cast<int32_t>(static_cast<const VariableRecord*>(found) - state_->Records());
}

bool AttachedArea::Write(int32_t index, const unsigned char* bytes) {
    if (index < 0 || index >= count_) return false;
    // Only the index is checked here; `bytes` goes to the copy code as it is.
    WriteCopyByIndex(state_->Records()[index], bytes);
    return true;
}

base::RawRecords AttachedArea::Raw() const {
    // The base, the stride of one record and the offset of its value field let callers step
    // through the values in place.
    return {static_cast<const unsigned char*>(state_->view.area.base), static_cast<int32_t>(sizeof(VariableRecord)),
            static_cast<int32_t>(offsetof(VariableRecord, value))};
}

std::unique_ptr<base::RecordSource> OpenAttached(std::string* why) { return AttachedArea::Open(why); }

// The platform's own check of whether producers still hold the area.
bool AttachedArea::Shared() const { return platform::ProducersHoldArea(state_->view, kAreaName); }

}  // namespace tolsa::attach
