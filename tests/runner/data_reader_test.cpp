// The checked reader: every read outside the file or region, every bad
// string reference and every oversized count is a fault that names where,
// and the first fault is the one reported.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/datafile/data_layout.h"
#include "runner/datafile/data_reader.h"

namespace {

// A small file: 16 bytes of words, then a STRG-like region holding "hi" and
// "abc" as length-prefixed, NUL-terminated texts.
struct SmallFile {
    std::vector<uint8_t> bytes;
    DataFile file;
    LoadError error;
    uint32_t hi = 0, abc = 0;  // references (first character)

    SmallFile()
    {
        auto word = [&](uint32_t v) {
            uint8_t b[4];
            std::memcpy(b, &v, 4);
            bytes.insert(bytes.end(), b, b + 4);
        };
        word(1);
        word(2);
        word(0xFFFFFFFF);  // a count nothing can hold
        word(7);
        uint64_t strings = bytes.size();
        word(2);
        hi = uint32_t(bytes.size() + 4);
        word(2);
        bytes.insert(bytes.end(), {'h', 'i', 0});
        abc = uint32_t(bytes.size() + 4);
        word(3);
        bytes.insert(bytes.end(), {'a', 'b', 'c', 0});
        file.bytes = bytes.data();
        file.size = bytes.size();
        file.strings_begin = strings;
        file.strings_end = bytes.size();
        file.chain_steps_left = bytes.size() / 4;
    }
};

TEST(DataReader, ReadsInsideTheFile)
{
    SmallFile f;
    DataReader r(f.file, f.error);
    EXPECT_EQ(r.U32(0), 1u);
    EXPECT_EQ(r.U32(4), 2u);
    EXPECT_EQ(r.I32(8), -1);
    EXPECT_EQ(r.U16(1), 0u);  // unaligned reads are fine
    EXPECT_STREQ(r.Text(f.hi, 0), "hi");
    EXPECT_STREQ(r.Text(f.abc, 0), "abc");
    EXPECT_EQ(r.Text(0, 0), nullptr);  // no text, no fault
    EXPECT_TRUE(r.ok());
}

TEST(DataReader, ReadsOutsideTheFileFault)
{
    const uint64_t size = SmallFile().file.size;
    const uint64_t offsets[] = {size, size - 3, uint64_t(1) << 40, ~uint64_t(0) - 1};
    for (uint64_t offset : offsets) {
        SmallFile f;
        DataReader r(f.file, f.error);
        EXPECT_EQ(r.U32(offset), 0u) << offset;
        EXPECT_FALSE(r.ok()) << offset;
        EXPECT_EQ(f.error.offset, offset);
        EXPECT_NE(std::string(f.error.what).find("outside the file"), std::string::npos) << f.error.what;
    }
}

TEST(DataReader, TheFirstFaultIsKept)
{
    SmallFile f;
    DataReader r(f.file, f.error, tags::OPTN, 0, 16);
    r.Word(10);
    r.U32(1000);
    EXPECT_EQ(f.error.tag, tags::OPTN);
    EXPECT_EQ(f.error.offset, 40u);
    EXPECT_NE(std::string(f.error.what).find("word 10"), std::string::npos) << f.error.what;
    EXPECT_EQ(LoadError_Text(f.error).rfind("Failed to load the game: ", 0), 0u);
    EXPECT_NE(LoadError_Text(f.error).find("(chunk OPTN, offset 40)"), std::string::npos) << LoadError_Text(f.error);
}

TEST(DataReader, WordsStayInsideTheirRegion)
{
    SmallFile f;
    DataReader r(f.file, f.error, tags::GEN8, 4, 12);  // words 1 and 2 of the file
    EXPECT_EQ(r.Word(0), 2u);
    EXPECT_EQ(r.Word(1), 0xFFFFFFFFu);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.Word(2), 0u);  // inside the file, outside the chunk
    EXPECT_FALSE(r.ok());
}

TEST(DataReader, CountsMustFitTheirRegion)
{
    SmallFile f;
    DataReader whole(f.file, f.error);
    EXPECT_EQ(whole.WordCount(2, 1), 0u);  // 0xFFFFFFFF items
    EXPECT_FALSE(whole.ok());

    SmallFile g;
    DataReader r(g.file, g.error, tags::LANG, 0, 16);
    EXPECT_EQ(r.WordCount(1, 1), 2u);  // two words follow word 1
    EXPECT_EQ(r.WordCount(1, 2), 0u);  // four do not
    EXPECT_FALSE(r.ok());
}

