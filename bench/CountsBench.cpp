// The instructions each library path costs per operation, beside its floor
// and peers: run under `valgrind --tool=callgrind --collect-atstart=no`
// (bench/counts.py does), each path's loop is collected alone and dumped
// under the path's name. The counts repeat exactly for the same binary and
// input, whatever else the machine does. Fixed sequences and data; the area
// is the one start-up built from /kestor (write it first with
// `tolsa_bench_startup --write-definitions /kestor/ 1000`).
//
// Outside valgrind the client requests do nothing and the program only
// checks that every path runs.

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Floors.h"
#include "StringShapes.h"
#include "harness/Harness.h"
#include "tolsa.h"

namespace {

namespace hb = tolsa::bench;

// Operations per path: bench/counts.py divides each dump by this.
constexpr std::size_t kOperations = 4096;

struct Area {
    TolsaVariableRecord* base = nullptr;
    int32_t count = 0;
    std::vector<std::string> names;
    std::vector<int32_t> records[3];         // L, D and $ records
    std::vector<int32_t> sequence[3];        // random indices of each letter
    std::vector<const char*> nameSequence[3];
};

int LetterSlot(char letter) { return letter == 'L' ? 0 : letter == 'D' ? 1 : letter == '$' ? 2 : -1; }

bool Prepare(Area& area) {
    area.base = TolsaGetPointer();
    area.count = TolsaGetNumberOfItems();
    if (area.base == nullptr || area.count <= 0) return false;
    for (int32_t i = 0; i < area.count; ++i) {
        area.names.emplace_back(area.base[i].name);
        const int slot = LetterSlot(area.base[i].type);
        if (slot >= 0) area.records[slot].push_back(i);
    }
    std::mt19937 random(20261213);
    for (int slot = 0; slot < 3; ++slot) {
        if (area.records[slot].empty()) return false;
        std::uniform_int_distribution<std::size_t> which(0, area.records[slot].size() - 1);
        for (std::size_t k = 0; k < kOperations; ++k) {
            const int32_t index = area.records[slot][which(random)];
            area.sequence[slot].push_back(index);
            area.nameSequence[slot].push_back(area.names[static_cast<std::size_t>(index)].c_str());
        }
    }
    return true;
}

// Runs `call` once over the sequence uncollected (lazy binding, first
// touches), then collected, and dumps the count under `name`.
template <typename Item, typename Call>
void Count(const std::string& name, const std::vector<Item>& sequence, Call call) {
    for (const Item& item : sequence) hb::Keep(call(item));
    CALLGRIND_TOGGLE_COLLECT;
    for (const Item& item : sequence) hb::Keep(call(item));
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(name.c_str());
}

struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using ViewMap = std::unordered_map<std::string, TolsaVariableRecord*, TransparentHash, std::equal_to<>>;

void CountAll(Area& area) {
    alignas(64) static unsigned char destination[64];
    alignas(64) static char source[64] = "count value";
    static const char* const kLetters[3] = {"L", "D", "$"};
    // Letter by letter, on the data start-up left ($: empty strings).
    for (int slot = 0; slot < 3; ++slot) {
        const std::string letter = kLetters[slot];
        const auto& indices = area.sequence[slot];
        const auto& names = area.nameSequence[slot];
        Count("read by index " + letter, indices, [](int32_t i) { return TolsaReadVar(i, destination); });
        Count("write by index " + letter, indices, [](int32_t i) { return TolsaWriteVar(i, source); });
        Count("read by name " + letter, names, [](const char* n) { return TolsaReadVarName(n, destination); });
        Count("write by name " + letter, names, [](const char* n) { return TolsaWriteVarName(n, source); });
        Count("floor: read by index " + letter, indices,
              [&area](int32_t i) { return hb::FloorRead(area.base, area.count, i, destination); });
        Count("floor: write by index " + letter, indices, [&area](int32_t i) {
            if (i < 0 || i >= area.count) return -1;
            hb::CopySize(area.base[i].value, source, area.base[i].size);
            return 0;
        });
    }
    // The round trip's one side, as the ping-pong benchmark runs it: send on
    // one L variable, read the answer from another.
    const int32_t there = area.records[0][0], back = area.records[0][1];
    const char* thereName = area.names[static_cast<std::size_t>(there)].c_str();
    const char* backName = area.names[static_cast<std::size_t>(back)].c_str();
    Count("round trip side by index", area.sequence[0], [there, back](int32_t i) {
        int32_t value = i;
        TolsaWriteVar(there, &value);
        return TolsaReadVar(back, &value) + value;
    });
    Count("round trip side by name", area.sequence[0], [thereName, backName](int32_t i) {
        int32_t value = i;
        TolsaWriteVarName(thereName, &value);
        return TolsaReadVarName(backName, &value) + value;
    });
    // The by-name peer: a heterogeneous string_view map and the copy.
    ViewMap map;
    for (int32_t i = 0; i < area.count; ++i) map.emplace(area.names[static_cast<std::size_t>(i)], area.base + i);
    Count("peer: read by name L", area.nameSequence[0], [&map](const char* n) {
        const auto found = map.find(std::string_view(n));
        if (found == map.end()) return -3;
        hb::CopySize(destination, found->second->value, found->second->size);
        return 0;
    });
    // Strings over every shape, beside the fixed 64-byte copy and the
    // previous release's routine.
    const auto& strings = area.sequence[2];
    const auto& stringNames = area.nameSequence[2];
    for (const hb::StringShape& shape : hb::kStringShapes) {
        const std::string of = std::string(" $ (") + shape.name + ")";
        hb::FillRecords(area.base, area.records[2], shape);
        Count("read by index" + of, strings, [](int32_t i) { return TolsaReadVar(i, destination); });
        Count("read by name" + of, stringNames, [](const char* n) { return TolsaReadVarName(n, destination); });
        Count("floor: read by index" + of, strings,
              [&area](int32_t i) { return hb::FloorStringRead(area.base, area.count, i, destination); });
        Count("previous: read by index" + of, strings,
              [&area](int32_t i) { return hb::PreviousReadByIndex(area.base, area.count, i, destination); });
        const hb::ShapedSources sources(shape);
        Count("write by index" + of, strings, [&sources](int32_t i) { return TolsaWriteVar(i, sources.For(i)); });
        hb::FillRecords(area.base, area.records[2], shape);
        Count("write by name" + of, stringNames,
              [&sources](const char* n) { return TolsaWriteVarName(n, sources.For(n[6])); });
        Count("floor: write by index" + of, strings,
              [&area, &sources](int32_t i) { return hb::FloorStringWrite(area.base, area.count, i, sources.For(i)); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0;
        std::fprintf(help ? stdout : stderr,
                     "usage: tolsa_bench_counts\n"
                     "Runs every library path %zu times per dump; bench/counts.py runs it under callgrind.\n",
                     kOperations);
        return help ? 0 : 2;
    }
    Area area;
    if (!Prepare(area)) {
        std::fprintf(stderr, "tolsa_bench_counts: no area with L, D and $ variables (write /kestor first)\n");
        return 2;
    }
    CountAll(area);
    std::printf("operations %zu\n", kOperations);
    return 0;
}
