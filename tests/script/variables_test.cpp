// Variable names and ids: definition while loading, lookup and name round
// trips, member ids of script objects, and the locals section of FUNC.
#include <algorithm>
#include <string>
#include <vector>

#include "../support/cpu_reference.h"
#include "variables_test_support.h"

namespace {

class VariableNamesTest : public VariablesTest {
protected:
    void SetUp() override
    {
        VariablesTest::SetUp();
        Variable_BuiltIn_Init();
    }
};

TEST_F(VariableNamesTest, LookupGivesBuiltinsOrStableNewIds)
{
    EXPECT_EQ(Variable_Lookup("x"), Variable_FindBuiltin("x"));
    const int32_t first = Variable_Lookup("fighter_state");
    EXPECT_EQ(first, 100000);
    EXPECT_EQ(Variable_Lookup("stance"), 100001);
    EXPECT_EQ(Variable_Lookup("fighter_state"), first);
    EXPECT_EQ(Variable_Lookup("room"), Variable_FindBuiltin("room"));
    EXPECT_EQ(Variable_Lookup("blood"), 100002);

    // Names of list ids under the older layout.
    Variable_SetOldLayout(true);
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, 100001), "stance");
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_SCOPE_GLOBAL, 100003), "<unknown variable>");
}

TEST_F(VariableNamesTest, DefineAndNameRoundTrips)
{
    Variable_InitNameTables(3, 4, 0);
    EXPECT_EQ(Variable_Define("score_p1", VARIABLE_SCOPE_GLOBAL, 0), 100000);
    EXPECT_EQ(Variable_Define("score_p2", VARIABLE_SCOPE_GLOBAL, 2), 100002);
    EXPECT_EQ(Variable_Define("hp", VARIABLE_SCOPE_SELF, 1), 100001);
    EXPECT_EQ(Variable_Define("arguments", VARIABLE_SCOPE_SELF, 10000000), 10100000);  // only the map knows it
    EXPECT_EQ(Variable_Define("anything", -2, 5), 100005);  // other scopes record nothing
    EXPECT_EQ(Variable_GlobalCount(), 3);

    // The open scope finds globals, then instance names, then built-ins.
    EXPECT_EQ(Variable_Define("score_p2", VARIABLE_SCOPE_OPEN, 0), 100002);
    EXPECT_EQ(Variable_Define("hp", VARIABLE_SCOPE_OPEN, 0), 100001);
    EXPECT_EQ(Variable_Define("speed", VARIABLE_SCOPE_OPEN, 0), Variable_FindBuiltin("speed"));
    EXPECT_EQ(Variable_Define("nothing", VARIABLE_SCOPE_OPEN, 0), -1);

    struct Case {
        int32_t scope;
        int32_t id;
        const char* name;  // null: the table holds no name there
    } cases[] = {
        {VARIABLE_SCOPE_GLOBAL, 100000, "score_p1"},
        {VARIABLE_SCOPE_GLOBAL, 100001, nullptr},
        {VARIABLE_SCOPE_GLOBAL, 100002, "score_p2"},
        {VARIABLE_SCOPE_GLOBAL, 100003, "<unknown variable>"},  // n == global count
        {VARIABLE_SCOPE_GLOBAL, 99999, "<unknown built-in variable>"},
        {VARIABLE_SCOPE_GLOBAL, 0, "x"},
        {VARIABLE_SCOPE_SELF, 100001, "hp"},
        {VARIABLE_SCOPE_INSTANCE_9, 100001, "hp"},
        {100001, 100001, "hp"},                            // an instance id as scope
        {VARIABLE_SCOPE_SELF, 10100000, "arguments"},       // from the map
        {VARIABLE_SCOPE_SELF, 100040, "<unknown variable>"},
        {VARIABLE_SCOPE_LOCAL, 100000, "<unknown variable>"},
        {-3, 100000, "<unknown variable>"},
    };
    for (const Case& c : cases) {
        const char* name = Variable_GetName("gml_Script_x", c.scope, c.id);
        if (c.name == nullptr) EXPECT_EQ(name, nullptr) << c.scope << " " << c.id;
        else EXPECT_STREQ(name, c.name) << c.scope << " " << c.id;
    }
    EXPECT_EQ(Variable_FindGlobalIndex("score_p2"), 2);
    EXPECT_EQ(Variable_FindGlobalIndex("hp"), -1);
    EXPECT_EQ(Variable_FindInstanceId("hp"), 1);
    EXPECT_EQ(Variable_FindInstanceId("arguments"), 10000000);
}