TEST(DataReader, ListsAndEntriesAreChecked)
{
    SmallFile f;
    DataReader r(f.file, f.error);
    RecordList list = r.List(4);  // count 2: entries 0xFFFFFFFF and 7
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(r.Entry(list, 1), 7u);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.Entry(list, 0), 0u);  // a record offset outside the file
    EXPECT_FALSE(r.ok());

    SmallFile g;
    DataReader huge(g.file, g.error);
    EXPECT_EQ(huge.List(8).count, 0u);  // count 0xFFFFFFFF
    EXPECT_NE(std::string(g.error.what).find("does not fit"), std::string::npos);
}

TEST(DataReader, StringReferencesMustLieInStrings)
{
    struct Case {
        const char* name;
        int64_t delta;  // added to the reference of "hi"
        bool good;
    };
    // The region starts at 16: a reference needs its length word inside it.
    const Case cases[] = {{"first character", 0, true}, {"before the strings", -20, false},
                          {"inside the text", 1, false}, {"past the end", 1000, false}};
    for (const Case& c : cases) {
        SmallFile f;
        DataReader r(f.file, f.error);
        const char* text = r.Text(uint32_t(int64_t(f.hi) + c.delta), 0);
        EXPECT_EQ(r.ok(), c.good) << c.name << ": " << f.error.what;
        EXPECT_EQ(text != nullptr, c.good) << c.name;
    }
}

TEST(DataReader, AnUnterminatedTextIsRefused)
{
    SmallFile f;
    f.bytes.back() = 'x';  // "abc" loses its NUL, the region's last byte
    DataReader r(f.file, f.error);
    EXPECT_EQ(r.Text(f.abc, 12), nullptr);
    EXPECT_NE(std::string(f.error.what).find("NUL"), std::string::npos);

    SmallFile g;
    std::memcpy(g.bytes.data() + g.hi - 4, "\xff\xff\xff\x7f", 4);  // a length past the region
    DataReader s(g.file, g.error);
    EXPECT_EQ(s.Text(g.hi, 0), nullptr);
}

TEST(DataReader, IndexesAreBoundedByTheirLimit)
{
    SmallFile f;
    DataReader r(f.file, f.error);
    EXPECT_EQ(r.Index(12, 8, "code id"), 7);   // 7 < 8
    EXPECT_EQ(r.Index(8, 8, "code id"), -1);   // -1 means none
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.Index(12, 7, "code id"), -1);  // 7 is not below 7
    EXPECT_NE(std::string(f.error.what).find("code id 7"), std::string::npos) << f.error.what;
}

// A chain of references: each reference names the word 4 bytes past it,
// whose low bits give the distance to the next reference.
struct ChainFile {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64, 0);
    DataFile file;
    LoadError error;
    ChainFile()
    {
        file.bytes = bytes.data();
        file.size = bytes.size();
        file.chain_steps_left = bytes.size() / 4;
    }
    void Set(uint64_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    uint32_t Get(uint64_t at) const
    {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
};

TEST(DataReader, ReferenceChainsRewriteEachWordKeepingItsTopBits)
{
    ChainFile c;
    // References at 0, 16 and 40; their words at 4, 20 and 44.
    c.Set(4, 0xA0000000u | 16);
    c.Set(20, 0xB0000000u | 24);
    c.Set(44, 0xC0000000u);
    DataReader r(c.file, c.error);
    int visits = 0;
    bool good = r.WalkReferenceChain(0, 3, 28, [&](uint64_t, uint32_t word) {
        ++visits;
        return (word & 0xF0000000u) | 1234u;
    });
    EXPECT_TRUE(good) << c.error.what;
    EXPECT_EQ(visits, 3);
    EXPECT_EQ(c.Get(4), 0xA0000000u | 1234u);
    EXPECT_EQ(c.Get(20), 0xB0000000u | 1234u);
    EXPECT_EQ(c.Get(44), 0xC0000000u | 1234u);
}

TEST(DataReader, ReferenceChainsThatLoopOrLeaveTheFileStop)
{
    {
        ChainFile c;
        c.Set(4, 0);  // distance 0: the chain names the same word for ever
        DataReader r(c.file, c.error);
        int visits = 0;
        EXPECT_FALSE(r.WalkReferenceChain(0, 0xFFFFFFFFu, 28, [&](uint64_t, uint32_t w) {
            ++visits;
            return w;
        }));
        EXPECT_EQ(visits, 16);  // one step per word of the file, then refused
    }
    {
        ChainFile c;
        c.Set(4, 0x0FFFFFFCu);  // -4 in 28 bits: steps back before the file start
        DataReader r(c.file, c.error);
        EXPECT_FALSE(r.WalkReferenceChain(0, 2, 28, [](uint64_t, uint32_t w) { return w; }));
        EXPECT_NE(std::string(c.error.what).find("leaves the file"), std::string::npos) << c.error.what;
    }
    {
        ChainFile c;
        DataReader r(c.file, c.error);
        EXPECT_FALSE(r.WalkReferenceChain(62, 1, 28, [](uint64_t, uint32_t w) { return w; }));
    }
}

}  // namespace
