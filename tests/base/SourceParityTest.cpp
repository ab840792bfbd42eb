// The two record sources over one area: the library this process loaded
// (tools/loaded) and the passive attach (tools/attach) must show the same
// records, find the same record for every name (a name declared twice
// included), and see each other's writes. Run by source-parity.sh, which
// writes the definition files before this program loads the library.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "AttachedArea.h"
#include "LoadedArea.h"

namespace {

using tolsa::base::RecordSource;

TEST(RecordSources, TheAttachAndTheLoadedLibraryShowOneArea) {
    std::string why;
    const auto loaded = tolsa::loaded::LoadedArea::Open(&why);
    ASSERT_NE(loaded, nullptr) << why;
    const auto attached = tolsa::attach::AttachedArea::Open(&why);
    ASSERT_NE(attached, nullptr) << why;
    const RecordSource* sources[] = {loaded.get(), attached.get()};

    ASSERT_EQ(loaded->Count(), 5);
    ASSERT_EQ(attached->Count(), loaded->Count());
    const auto records = loaded->ReadAll();
    for (int32_t i = 0; i < loaded->Count(); ++i) {
        const auto other = attached->Read(i);
        EXPECT_EQ(other.name, records[i].name) << i;
        EXPECT_EQ(other.type, records[i].type) << i;
        EXPECT_EQ(other.size, records[i].size) << i;
        EXPECT_EQ(other.value, records[i].value) << i;
    }
    for (const char* name : {"IORSH_Count", "IORSH_Text", "MEMSH_Twice", "MEMSH_Nope", ""})
        EXPECT_EQ(attached->Find(name), loaded->Find(name)) << name;
    EXPECT_EQ(loaded->Find("MEMSH_Twice"), 4);  // the later of the two, as every client finds it

    // A write through either is seen by both, in place and as a copy.
    unsigned char value[64] = {};
    for (const RecordSource* writer : sources) {
        const int32_t count = writer == loaded.get() ? 17 : -3;
        std::memcpy(value, &count, sizeof count);
        ASSERT_TRUE(const_cast<RecordSource*>(writer)->Write(0, value));
        for (const RecordSource* reader : sources) {
            int32_t seen = 0;
            std::memcpy(&seen, reader->Read(0).value.data(), sizeof seen);
            EXPECT_EQ(seen, count);
            const auto raw = reader->Raw();
            std::memcpy(&seen, raw.base + raw.valueOffset, sizeof seen);
            EXPECT_EQ(seen, count);
            EXPECT_EQ(raw.itemSize, tolsa::codec::kItemBytes);
        }
    }
    // Only bytes a string holds, by the library's copy rules, through either.
    std::memset(value, 'x', sizeof value);
    ASSERT_TRUE(const_cast<RecordSource*>(sources[1])->Write(1, value));
    EXPECT_EQ(loaded->Read(1).value[63], 0);
    EXPECT_EQ(loaded->Read(1).name, "IORSH_Text");
    // The library's own view never loses the area under it.
    EXPECT_TRUE(loaded->Shared());
}

}  // namespace