// New names fill the instance table's holes from the lowest up, then go on
// at its end, and the size the table answers for grows by eight however
// the table grows inside (saved games count instance slots by it). Names
// the map alone knows (defined beyond the table) are named by their id
// until another definition moves them. The global table answers the first
// index holding a name, also once a definition writes over it.
TEST_F(VariableNamesTest, NewNamesFillTheTablesFromTheirFirstHole)
{
    Variable_InitNameTables(4, 4, 0);
    Variable_Define("b", VARIABLE_SCOPE_SELF, 1);
    Variable_Define("d", VARIABLE_SCOPE_SELF, 3);
    FakeObject object(0);
    EXPECT_EQ(Variable_AddSlot(&object, "a"), 0);
    EXPECT_EQ(Variable_AddSlot(&object, "c"), 2);
    EXPECT_EQ(Variable_AddSlot(&object, "e"), 4);
    EXPECT_EQ(Variable_InstanceCount(), 12);
    for (int i = 5; i < 1000; ++i) ASSERT_EQ(Variable_AddSlot(&object, ("n" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(Variable_InstanceCount(), 1004);  // 4 and 125 steps of 8
    EXPECT_EQ(Variable_NameTableSize(false), 1000);
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, VARIABLE_SLOT_BASE + 777), "n777");
    EXPECT_STREQ(Variable_NameTableItem(false, 3), "d");

    Variable_Define("arguments", VARIABLE_SCOPE_SELF, 10000000);
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, 10100000), "arguments");
    Variable_Define("arguments", VARIABLE_SCOPE_SELF, 20000000);
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, 10100000), "<unknown variable>");
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, 20100000), "arguments");
    EXPECT_EQ(Variable_FindInstanceId("arguments"), 20000000);

    Variable_Define("gold", VARIABLE_SCOPE_GLOBAL, 0);
    Variable_Define("keys", VARIABLE_SCOPE_GLOBAL, 1);
    Variable_Define("gold", VARIABLE_SCOPE_GLOBAL, 3);
    EXPECT_EQ(Variable_FindGlobalIndex("gold"), 0);
    Variable_Define("rope", VARIABLE_SCOPE_GLOBAL, 0);  // over gold's first
    EXPECT_EQ(Variable_FindGlobalIndex("gold"), 3);
    EXPECT_EQ(Variable_FindGlobalIndex("rope"), 0);
    Variable_Define("gold", VARIABLE_SCOPE_GLOBAL, 2);
    EXPECT_EQ(Variable_FindGlobalIndex("gold"), 2);
    Variable_Define("keys", VARIABLE_SCOPE_GLOBAL, 1);  // the same name again
    EXPECT_EQ(Variable_FindGlobalIndex("keys"), 1);
    EXPECT_EQ(Variable_FindGlobalIndex("none"), -1);
    // By name on the global object with the object runtime off.
    FakeObject global(4);
    Variable_SetGlobalObject(&global);
    EXPECT_EQ(Variable_AddSlot(&global, "keys"), 1);
    EXPECT_EQ(Variable_AddSlot(&global, "bombs"), 4);
    EXPECT_EQ(Variable_FindSlot(&global, "bombs"), 4);
    EXPECT_EQ(Variable_GlobalCount(), 5);

    // The older layout's name list, by name and by id.
    Variable_SetOldLayout(true);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(Variable_Lookup(("v" + std::to_string(i)).c_str()), VARIABLE_SLOT_BASE + i);
    EXPECT_EQ(Variable_Lookup("v500"), VARIABLE_SLOT_BASE + 500);
    EXPECT_EQ(Variable_FindSlot(&object, "v999"), 999);
    EXPECT_EQ(Variable_FindSlot(&object, "v1000"), -1);
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, VARIABLE_SLOT_BASE + 321), "v321");
    EXPECT_EQ(Variable_NameListCount(), 1000);
}

