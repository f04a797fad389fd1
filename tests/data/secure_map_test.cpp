// Secure map files: a map saved on this machine loads back equal, in a file
// or a buffer; a file from another machine, a damaged header or a file cut
// after the header loads as -1; a destroyed map saves as an empty object.
#include <cstring>

#include "data/buffer.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/json.h"
#include "data/secure_map.h"
#include "data_test_support.h"
#include "os/system/system_info.h"

namespace {

// The identifier sits in a function static so that FakeReadFile, a plain function with no state of
// its own, and the test bodies share one string. A test assigns to it halfway through to act as a
// different machine.
std::string& MachineId()
{
    static std::string id;
    return id;
}

// Only this one path is answered. For another path the function returns false and leaves *text
// alone, so the real machine's files cannot slip into a header. The added newline means the reader
// has to cope with a line ending after the identifier.
bool FakeReadFile(const char* path, std::string* text)
{
    if (std::strcmp(path, "/etc/machine-id") != 0) return false;
    *text = MachineId() + "\n";
    return true;
}

// The sample's list holds an int64, which comes back as a real.
constexpr const char* kLoadedText = R"({ "l": [ 1.000000 ], "r": 2.500000, "s": "text" })";

class SecureMapTest : public DataTest {
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        DS_Reset();
        Json_RegisterBuiltins();
        MachineId() = "0123456789abcdef0123456789abcdef";
        OSSystemInfoProvider provider;
        provider.read_file = FakeReadFile;
        OS_SetSystemInfoProvider(provider);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp, with the fake provider removed first so that it
        // does not stay in force for later tests.
        OS_ResetSystemInfoProvider();
        DS_Reset();
        DataTest::TearDown();
    }

    // {"s": "text", "r": 2.5, "l": [1, "x"]}
    static DsIndex SampleMap()
    {
        const DsIndex map = DS_Map_Create();
        DS_Map_AddString(map, "s", "text");
        DS_Map_AddReal(map, "r", 2.5);
        const DsIndex list = DS_List_Create();
        DS_List_AddInt64(list, 1);
        // Added as a list and not as a plain number, so that the JSON text holds the list's
        // contents instead of its index.
        DS_Map_AddList(map, "l", list);
        return map;
    }
};

