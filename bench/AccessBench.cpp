// Reads and writes through the real exports, against their floor and the
// lookups users would pick instead, on the area that start-up built from
// /kestor at load (the bench script writes the definition files first).
// Every access follows one precomputed random sequence, so that no loop
// walks the records in order and the caches see what a real caller gives them.

#include <boost/interprocess/managed_shared_memory.hpp>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "Floors.h"
#include "StringShapes.h"
#include "harness/Harness.h"
#include "tolsa.h"

#if TOLSA_BENCH_ABSL
#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>
#endif

namespace {

namespace bip = boost::interprocess;
namespace hb = tolsa::bench;

// A power of two, so that the mask on the next line can wrap an iteration count past the end back
// to the start: with 131072 entries, iteration 131073 uses element 1. Blocks may run for more
// iterations than the sequence holds.
constexpr std::size_t kSequenceLength = 1u << 17;  // longer than either area
constexpr std::size_t kSequenceMask = kSequenceLength - 1;

// What a caller reads into and writes from: a string source for '$', whose
// first bytes serve as the raw value of the other letters.
struct Buffers {
    // Each buffer sits on its own 64-byte line, and each is 64 bytes, so a fixed 64-byte string
    // copy fits exactly. The bytes of the source after its text are zero.
    alignas(64) unsigned char destination[64] = {};
    alignas(64) char source[64] = "benchmark value";
};

// Filled once by PrepareArea and then only read by every block. The name pointers below point into
// `names`, so `names` must not be resized or reassigned after preparation.
struct Area {
    // The area start-up built, as the library reports it; records are addressed as base[0] to
    // base[count - 1].
    TolsaVariableRecord* base = nullptr;
    int32_t count = 0;
    std::vector<std::string> names;  // full names, from the records
    // Random sequences of indices: any letter, and one per letter.
    std::vector<int32_t> any, byLetter[3];
    // anyName runs parallel to any, and nameByLetter[s] to byLetter[s]. iorshDeclared holds names
    // of IORSH_ records with those six characters skipped, so "IORSH_D0" appears as "D0".
    std::vector<const char*> anyName, nameByLetter[3], iorshDeclared;
};

// Maps L to 0, D to 1 and $ to 2. Any other type gets -1, so such records appear only in the
// any-letter sequences.
int LetterSlot(char letter) { return letter == 'L' ? 0 : letter == 'D' ? 1 : letter == '$' ? 2 : -1; }

// One function-local static, shared by preparation, the blocks, the peer maps and the Boost
// segment.
Area& TheArea() {
    static Area area;
    return area;
}

// Returns false, and main exits with 2, when the area is empty, lacks any one of the three
// letters, or has no IORSH_ record. On false the Area may be partly filled.
bool PrepareArea() {
    Area& area = TheArea();
    area.base = TolsaGetPointer();
    area.count = TolsaGetNumberOfItems();
    if (area.base == nullptr || area.count <= 0) return false;
    std::vector<int32_t> ofLetter[3], iorsh;
    area.names.resize(static_cast<std::size_t>(area.count));
    for (int32_t i = 0; i < area.count; ++i) {
        area.names[static_cast<std::size_t>(i)] = area.base[i].name;
        const int slot = LetterSlot(area.base[i].type);
        if (slot >= 0) ofLetter[slot].push_back(i);
        // Collects records whose name begins with "IORSH_", for the family call that takes the
        // name without that prefix.
        if (std::strncmp(area.base[i].name, "IORSH_", 6) == 0) iorsh.push_back(i);
    }
    // A fixed seed, so every run, and both sides of each comparison, see the same sequences.
    std::mt19937 random(20240611);
    auto pick = [&random](const std::vector<int32_t>& from) {
        std::vector<int32_t> sequence(kSequenceLength);
        // from.size() - 1 would wrap around on an empty vector. Each caller rules that out first:
        // count > 0 for `all`, and the emptiness checks before each other call.
        std::uniform_int_distribution<std::size_t> which(0, from.size() - 1);
        for (int32_t& index : sequence) index = from[which(random)];
        return sequence;
    };
    // The pointers point into area.names, offset by `skip` characters, so they stay valid only as
    // long as those strings are not changed.
    auto namesOf = [&area](const std::vector<int32_t>& indices, std::size_t skip) {
        std::vector<const char*> sequence;
        sequence.reserve(indices.size());
        for (int32_t index : indices) sequence.push_back(area.names[static_cast<std::size_t>(index)].c_str() + skip);
        return sequence;
    };
    std::vector<int32_t> all(static_cast<std::size_t>(area.count));
    for (int32_t i = 0; i < area.count; ++i) all[static_cast<std::size_t>(i)] = i;
    area.any = pick(all);
    area.anyName = namesOf(area.any, 0);
    for (int slot = 0; slot < 3; ++slot) {
        // Checked before pick, whose distribution needs at least one element.
        if (ofLetter[slot].empty()) return false;
        area.byLetter[slot] = pick(ofLetter[slot]);
        area.nameByLetter[slot] = namesOf(area.byLetter[slot], 0);
    }
    if (iorsh.empty()) return false;
    // The random draw over IORSH_ records is kept only as names, with the prefix skipped.
    area.iorshDeclared = namesOf(pick(iorsh), 6);
    return true;
}

// ---- Blocks ---------------------------------------------------------------

// One pass over the start of `sequence` per block: A and B see the same
// indices or names in the same order. CPU time: one thread, and other load on
// the shared cores disturbs it less than the wall clock.
template <typename Item, typename Call>
hb::Block Over(const std::vector<Item>& sequence, Call call) {
    // The sequence is captured by reference; every sequence passed here lives in the static Area,
    // so it outlives the block. The call is captured by copy.
    return hb::Timed(
        [&sequence, call](uint64_t iterations) {
            // Keep holds on to each result, so the optimiser cannot drop a call whose value goes
            // unused.
            for (uint64_t i = 0; i < iterations; ++i) hb::Keep(call(sequence[i & kSequenceMask]));
        },
        hb::Clock::ThreadCpu);
}

// A static shared by every side, so both sides of a comparison copy through the same cache lines.
Buffers& TheBuffers() {
    static Buffers buffers;
    return buffers;
}

// The floor of a read by index: a range check and a copy of the record's
// size out of the mapped page, with nothing around it.
auto FloorRead() {
    // Captures base, count and the buffer pointer when the lambda is built. It must therefore be
    // built after PrepareArea; CompareAll runs later and builds it then.
    return [base = TheArea().base, count = TheArea().count, to = TheBuffers().destination](int32_t index) {
        return hb::FloorRead(base, count, index, to);
    };
}

// The floor of a write by index: the same, the other way.
auto FloorWrite() {
    return [base = TheArea().base, count = TheArea().count, from = TheBuffers().source](int32_t index) {
        // Returns -1 for an index out of range, as FloorRead in Floors.h does.
        if (index < 0 || index >= count) return -1;
        // CopySize copies sizes 1 to 64 and nothing otherwise.
        hb::CopySize(base[index].value, from, base[index].size);
        return 0;
    };
}

// ---- Peers ----------------------------------------------------------------
struct TransparentHash {
    using is_transparent = void;
    // With is_transparent and std::equal_to<>, find accepts a string_view directly, with no
    // std::string built for the key.
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

using StringMap = std::unordered_map<std::string, TolsaVariableRecord*>;
using ViewMap = std::unordered_map<std::string, TolsaVariableRecord*, TransparentHash, std::equal_to<>>;
#if TOLSA_BENCH_ABSL
// Looks up a string_view (Abseil's own, as Debian builds it) without building
// a std::string, as ViewMap does.
using AbslMap = absl::flat_hash_map<std::string, TolsaVariableRecord*>;
#endif

// One static map per Map type, from each full name to its record. It is built on the first call;
// main makes that call before any timing. On duplicate names, emplace keeps the first record.
template <typename Map>
Map& PeerMap() {
    static Map map = [] {
        Map built;
        const Area& area = TheArea();
        built.reserve(static_cast<std::size_t>(area.count));
        for (int32_t i = 0; i < area.count; ++i) built.emplace(area.names[static_cast<std::size_t>(i)], area.base + i);
        return built;
    }();
    return map;
}

// Returns -3 for a missing name, otherwise copies record->size bytes. Unlike the floor, there is
// no bound on the size.
int32_t CopyOut(const TolsaVariableRecord* record, void* destination) {
    if (record == nullptr) return -3;
    std::memcpy(destination, record->value, static_cast<std::size_t>(record->size));
    return 0;
}

// A lookup by string_view in a peer map, then the copy of the record's size.
template <typename Map, typename View = std::string_view>
hb::Side PeerViewSide(const char* name, const std::vector<const char*>& sequence) {
    // PeerMap<Map>() is called on every iteration, but after the first build it only returns the
    // static.
    return {name, Over(sequence, [](const char* n) {
                const Map& map = PeerMap<Map>();
                // View turns the name into the map's view type: std::string_view for ViewMap,
                // absl::string_view for AbslMap.
                const auto found = map.find(View(n));
                return CopyOut(found != map.end() ? found->second : nullptr, TheBuffers().destination);
            })};
}

// The value a Boost.Interprocess user would keep under each name.
struct BoostValue {
    // Copied from the record's size at construction; the bytes start zeroed and are never written.
    int32_t size;
    unsigned char bytes[64];
};

class BoostSegment {
public:
    // The process id in the name keeps concurrent runs from sharing one segment.
    BoostSegment() : name_("tolsa-bench-boost-" + std::to_string(getpid())) {
        const Area& area = TheArea();
        // Clears any object left under this name, since create_only fails if one exists.
        bip::shared_memory_object::remove(name_.c_str());
        segment_ = bip::managed_shared_memory(bip::create_only, name_.c_str(),
                                              4096 + static_cast<std::size_t>(area.count) * 512);
        for (int32_t i = 0; i < area.count; ++i)
            segment_.construct<BoostValue>(area.names[static_cast<std::size_t>(i)].c_str())(
                BoostValue{area.base[i].size, {}});
    }
    // Removes the name; the mapping itself stays valid until segment_ is destroyed with this
    // object.
    ~BoostSegment() { bip::shared_memory_object::remove(name_.c_str()); }
    bip::managed_shared_memory& Segment() { return segment_; }

private:
    std::string name_;
    bip::managed_shared_memory segment_;
};

// Built once, in main, before timing starts; destroyed at exit, which removes the shared memory
// object.
BoostSegment& Boost() {
    static BoostSegment segment;
    return segment;
}

void CompareAll(hb::Harness& harness) {
    static const char* const kLetterNames[3] = {"L", "D", "$"};
    Buffers& buffers = TheBuffers();
    Area& area = TheArea();
    // Appends the record count to every target, for example " at 1000".
    const std::string at = " at " + std::to_string(area.count);
    for (int slot = 0; slot < 3; ++slot) {
        const std::string letter = kLetterNames[slot];
        // AtMost(2.0) sets the goal that A's time per call is at most twice B's. Both sides walk
        // the same letter's sequence.
        harness.Compare({.target = "read by index " + letter + at + " <= 2x floor",
                         .a = {"ReadByIndex/" + letter, Over(area.byLetter[slot], [&buffers](int32_t i) {
                                   return TolsaReadVar(i, buffers.destination);
                               })},
                         .b = {"FloorReadByIndex/" + letter, Over(area.byLetter[slot], FloorRead())},
                         .goal = hb::AtMost(2.0)});
    }
    // Writes are measured against their floor with no goal set.
    for (int slot = 0; slot < 3; ++slot) {
        const std::string letter = kLetterNames[slot];
        harness.Compare({.target = "write by index " + letter + at + " (no goal)",
                         .a = {"WriteByIndex/" + letter, Over(area.byLetter[slot], [&buffers](int32_t i) {
                                   return TolsaWriteVar(i, buffers.source);
                               })},
                         .b = {"FloorWriteByIndex/" + letter, Over(area.byLetter[slot], FloorWrite())},
                         .goal = hb::NoGoal()});
    }

    // By name, against what a user would pick instead.
    const hb::Side mapString{"PeerMapString", Over(area.anyName, [&buffers](const char* n) {
                                 const StringMap& map = PeerMap<StringMap>();
                                 const auto found = map.find(n);  // builds a std::string, as a const char* caller must
                                 return CopyOut(found != map.end() ? found->second : nullptr, buffers.destination);
                             })};
    const hb::Side boostFind{"PeerBoostFind", Over(area.anyName, [&buffers](const char* n) {
                                 // find returns a pair whose first member is null when the name is
                                 // absent; the lookup runs through the segment's own name index.
                                 const auto found = Boost().Segment().find<BoostValue>(n);
                                 if (found.first == nullptr) return -3;
                                 std::memcpy(buffers.destination, found.first->bytes,
                                             static_cast<std::size_t>(found.first->size));
                                 return 0;
                             })};
    const hb::Side readByName{"ReadByName", Over(area.anyName, [&buffers](const char* n) {
                                  return TolsaReadVarName(n, buffers.destination);
                              })};
    const hb::Side writeByName{"WriteByName", Over(area.anyName, [&buffers](const char* n) {
                                   return TolsaWriteVarName(n, buffers.source);
                               })};
    // Each by-name call is set against two peers. It should be no slower than the std::string map,
    // and Boost's find should take at least three times as long as it.
    for (const hb::Side* side : {&readByName, &writeByName}) {
        harness.Compare({.target = side->name + at + " <= 1x map<string>", .a = *side, .b = mapString,
                         .goal = hb::AtMost(1.0)});
        // Here Boost is side A, so AtLeast(3.0) asks that Boost take at least three times B's
        // time.
        harness.Compare({.target = "Boost find >= 3x " + side->name + at, .a = boostFind, .b = *side,
                         .goal = hb::AtLeast(3.0)});
    }

    // The typed and family calls, beside the same peer.
    const auto byName = [&](const char* name, const std::vector<const char*>& sequence, auto call) {
        // Each typed call is reported beside the std::string map, with no goal.
        harness.Compare({.target = std::string(name) + at + " vs map<string> (no goal)",
                         .a = {name, Over(sequence, call)},
                         .b = mapString,
                         .goal = hb::NoGoal()});
    };
    // The typed calls walk the sequence of their own letter, so each name refers to a record of
    // the matching type.
    byName("ReadInt32", area.nameByLetter[0], [](const char* n) { return TolsaReadInt32(n); });
    byName("WriteInt32", area.nameByLetter[0], [](const char* n) { return TolsaWriteInt32(n, 42); });
    byName("ReadDouble", area.nameByLetter[1], [](const char* n) { return TolsaReadDouble(n); });
    byName("WriteDouble", area.nameByLetter[1], [](const char* n) { return TolsaWriteDouble(n, 4.2); });
    byName("ReadString", area.nameByLetter[2],
           [&buffers](const char* n) { return TolsaReadString(n, reinterpret_cast<char*>(buffers.destination)); });
    byName("WriteString", area.nameByLetter[2], [&buffers](const char* n) { return TolsaWriteString(n, buffers.source); });
    byName("GetPointerVarName", area.anyName, [](const char* n) { return TolsaGetPointerVarName(n); });
    // The family call gets names without the IORSH_ prefix, taken from iorshDeclared.
    byName("FamilyReadVarName", area.iorshDeclared,
           [&buffers](const char* n) { return IORShReadVarName(n, buffers.destination); });
    // Built once and used in the four comparisons that follow.
    const hb::Side mapView = PeerViewSide<ViewMap>("PeerMapStringView", area.anyName);
    harness.Compare({.target = "map<string_view> vs map<string>" + at + " (no goal)", .a = mapView, .b = mapString,
                     .goal = hb::NoGoal()});
    for (const hb::Side* side : {&readByName, &writeByName})
        harness.Compare({.target = side->name + at + " <= 1x map<string_view>", .a = *side, .b = mapView,
                         .goal = hb::AtMost(1.0)});
#if TOLSA_BENCH_ABSL
    // Built only when the benchmark is compiled with Abseil; its map was built in main beforehand.
    harness.Compare({.target = "ReadByName vs absl::flat_hash_map" + at + " (no goal)", .a = readByName,
                     .b = PeerViewSide<AbslMap, absl::string_view>("PeerAbslFlatHashMap", area.anyName), .goal = hb::NoGoal()});
#endif
}

// `$` reads and writes over every shape of string data, against the fixed
// 64-byte copy (the floor) and the previous release's read routine.
void CompareShapes(hb::Harness& harness) {
    Buffers& buffers = TheBuffers();
    Area& area = TheArea();
    // `strings` is the random $ sequence used for timing. `stringRecords` lists every $ record
    // once, in order, for FillRecords.
    const std::vector<int32_t>& strings = area.byLetter[2];
    std::vector<int32_t> stringRecords;
    for (int32_t i = 0; i < area.count; ++i) {
        if (area.base[i].type == '$') stringRecords.push_back(i);
    }
    const std::string at = " at " + std::to_string(area.count);
    auto* to = buffers.destination;
    for (const hb::StringShape& shape : hb::kStringShapes) {
        const std::string of = std::string(" (") + shape.name + ")" + at;
        // Refills every $ record with this shape's data before the reads, so all read sides copy
        // the same contents.
        hb::FillRecords(area.base, stringRecords, shape);
        // Built once and shared by the floor and previous-routine comparisons, so both use the
        // same block.
        const hb::Side read{"ReadByIndex/$", Over(strings, [to](int32_t i) { return TolsaReadVar(i, to); })};
        harness.Compare({.target = "read by index $" + of + " <= 2x floor", .a = read,
                         .b = {"FloorRead64/$", Over(strings, [&area, to](int32_t i) {
                                   return hb::FloorStringRead(area.base, area.count, i, to);
                               })},
                         .goal = hb::AtMost(2.0)});
        harness.Compare({.target = "read by index $" + of + " <= 1x previous routine", .a = read,
                         .b = {"PreviousReadByIndex/$", Over(strings, [&area, to](int32_t i) {
                                   return hb::PreviousReadByIndex(area.base, area.count, i, to);
                               })},
                         .goal = hb::AtMost(1.0)});
        harness.Compare({.target = "read by name $" + of + " vs map<string_view> + copy (no goal)",
                         .a = {"ReadByName/$", Over(area.nameByLetter[2], [to](const char* n) {
                                   return TolsaReadVarName(n, to);
                               })},
                         .b = {"PeerViewCopy64/$", Over(area.nameByLetter[2], [to](const char* n) {
                                   const ViewMap& map = PeerMap<ViewMap>();
                                   const auto found = map.find(std::string_view(n));
                                   if (found == map.end()) return -3;
                                   // Copies a fixed 64 bytes, whatever the record's size.
                                   std::memcpy(to, found->second->value, 64);
                                   return 0;
                               })},
                         .goal = hb::NoGoal()});
        // Source strings of this shape; For picks one by the value it is given.
        const hb::ShapedSources sources(shape);
        harness.Compare({.target = "write by index $" + of + " (no goal)",
                         .a = {"WriteByIndex/$", Over(strings, [&sources](int32_t i) {
                                   return TolsaWriteVar(i, sources.For(i));
                               })},
                         .b = {"FloorWrite64/$", Over(strings, [&area, &sources](int32_t i) {
                                   return hb::FloorStringWrite(area.base, area.count, i, sources.For(i));
                               })},
                         .goal = hb::NoGoal()});
        // The writes by index changed the records, so they are refilled to this shape before the
        // writes by name.
        hb::FillRecords(area.base, stringRecords, shape);
        harness.Compare({.target = "write by name $" + of + " vs map<string_view> + copy (no goal)",
                         .a = {"WriteByName/$", Over(area.nameByLetter[2], [&sources](const char* n) {
                                   // The name's seventh character, n[6], chooses the source here,
                                   // where the by-index writes use the index.
                                   return TolsaWriteVarName(n, sources.For(n[6]));
                               })},
                         .b = {"PeerViewWrite64/$", Over(area.nameByLetter[2], [&sources](const char* n) {
                                   const ViewMap& map = PeerMap<ViewMap>();
                                   const auto found = map.find(std::string_view(n));
                                   if (found == map.end()) return -3;
                                   // Writes a fixed 64 bytes into the record's value, as the
                                   // string floor does.
                                   std::memcpy(found->second->value, sources.For(n[6]), 64);
                                   return 0;
                               })},
                         .goal = hb::NoGoal()});
    }
}

}  // namespace

int main(int argc, char** argv) {
    hb::Harness harness("tolsa_bench_access", argc, argv);
    // The harness may have finished already, for example on a help argument; its exit code is
    // returned without touching the area.
    if (harness.Done()) return harness.ExitCode();
    // Preparation must come before the peer maps and the Boost segment, which all read the Area.
    if (!PrepareArea()) {
        std::fprintf(stderr, "tolsa_bench_access: no area with L, D and $ variables (write /kestor first)\n");
        return 2;
    }
    // Built before timing starts, not inside the first measured iteration.
    PeerMap<StringMap>();
    PeerMap<ViewMap>();
#if TOLSA_BENCH_ABSL
    PeerMap<AbslMap>();
#endif
    // Also creates and fills the Boost segment before timing.
    Boost();
    CompareAll(harness);
    // Runs after CompareAll, because it fills the $ records with each shape in turn and leaves
    // them holding the last shape's data.
    CompareShapes(harness);
    // Finish reports the comparisons and returns the process exit status.
    return harness.Finish();
}