// Naming a member id costs one keyed look-up whether a name has the id or
// not (a walk of the name map for an id no name has took 5 ms a read with
// 2,000 names; messages and member reads name ids). Each id's best of five
// runs of a million reads in processor time, against the named one's; a
// run past ten times that stops there, so a walk fails at once.
TEST_F(VariableNamesTest, NamingAnIdNoNameHasCostsWhatNamingANamedOneCosts)
{
    Variable_InitNameTables(0, 0, 0);
    FakeObject object(0);
    for (int i = 0; i < 2000; ++i) Variable_AddSlot(&object, ("m" + std::to_string(i)).c_str());
    Variable_Define("arguments", VARIABLE_SCOPE_SELF, 10000000);
    struct Side {
        const char* what;
        int32_t id;
        const char* name;
    } sides[] = {
        {"a named member", VARIABLE_SLOT_BASE + 1234, "m1234"},
        {"a name beyond the table", 10100000, "arguments"},
        {"an id no name has", VARIABLE_SLOT_BASE + 5000000, "<unknown variable>"},
    };
    auto best = [](int32_t id, double limit) {
        return LeastCpuSeconds(5, [&] {
            const double start = ThreadCpuSeconds();
            for (int read = 0; read < 1000000 && ThreadCpuSeconds() - start <= limit; read += 64)
                for (int k = 0; k < 64; ++k) {
                    const char* name = Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, id);
                    asm volatile("" : : "r"(name) : "memory");
                }
            return ThreadCpuSeconds() - start;
        });
    };
    for (const Side& side : sides) EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, side.id), side.name);
    const double named = best(sides[0].id, 1e30);
    const double bound = 10 * named + kCpuNoiseSeconds;
    for (const Side& side : sides) {
        const double took = best(side.id, bound);
        EXPECT_LT(took, bound) << side.what << ": " << took << " s against " << named << " s";
    }
}

TEST_F(VariableNamesTest, FindPutsBuiltinsFirstThenTheKindAsked)
{
    Variable_InitNameTables(1, 1, 0);
    Variable_Define("total", VARIABLE_SCOPE_GLOBAL, 0);
    Variable_Define("stance", VARIABLE_SCOPE_SELF, 0);
    EXPECT_EQ(Variable_Find("speed", VariableKind::Local), Variable_FindBuiltin("speed"));
    EXPECT_EQ(Variable_Find("total", VariableKind::Global), 100000);
    EXPECT_EQ(Variable_Find("total", VariableKind::Instance), -1);
    EXPECT_EQ(Variable_Find("stance", VariableKind::Any), 100000);
    EXPECT_EQ(Variable_Find("missing", VariableKind::Any), -1);
}

// A data file image with a FUNC locals section.
struct LocalsImage {
    std::vector<uint8_t> bytes;
    size_t section = 0;

    LocalsImage() { u32(0x4D524F46); }  // something before the texts, so offsets are not 0

    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    uint32_t text(const char* s)
    {
        u32(static_cast<uint32_t>(std::strlen(s)));
        const auto at = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
        return at;
    }
};

TEST_F(VariableNamesTest, LocalNamesFromTheLocalsSection)
{
    LocalsImage image;
    const uint32_t code = image.text("gml_Script_scr_move");
    const uint32_t a = image.text("dx");
    const uint32_t b = image.text("dy");
    image.section = image.bytes.size();
    image.u32(1);     // entries
    image.u32(2);     // locals
    image.u32(code);
    image.u32(0);
    image.u32(a);
    image.u32(1);
    image.u32(b);
    const uint8_t* section = image.bytes.data() + image.section;
    const size_t length = image.bytes.size() - image.section;
    ASSERT_TRUE(Variable_LoadLocalNames(section, length, image.bytes.data(), image.bytes.size()));
    EXPECT_STREQ(Variable_GetName("gml_Script_scr_move", VARIABLE_SCOPE_LOCAL, 100001), "dy");
    EXPECT_STREQ(Variable_GetName("gml_Script_scr_move", VARIABLE_SCOPE_LOCAL_12, 100000), "dx");
    EXPECT_STREQ(Variable_GetName("gml_Script_scr_move", VARIABLE_SCOPE_LOCAL, 100002), "<unknown variable>");
    EXPECT_STREQ(Variable_GetName("gml_Script_other", VARIABLE_SCOPE_LOCAL, 100000), "<unknown variable>");

    // Locals resolve only while that code entry runs.
    EXPECT_EQ(Variable_Find("dy", VariableKind::Local), -1);
    ScriptHost host = Script_Host();
    host.runningCodeName = [] { return "gml_Script_scr_move"; };
    Script_SetHost(host);
    EXPECT_EQ(Variable_Find("dy", VariableKind::Local), 100001);

    // With the object runtime, a script's owner names the table to use.
    host.scriptOwnerName = [](const char* name) { return std::strcmp(name, "inner") == 0 ? "scr_move" : nullptr; };
    Script_SetHost(host);
    EXPECT_STREQ(Variable_GetName("inner", VARIABLE_SCOPE_LOCAL, 100000), "<unknown variable>");
    ObjectRuntime_SetOn(true);
    LocalsImage second;  // the owner's table is named "zkl_Script_" + owner
    const uint32_t owner = second.text("zkl_Script_scr_move");
    const uint32_t c = second.text("step");
    second.section = second.bytes.size();
    second.u32(1);
    second.u32(1);
    second.u32(owner);
    second.u32(0);
    second.u32(c);
    ASSERT_TRUE(Variable_LoadLocalNames(second.bytes.data() + second.section, second.bytes.size() - second.section,
                                        second.bytes.data(), second.bytes.size()));
    EXPECT_STREQ(Variable_GetName("inner", VARIABLE_SCOPE_LOCAL, 100000), "step");
    // The new section replaced the old tables.
    EXPECT_STREQ(Variable_GetName("gml_Script_scr_move", VARIABLE_SCOPE_LOCAL, 100000), "<unknown variable>");
}