TEST_F(SecureMapTest, HeaderIsEightyHexDigitsBoundToTheMachine)
{
    const std::string header = SecureMap_MakeHeader();
    ASSERT_EQ(header.size(), SECURE_MAP_HEADER_LENGTH);
    EXPECT_EQ(header.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(SecureMap_CheckHeader(header.c_str()));
    // Nothing but the identifier changes here, so both checks below pass only if making and
    // checking a header read it afresh on each call. A value cached from the first call would
    // still match.
    MachineId() = "another machine";
    EXPECT_NE(SecureMap_MakeHeader(), header);
    EXPECT_FALSE(SecureMap_CheckHeader(header.c_str()));
}

TEST_F(SecureMapTest, AFileRoundTripsOnTheSameMachine)
{
    const DsIndex map = SampleMap();
    EXPECT_EQ(CallReal("ds_map_secure_save", {Real(map), Text("saves/secure.dat")}), 0);
    const std::string file = ReadFile(save / "saves" / "secure.dat");
    // Strictly greater, as a file of header length alone would have no body. It also keeps the
    // substr below within the text.
    ASSERT_GT(file.size(), SECURE_MAP_HEADER_LENGTH);
    EXPECT_EQ(file.substr(0, SECURE_MAP_HEADER_LENGTH), SecureMap_MakeHeader());
    EXPECT_EQ(file.find('\n'), std::string::npos);

    const DsIndex loaded = DsIndex(CallReal("ds_map_secure_load", {Text("saves/secure.dat")}));
    // A failed load answers -1, so the test stops here before that value is used as a map index.
    ASSERT_GE(loaded, 0);
    // The first map is still alive, so the load must have made a new one under another index.
    EXPECT_NE(loaded, map);
    EXPECT_EQ(Json_Encode(loaded), kLoadedText);
    RValue key = Text("l");
    const MapEntry* l = DS_Map_Get(loaded)->Find(&key);
    // The key is needed only for the lookup. The entry found belongs to the map and is still read
    // after the key is freed.
    RValue_Free(&key);
    ASSERT_TRUE(l != nullptr && Ds_IsListMarked(l->value));
    // The mark only says that the number is a list index. This checks that the index leads to a
    // live list.
    EXPECT_NE(DS_List_Get(DsIndex(l->value.val)), nullptr);
}

TEST_F(SecureMapTest, ForeignDamagedOrCutFilesLoadAsMinusOne)
{
    const DsIndex map = SampleMap();
    SecureMap_Save(map, "good.dat");
    const std::string good = ReadFile(save / "good.dat");

    std::string damaged = good;
    // An 'a' becomes 'b' and any other character becomes 'a', so the byte is sure to change yet
    // stays a hex digit. The refusal then comes from the header's value and not from a stray
    // character.
    damaged[5] = damaged[5] == 'a' ? 'b' : 'a';
    WriteFile(save / "damaged.dat", damaged);
    // The header is whole and valid here but the body is empty, while short.dat below stops
    // halfway through the 80 header characters.
    WriteFile(save / "cut.dat", good.substr(0, SECURE_MAP_HEADER_LENGTH));
    WriteFile(save / "short.dat", good.substr(0, 40));
    std::string body = good;
    // The header stays intact, so this file gets past the header check and has to fail on its
    // body.
    body[SECURE_MAP_HEADER_LENGTH + 2] = '*';
    WriteFile(save / "body.dat", body);

    for (const char* name : {"damaged.dat", "cut.dat", "short.dat", "body.dat", "missing.dat"})
        EXPECT_EQ(CallReal("ds_map_secure_load", {Text(name)}), -1) << name;

    // The bytes of good.dat are untouched, so only the changed identifier can make this load fail.
    MachineId() = "someone else";
    EXPECT_EQ(CallReal("ds_map_secure_load", {Text("good.dat")}), -1);
    // Checked last so that it covers all six failed loads: each answers -1 without raising a
    // runtime error.
    EXPECT_TRUE(data_errors().empty());
}

TEST_F(SecureMapTest, ADestroyedMapSavesAsAnEmptyObject)
{
    const DsIndex map = DS_Map_Create();
    DS_Map_DestroyIndex(map);
    EXPECT_EQ(CallReal("ds_map_secure_save", {Real(map), Text("empty.dat")}), 0);
    const DsIndex loaded = DsIndex(CallReal("ds_map_secure_load", {Text("empty.dat")}));
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(DS_Map_Get(loaded)->Size(), 0);
}

TEST_F(SecureMapTest, ABufferRoundTripsFromItsPosition)
{
    const DsIndex map = SampleMap();
    const int buffer = Buffer_Create(16, BUFFER_GROW, 1);
    EXPECT_EQ(CallReal("ds_map_secure_save_buffer", {Real(map), Real(buffer)}), 0);
    // Loading starts at the buffer's position, which saving has moved past the data, so it is put
    // back to the start first.
    Buffer_Get(buffer)->Seek(0, 0);
    const DsIndex loaded = DsIndex(CallReal("ds_map_secure_load_buffer", {Real(buffer)}));
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Json_Encode(loaded), kLoadedText);
}

// A map whose JSON text passes the text bound (structures shared over 20
// levels) was saved as "{ }" without a word, over the map the file held:
// nothing is written now, with the runtime error; the buffer form writes
// nothing and answers -1.
TEST_F(SecureMapTest, AMapPastTheTextBoundLeavesTheFileAsItWas)
{
    EXPECT_EQ(CallReal("ds_map_secure_save", {Real(SampleMap()), Text("slot.dat")}), 0);
    const std::string kept = ReadFile(save / "slot.dat");
    const DsIndex map = SharedMapChain(20);
    // The answer is 0, just as for a good save, so only the reported error and the unchanged file
    // show that nothing was written.
    EXPECT_EQ(CallReal("ds_map_secure_save", {Real(map), Text("slot.dat")}), 0);
    EXPECT_TRUE(ErrorReported("ds_map_secure_save :: result is too long"));
    EXPECT_TRUE(ReadFile(save / "slot.dat") == kept) << "the file was written over";
    const DsIndex loaded = DsIndex(CallReal("ds_map_secure_load", {Text("slot.dat")}));
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Json_Encode(loaded), kLoadedText);

    const int buffer = Buffer_Create(16, BUFFER_GROW, 1);
    EXPECT_EQ(CallReal("ds_map_secure_save_buffer", {Real(map), Real(buffer)}), -1);
    EXPECT_TRUE(ErrorReported("ds_map_secure_save_buffer :: result is too long"));
    EXPECT_EQ(Buffer_Get(buffer)->position, 0);
}

TEST_F(SecureMapTest, BadBufferHandles)
{
    const DsIndex map = SampleMap();
    EXPECT_EQ(CallReal("ds_map_secure_load_buffer", {Real(7)}), -1);
    EXPECT_TRUE(data_errors().empty());
    // Saving reports the bad handle while loading stays silent. The load goes first because the
    // error list must still be empty when it is checked.
    EXPECT_EQ(CallReal("ds_map_secure_save_buffer", {Real(map), Real(7)}), -1);
    EXPECT_TRUE(ErrorReported("Illegal Buffer Index"));
}

}  // namespace
