/*
 * Builds a store from the two definition files. Each file is read once to count its declarations,
 * and the total sizes the shared area. Both are then read again to fill consecutive records, iorsh
 * first with the IORSH_ prefix. Each record goes into a fresh name index and is logged.
 * LoadVariableDefinitions serialises attempts and publishes the first success.
 * StoreForUnpublishedCall retries only once RetryStartupOnEveryCall has set its flag.
 */
#include "store/Startup.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "index/HashName.h"
#include "index/NameIndex.h"
#include "store/DefinitionReader.h"

namespace tolsa {

namespace {

// The largest byte count the area's 32-bit size parameter can carry.
constexpr uint64_t kMaxAreaBytes = 0xFFFFFFFFu;

// "%s%s" into a cleared 1024-byte buffer, as every path is formed.
struct Path {
    char text[1024] = {};
    // A longer directory and file name is cut to 1023 characters and stays terminated.
    Path(const char* directory, const char* file) { std::snprintf(text, sizeof text, "%s%s", directory, file); }
};

struct FileCloser {
    std::FILE* file;
    ~FileCloser() {
        if (file != nullptr) std::fclose(file);
    }
};

struct IndexReleaser {
    void operator()(NameIndex* index) const { ReleaseNameIndex(index); }
};

// Opens a definition file, or logs that it could not.
std::FILE* OpenDefinitions(const char* directory, const char* file, std::string_view kind, Log& log) {
    const Path path(directory, file);
    std::FILE* opened = platform::OpenDefinitionFile(path.text);
    if (opened == nullptr) log.Line({"failed to open ", kind, " file at ", path.text, "\n"});
    return opened;
}

// Reads to the end, so the reader must be rewound before it is filled from.
uint64_t CountDeclarations(DefinitionReader& reader) {
    Declaration declaration;
    uint64_t count = 0;
    while (reader.Next(declaration)) ++count;
    return count;
}

// Narrowed as the log prints counts: the low 32 bits, signed.
int32_t Low32(uint64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Fills records in order up to capacity, which is area.size / kItemSize. Declarations past that
// are only counted. One Filler serves both readers, so the memsh records follow the iorsh ones.
class Filler {
public:
    Filler(const platform::MappedArea& area, NameIndex* index, Log& log)
        : base_(static_cast<VariableRecord*>(area.base)), capacity_(area.size / kItemSize), index_(index), log_(log) {}

    void FillFrom(DefinitionReader& reader, std::string_view prefix) {
        Declaration declaration;
        while (reader.Next(declaration)) {
            if (filled_ >= capacity_) {
                ++leftOut_;
                continue;
            }
            Fill(base_[filled_], prefix, declaration);
            ++filled_;
        }
    }

    int32_t Filled() const { return static_cast<int32_t>(filled_); }
    uint64_t LeftOut() const { return leftOut_; }

private:
    void Fill(VariableRecord& record, std::string_view prefix, const Declaration& declaration) {
        record.type = declaration.letter;
        record.size = TypeCodeSize(declaration.letter);
        const std::size_t nameLength = declaration.KeptLength();
        // The prefix goes in without a terminator, and the name follows with its own (nameLength +
        // 1 bytes).
        std::memcpy(record.name, prefix.data(), prefix.size());
        std::memcpy(record.name + prefix.size(), declaration.name, nameLength + 1);
        InsertIntoNameIndex(index_, &record, &record);

        // The record's index is filled_, taken before FillFrom increments it.
        const Decimal number(static_cast<int32_t>(filled_));
        const char letter = declaration.letter;
        log_.Line({number, " ", std::string_view(record.name, prefix.size() + nameLength), " ",
                   std::string_view(&letter, 1), " ", Decimal(record.size), "\n"});
        if (declaration.IsCut()) log_.Line({"name of variable ", number, " cut to ", Decimal(static_cast<int32_t>(kMaxDeclaredNameLength)), " characters\n"});
    }

    VariableRecord* base_;
    uint64_t capacity_;
    NameIndex* index_;
    Log& log_;
    uint64_t filled_ = 0;
    uint64_t leftOut_ = 0;
};

}  // namespace

bool RunStartup(const StartupEnvironment& environment, Log& log, Store& store) {
    // Released again unless the attempt ends in something to publish.
    std::unique_ptr<NameIndex, IndexReleaser> index(
        CreateNameIndex(16, HashStoredName, NamesEqual, *environment.allocator));

    // Reopened before the index is checked, so even an attempt that fails at once writes the
    // version line.
    log.Reopen(Path(environment.directory, TOLSA_LOG_FILE).text);
    log.Line({"tolsa v", kVersion, "\n"});
    if (index == nullptr) return false;

    const FileCloser iorsh{OpenDefinitions(environment.directory, TOLSA_IORSH_FILE, "iorsh", log)};
    if (iorsh.file == nullptr) return false;
    const FileCloser memsh{OpenDefinitions(environment.directory, TOLSA_MEMSH_FILE, "memsh", log)};
    if (memsh.file == nullptr) return false;

    DefinitionReader iorshReader(iorsh.file, platform::DefinitionFileEndByte());
    DefinitionReader memshReader(memsh.file, platform::DefinitionFileEndByte());
    // For example, 3 iorsh and 5 memsh declarations log 3 and then 8, and bytes becomes 8 *
    // kItemSize.
    uint64_t count = CountDeclarations(iorshReader);
    log.Line({Decimal(Low32(count)), " variables after iorsh\n"});
    count += CountDeclarations(memshReader);
    log.Line({Decimal(Low32(count)), " variables total\n"});
    const uint64_t bytes = count * kItemSize;
    log.Line({"will allocate ", Decimal(Low32(bytes)), " bytes (", Decimal(kItemSize), " per item)\n"});

    // An area whose size does not fit in 32 bits is not created at all rather
    // than created too small.
    platform::MappedArea area;
    // With no declarations, bytes is 0 and no area is asked for. Base then stays null and failure
    // is null, so only the address line is logged before returning false.
    if (bytes != 0 && bytes <= kMaxAreaBytes) area = environment.openArea(environment.areaName, static_cast<uint32_t>(bytes));
    log.Line({"shared memory is ", Address(area.base), "\n"});
    if (area.base == nullptr) {
        if (area.failure != nullptr) log.Line({area.failure, "\n"});
        return false;
    }

    // The counting pass left both readers at their end.
    iorshReader.Rewind();
    memshReader.Rewind();
    Filler filler(area, index.get(), log);
    filler.FillFrom(iorshReader, "IORSH_");
    filler.FillFrom(memshReader, "MEMSH_");
    // The platform can hand back an existing area of a different size than asked for, so fewer
    // records than counted may fit.
    if (filler.LeftOut() != 0)
        log.Line({Decimal(Low32(filler.LeftOut())), " declarations do not fit the shared area\n"});

    store.base = static_cast<VariableRecord*>(area.base);
    store.index = index.release();
    // The count is what was filled, not what was declared.
    store.count = filler.Filled();
    store.areaSize = area.size;
    return true;
}

namespace {
std::mutex& StartupMutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

int32_t LoadVariableDefinitions() {
    std::lock_guard lock(StartupMutex());
    // Checked under the mutex, so two threads racing here publish only once.
    if (publishedStore.load(std::memory_order_acquire) != nullptr) return 0;
    Store store;
    if (RunStartup(StartupEnvironment{}, ProcessLog(), store)) PublishStore(store);
    return 0;
}

namespace {
std::atomic<bool> retryOnEveryCall{false};
}

void RetryStartupOnEveryCall() { retryOnEveryCall.store(true, std::memory_order_relaxed); }

const Store* StoreForUnpublishedCall() {
    // Until the flag is set, a call made while nothing is published gets null without retrying.
    if (!retryOnEveryCall.load(std::memory_order_relaxed)) return nullptr;
    LoadVariableDefinitions();
    return publishedStore.load(std::memory_order_acquire);
}

// Start-up takes its own lock before the log's, and so do these.
void HoldStartupLocks() {
    StartupMutex().lock();
    ProcessLog().Lock();
}

// Released in reverse of the order HoldStartupLocks takes them.
void ReleaseStartupLocks() {
    ProcessLog().Unlock();
    StartupMutex().unlock();
}

}  // namespace tolsa