TEST_F(VariableNamesTest, BadLocalsSectionsChangeNothing)
{
    LocalsImage image;
    const uint32_t code = image.text("gml_Script_a");
    const uint32_t a = image.text("v");
    image.section = image.bytes.size();
    image.u32(1);
    image.u32(1);
    image.u32(code);
    image.u32(0);
    image.u32(a);
    const std::vector<uint8_t> good(image.bytes.begin() + static_cast<long>(image.section), image.bytes.end());
    ASSERT_TRUE(Variable_LoadLocalNames(good.data(), good.size(), image.bytes.data(), image.bytes.size()));

    auto with_word = [&](size_t word, uint32_t value) {
        std::vector<uint8_t> section = good;
        for (int i = 0; i < 4; ++i) section[word * 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        return section;
    };
    const std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(good.begin(), good.end() - 1),  // truncated
        with_word(0, 0x7FFFFFFF),                            // entry count beyond the bytes
        with_word(1, 1000),                                  // local count beyond the bytes
        with_word(4, 0xFFFFFF00),                            // text offset outside the file
    };
    for (const auto& section : bad) {
        EXPECT_FALSE(Variable_LoadLocalNames(section.data(), section.size(), image.bytes.data(), image.bytes.size()));
        EXPECT_STREQ(Variable_GetName("gml_Script_a", VARIABLE_SCOPE_LOCAL, 100000), "v");
    }
}

// Naming a member id the table does not hold (messages, and each member read
// of the object runtime) walks the name map once: sixteen times the names
// cost about sixteen times as much, not 256 times.
TEST_F(VariableNamesTest, NamingAnIdPastTheTableWalksTheMapOnce)
{
    const auto cpu_of_naming = [](int32_t names) {
        Variable_InitNameTables(1, 1, 0);
        for (int32_t i = 1; i <= names; ++i) Variable_Define(("member_" + std::to_string(i)).c_str(), VARIABLE_SCOPE_SELF, i);
        EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, 100000 + names), ("member_" + std::to_string(names)).c_str());
        return LeastCpuSeconds(3, [&] {
            return CpuSecondsOf([&] {
                for (int k = 0; k < 32; ++k)
                    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, 100000 + names + 1 + k), "<unknown variable>");
            });
        });
    };
    const double few = cpu_of_naming(256), many = cpu_of_naming(4096);
    EXPECT_LT(many, 64 * few + kCpuNoiseSeconds) << many << " s against " << few << " s for 256 names";
}

// An index no name holds (a member read of an unknown id) is named by the
// same keyed look-up as a held one: no walk of the names, so about what a
// held index costs (a walk for it was a thousand times as much here).
TEST_F(VariableNamesTest, AnIndexNoNameHoldsIsNamedWithoutAWalk)
{
    constexpr int32_t kNames = 1024, kReads = 4096;
    Variable_InitNameTables(1, 1, 0);
    for (int32_t i = 1; i <= kNames; ++i) Variable_Define(("member_" + std::to_string(i)).c_str(), VARIABLE_SCOPE_SELF, i);
    const auto cpu_of_naming = [](int32_t first) {
        return LeastCpuSeconds(3, [&] {
            return CpuSecondsOf([&] {
                for (int32_t k = 0; k < kReads; ++k)
                    ASSERT_NE(Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, 100000 + first + k % kNames), nullptr);
            });
        });
    };
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, 100000 + kNames + 1), "<unknown variable>");
    const double held = cpu_of_naming(1), unheld = cpu_of_naming(kNames + 1);
    EXPECT_LT(unheld, 4 * held + kCpuNoiseSeconds) << unheld << " s against " << held << " s for held indices";
}

TEST_F(VariableNamesTest, MemberIdsOfObjects)
{
    Variable_InitNameTables(2, 2, 0);
    Variable_Define("hp", VARIABLE_SCOPE_SELF, 0);
    Variable_Define("gold", VARIABLE_SCOPE_GLOBAL, 0);
    FakeObject global(2);
    FakeObject object(2);
    Variable_SetGlobalObject(&global);

    // A script object shares the instance variables' ids.
    EXPECT_EQ(Variable_AddSlot(&object, "hp"), 0);
    EXPECT_EQ(Variable_FindSlot(&object, "mana"), -1);
    EXPECT_EQ(Variable_AddSlot(&object, "mana"), 1);
    EXPECT_EQ(Variable_AddSlot(&object, "mana"), 1);
    EXPECT_EQ(Variable_AddSlot(&object, "armour"), 2);  // the table grows past its start size
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, 100002), "armour");

    // The global object, with the runtime off, uses the global table only.
    EXPECT_EQ(Variable_FindSlot(&global, "hp"), -1);
    EXPECT_EQ(Variable_FindSlot(&global, "gold"), 0);
    EXPECT_EQ(Variable_AddSlot(&global, "keys"), 1);
    EXPECT_EQ(Variable_GlobalCount(), 2);
    EXPECT_EQ(Variable_FindInstanceId("keys"), -1);
    ObjectRuntime_SetOn(true);
    EXPECT_EQ(Variable_FindSlot(&global, "hp"), 0);
    EXPECT_EQ(Variable_FindSlot(&global, "keys"), -1);
}

// A game on the object runtime keeps member ids 0 and 1 for the runtime's
// own members: "prototype" is id 0 wherever the game puts it, any other
// name the game gives one of those ids is left for the loader to give an id
// of its own, and no name made later reaches them. The old layout, whose
// ids are the name list's, keeps the list's first two entries.
TEST_F(VariableNamesTest, TheObjectRuntimesOwnMembersKeepTheirIdsFromEveryName)
{
    Variable_InitNameTables(0, 3, 0);
    Variable_ReserveMembers();
    EXPECT_EQ(Variable_Define("prototype", VARIABLE_SCOPE_SELF, 0), 100000);
    EXPECT_EQ(Variable_Define("prototype", VARIABLE_SCOPE_SELF, 2), 100000);
    const struct {
        const char* name;
        int32_t scope;
        int32_t index;
        bool reserved;
    } defines[] = {
        {"hp", VARIABLE_SCOPE_SELF, 0, true},
        {"hp", VARIABLE_SCOPE_SELF, 1, true},
        {"[[ElementStore]]", VARIABLE_SCOPE_SELF, 1, true},
        {"prototype", VARIABLE_SCOPE_SELF, 0, false},
        {"hp", VARIABLE_SCOPE_SELF, 2, false},
        {"hp", VARIABLE_SCOPE_GLOBAL, 0, false},
    };
    for (const auto& d : defines) {
        EXPECT_EQ(Variable_IndexReservedFrom(d.name, d.scope, d.index), d.reserved) << d.name << " " << d.index;
        if (d.reserved) EXPECT_EQ(Variable_Define(d.name, d.scope, d.index), -1) << d.name << " " << d.index;
    }
    EXPECT_EQ(Variable_FindInstanceId("hp"), -1);
    for (const char* name : {"hp", "mp", "[[ElementStore]]", "length"}) EXPECT_GE(Variable_AddSlot(nullptr, name), 2) << name;
    EXPECT_EQ(Variable_FindInstanceId("prototype"), 0);
    // Messages and the debugger's tables still name both ids.
    EXPECT_STREQ(Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, 100001), "[[ElementStore]]");
    EXPECT_STREQ(Variable_NameTableItem(false, 0), "prototype");

    Variable_ResetNames();
    Variable_SetOldLayout(true);
    Variable_ReserveMembers();
    EXPECT_EQ(Variable_Lookup("hp"), 100002);
    EXPECT_EQ(Variable_Lookup("prototype"), 100000);
    EXPECT_EQ(Variable_Lookup("[[ElementStore]]"), 100003);
    EXPECT_EQ(Variable_FindSlot(nullptr, "[[ElementStore]]"), 3);
}

// Asked again without a reset between, the old layout's list keeps the
// runtime's two entries whatever layout the tables had before, and however
// often it is asked.
TEST_F(VariableNamesTest, TheOldLayoutKeepsTheRuntimesMembersAfterAGameOfTheOtherLayout)
{
    Variable_InitNameTables(0, 3, 0);
    Variable_ReserveMembers();
    Variable_SetOldLayout(true);
    Variable_ReserveMembers();
    EXPECT_EQ(Variable_Lookup("hp"), 100002);
    EXPECT_EQ(Variable_Lookup("prototype"), 100000);

    // The next game of the old layout finds them in place.
    Variable_SetOldLayout(true);
    Variable_ReserveMembers();
    EXPECT_EQ(Variable_Lookup("mp"), 100003);
    EXPECT_EQ(Variable_Lookup("[[ElementStore]]"), 100004);
}

}  // namespace
