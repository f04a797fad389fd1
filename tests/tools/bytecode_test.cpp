// Byte code from the manifest to the runner: assembled, written with its
// VARI and FUNC chains, loaded and patched by the runner's reader, compared
// word by word with words worked out by hand; disassembled and assembled
// back; damaged chunks refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <set>
#include <string>
#include <vector>

#include "../support/runner_reset.h"
#include "assembler.h"
#include "core/errors/error.h"
#include "program_fixture.h"
#include "core/memory/memory.h"
#include "disassembler.h"
#include "inspect.h"
#include "manifest.h"
#include "../support/manifest_text.h"
#include "room/scene/room.h"
#include "room/scene/room_switch.h"
#include "room/scene/room_table.h"
#include "runner/instances/object.h"
#include "runner/loading/code_chunks.h"
#include "runner/base/command_line.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/debug_info.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/datafile/game_options.h"
#include "runner/datafile/language.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/code/bytecode.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/code/source_lines.h"
#include "script/variables/variables.h"
#include "../support/error_sink.h"

namespace {

// An empty body is enough for the built-ins registered below, since the tests in this process
// load, patch and inspect code without running it. Code is only run by the separate programs that
// RunProgram starts.
void NoRoutine(RValue*, CInstance*, CInstance*, int, RValue*) {}

// One item of the manifest's "code" list. The constructor's default for `extra` lets a test write
// two or three strings in braces, and it leaves the key out when there is nothing more to say.
struct Entry {
    Entry(std::string n, std::string t, std::string e = "") : name(std::move(n)), text(std::move(t)), extra(std::move(e)) {}
    std::string name;
    std::string text;
    std::string extra;  // more manifest keys, e.g. "\"locals\": 2"
};

// Builds a manifest with one room, one object obj_ball and the given code entries. The entries
// keep their order, so entries[i] becomes code index i, the number Words and FileWords take.
// `more` is pasted in front of the "code" key, so it must be whole keys ending in a comma, as in
// "\"global_init\": [\"init\"], ".
std::string Manifest(const std::vector<Entry>& entries, int version, const std::string& more = "")
{
    std::string m = "{\"header\": {\"name\": \"t\", \"bytecode_version\": " + std::to_string(version) +
                    ", \"room_order\": [0]}, \"rooms\": [{\"name\": \"room0\"}], "
                    "\"objects\": [{\"name\": \"obj_ball\"}], " +
                    more + "\"code\": [";
    for (size_t i = 0; i < entries.size(); ++i) {
        m += (i ? ", " : "") + std::string("{\"name\": \"") + entries[i].name + "\"";
        // An empty text leaves the key out altogether. An entry that shares another's block is
        // written this way, with "shares" and "at" in `extra` in place of a text of its own.
        if (!entries[i].text.empty()) m += ", \"text\": \"" + ManifestText(entries[i].text) + "\"";
        if (!entries[i].extra.empty()) m += ", " + entries[i].extra;
        m += "}";
    }
    return m + "]}";
}

// The runner's reader, with the built-ins the programs call registered.
struct ByteCodeTest : ::testing::Test {
    // `file` is the game as Build wrote it, or as a test damaged it afterwards, and Load takes
    // whatever it holds at that moment. `debug` is the debug information written with it, holding
    // line tables and source texts.
    std::vector<uint8_t> file, debug;
    ErrorSink sink = nullptr;  // installed for each load

    void SetUp() override
    {
        MemoryManager_Init();
        Clean();
    }
    void TearDown() override
    {
        Clean();
        // FileWords and the disassembly test switch resolve_names off, and a failed ASSERT or an
        // early return can leave it off. Resetting the settings here keeps that from reaching the
        // next test.
        CodeChunks_Settings() = CodeChunkSettings();
    }
    // Forgets the loaded game, the variable names and the registered built-ins, so that ids from
    // one load do not carry into the next. Whatever a test wants to read from a loaded game must
    // be read before the next call, and built-ins must be registered again after it, as Load does.
    static void Clean()
    {
        ResetRunnerToProcessStart();
        Room_InstallServices();
        Variable_ResetNames();
        Builtin_FreeAll();
    }

    // Assembles and writes the game into `file` and `debug` without loading it. A fault in the
    // manifest or the assembly text is thrown as std::runtime_error, which the assembler tests
    // catch. `version` chooses the format: 14 gives the old numbering, 16 the new.
    void Build(const std::vector<Entry>& entries, int version = 16, const std::string& more = "")
    {
        file = BuildDataFile(Manifest(entries, version, more), "", "", &debug);
    }

    // Loads `file` as the runner does; false with the fault in `error`.
    bool Load(std::string* error = nullptr)
    {
        // The order matters: the reset drops the built-ins, so they are registered after it, and
        // they must be there before LoadGameData, which turns the names in FUNC and VARI into ids.
        // A name it cannot find is a fatal load error.
        Clean();
        error_sink::Install(sink);
        Builtin_Register("show_debug_message", NoRoutine, 1, 0);
        Builtin_Register("instance_create", NoRoutine, 3, 0);
        Variable_BuiltIn_Init();
        if (!debug.empty()) DebugInfo_Load({debug.begin(), debug.end()});
        // The steps stop at the first one that fails, so the error text read afterwards belongs to
        // that step.
        bool good = GameData_LoadMemory(file.data(), file.size()) && GameData_ReadHeader() && LoadGameData();
        if (!good && error) *error = LoadError_Text(GameData_Error());
        return good;
    }

    // Entry `index`'s words as loaded (patched and renumbered).
    std::vector<uint32_t> Words(int index)
    {
        // Builds the entry from the loaded game's tables. `code` is null when there is no such
        // block, as can happen after a refused load, and the result is then empty. The block's
        // size is in bytes, hence the division by 4.
        CCode entry(index, 0);
        std::vector<uint32_t> words;
        for (int32_t i = 0; entry.code && i < entry.code->size / 4; ++i) words.push_back(VMBuffer_Word(entry.code, i));
        return words;
    }

    // The raw words of entry `index` in the written file.
    std::vector<uint32_t> FileWords(const std::vector<uint8_t>& bytes, int index)
    {
        // This drops the game loaded before, so a test that wants both forms reads the raw words
        // first and calls Load afterwards.
        Clean();
        // Without this the names would be looked up and the words patched. The raw words are
        // wanted here, and Clean has just removed the built-ins the names would need.
        CodeChunks_Settings().resolve_names = false;
        EXPECT_TRUE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader());
        LoadError error;
        CodeReferences refs;
        EXPECT_TRUE(CodeReferences_Build(refs, error)) << error.what;
        std::vector<uint32_t> words;
        // An index past the table gives an empty list instead of a read past the end. The caller's
        // comparison or size check then fails.
        if (size_t(index) >= refs.entries.size()) return words;
        const CodeEntryLayout& e = refs.entries[size_t(index)];
        // `length` counts bytes and `code` is an offset from the start of the file, so the loop
        // steps one 4-byte word at a time. The copy through memcpy makes no demand on the
        // alignment of the file's bytes.
        for (uint32_t at = 0; at < e.length; at += 4) {
            uint32_t w;
            std::memcpy(&w, GameData_State().file.bytes + e.code + at, 4);
            words.push_back(w);
        }
        CodeChunks_Settings().resolve_names = true;
        return words;
    }
};

// Pins the encoding to literal numbers instead of comparing the assembler with the reader, which
// would not notice if both made the same mistake.
TEST_F(ByteCodeTest, AssembledWordsLoadAsWorkedOutByHand)
{
    Build({{"scr_a",
            "push.i -1\n"        // 0x840FFFFF
            "push.d 1.5\n"       // 12 bytes
            "push.int32 7\n"     // 0xC0020000 7
            "set.eq.i.i\n"       // 0x15220300
            "b end\n"            // two words on
            "popz.v\n"
            "end:\n"
            "ret.v\n"}});
    ASSERT_TRUE(Load());
    const std::vector<uint32_t> w = Words(0);
    // The instructions take 1, 3, 2, 1, 1, 1 and 1 words, ten in all. The branch is word 7 and its
    // label word 9, so its distance is 2, counted from the branch's own word.
    ASSERT_EQ(w.size(), 10u);
    EXPECT_EQ(w[0], 0x840FFFFFu);
    EXPECT_EQ(w[1], 0xC0000000u);  // push.d: the word and two operand words
    // The operand's low half comes first. 1.5 has the bits 0x3FF8000000000000, so w[2] is 0 and
    // w[3] is 0x3FF80000.
    const double d = 1.5;
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    EXPECT_EQ(w[2], uint32_t(bits));
    EXPECT_EQ(w[3], uint32_t(bits >> 32));
    EXPECT_EQ(w[4], 0xC0020000u);
    EXPECT_EQ(w[5], 7u);
    EXPECT_EQ(w[6], 0x15220300u);
    EXPECT_EQ(w[7], 0xB6000002u);  // two words on, past popz
    EXPECT_EQ(w[8], 0x9E050000u);
    EXPECT_EQ(w[9], 0x9C050000u);
}

// A try statement's positions: push.i and push.int32 of a label push its
// byte offset in the entry's text.
TEST_F(ByteCodeTest, APushOfALabelPushesItsByteOffset)
{
    Build({{"scr_a",
            "push.i there\n"      // 0x840F0000 | 24
            "push.int32 there\n"  // 0xC0020000 24
            "push.d 1\n"
            "there:\n"
            "push.i 0\n"}});
    ASSERT_TRUE(Load());
    const std::vector<uint32_t> w = Words(0);
    // One word for push.i, two for push.int32, three for push.d and one for the last push.i make
    // seven. The label follows the first three, at 4 + 8 + 12 = 24 bytes, which is 0x18 in the low
    // half of w[0].
    ASSERT_EQ(w.size(), 7u);
    EXPECT_EQ(w[0], 0x840F0018u);
    EXPECT_EQ(w[1], 0xC0020000u);
    EXPECT_EQ(w[2], 24u);
}

// Each instruction here is two words, the instruction and then its reference, so the references
// are the odd words 1 to 15. In the file the references to one name are chained, and loading
// replaces every link with the id.
TEST_F(ByteCodeTest, VariableChainsRewriteEveryReferenceKeepingTheFlagBits)
{
    Build({{"scr_a",
            "push.v self.hp\n"
            "push.v *self.hp[]\n"
            "pop.v.v !self.hp\n"
            "push.v global.points\n"
            "push.v local.i\n"
            "push.v self.x\n"
            "call.i show_debug_message 1\n"
            "call.i show_debug_message 2\n"}});
    ASSERT_TRUE(Load());
    const std::vector<uint32_t> w = Words(0);
    ASSERT_EQ(w.size(), 16u);
    // Instance, global and local ids are stored with 100000 added, while a built-in variable's id
    // is stored as it is, as w[11] shows for x. One number therefore tells both the kind and the
    // index.
    const uint32_t hp = uint32_t(Variable_FindInstanceId("hp")) + 100000;
    ASSERT_GE(Variable_FindInstanceId("hp"), 0);
    // Three references to hp: each keeps its top four bits.
    EXPECT_EQ(w[1], 0xA0000000u | hp);
    // The top four bits tell how the variable is reached: 0xA for the plain form, 0 for the array
    // form written *self.hp[], and 0xB for the form marked with an exclamation mark. A patch that
    // wrote the bare id would lose them.
    EXPECT_EQ(w[3], 0x00000000u | hp);
    EXPECT_EQ(w[5], 0xB0000000u | hp);
    EXPECT_EQ(w[0], 0xC005FFFFu);  // scope -1 in the immediate
    EXPECT_EQ(w[7], 0xA0000000u | uint32_t(100000 + Variable_FindGlobalIndex("points")));
    EXPECT_EQ(w[9], 0xA0000000u | 100000u);  // local slot 0
    EXPECT_EQ(w[11], 0xA0000000u | uint32_t(Variable_FindBuiltin("x")));
    // FUNC replaces the whole word with the function id.
    int id = -1;
    ASSERT_TRUE(Builtin_Find("show_debug_message", &id));
    // Both calls refer to one FUNC record, so both words get the same id. The argument count is
    // not part of the reference: it stays in the low bits of the call word before it, 1 in w[12].
    EXPECT_EQ(w[13], uint32_t(id));
    EXPECT_EQ(w[15], uint32_t(id));
    EXPECT_EQ(w[12], 0xD9020001u);
}

TEST_F(ByteCodeTest, NewFormatHeadWithNoInstanceVariablesGivesTwoSlots)
{
    Build({{"scr_a", "push.v global.score\npopz.v\n"}});
    ASSERT_TRUE(Load());
    // The entry refers to a global variable alone, so the 2 does not come from counting instance
    // references in the code.
    EXPECT_EQ(Variable_InstanceCount(), 2);
}

// In a game on the object runtime the global object is a script object like
// any other: a global variable takes the member id of its name, shared with
// instance variables and object members, after the two ids the runtime
// keeps for a function's prototype and an array's element store. Only a
// game on the runtime is numbered so.
TEST_F(ByteCodeTest, ObjectRuntimeGlobalsShareTheMemberNumberingAfterTheReservedIds)
{
    const std::vector<Entry> code = {{"scr_a",
                                      "push.v global.keep\n"
                                      "push.v self.keep\n"
                                      "push.v global.points\n"
                                      "push.v self.hp\n"
                                      "call.i show_debug_message 1\n"}};
    // The same code is loaded under both numberings, so the flag in the header is the one
    // difference between the two passes.
    for (bool runtime : {true, false}) {
        std::string manifest = Manifest(code, 16);
        if (runtime) {
            const std::string version = "\"bytecode_version\": 16";
            // The key is inserted straight after the version number, which puts it inside the
            // header object. The search text must match what Manifest writes, including the space
            // and the number 16.
            manifest.insert(manifest.find(version) + version.size(), ", \"info_flags\": [\"object_runtime\"]");
        }
        file = BuildDataFile(manifest, "", "", &debug);
        ASSERT_TRUE(Load()) << runtime;
        const std::vector<uint32_t> w = Words(0);
        ASSERT_EQ(w.size(), 10u);
        // Takes off the flag bits and then the 100000 that marks a named variable. A word of
        // 0xA0000000 + 100002 gives 2. It suits instance and global references, not built-in
        // variables, which carry no 100000.
        const auto id = [&](size_t i) { return int32_t(w[i] & VM_REF_ID_MASK) - 100000; };
        if (runtime) {
            EXPECT_EQ(Variable_FindInstanceId("prototype"), 0);
            EXPECT_NE(Variable_FindInstanceId("[[ElementStore]]"), 1) << "no name reaches the element store";
            EXPECT_EQ(id(1), Variable_FindInstanceId("keep"));
            EXPECT_EQ(id(3), id(1)) << "global.keep and self.keep name one member";
            EXPECT_EQ(id(5), Variable_FindInstanceId("points"));
            EXPECT_EQ(id(7), Variable_FindInstanceId("hp"));
            // The ids of keep, points and hp must differ, so the set keeps all three. Its smallest
            // member must be at least 2, because ids 0 and 1 are the reserved ones.
            const std::set<int32_t> ids = {id(1), id(5), id(7)};
            EXPECT_EQ(ids.size(), 3u);
            EXPECT_GE(*ids.begin(), 2);
            EXPECT_EQ(Variable_FindGlobalIndex("keep"), -1);
        } else {
            EXPECT_EQ(Variable_FindInstanceId("prototype"), -1);
            // Without the runtime, globals and instance variables are counted separately. The two
            // keeps may then have equal numbers by chance, so each is compared with its own table
            // and not with the other.
            EXPECT_EQ(id(1), Variable_FindGlobalIndex("keep"));
            EXPECT_EQ(id(5), Variable_FindGlobalIndex("points"));
            EXPECT_EQ(id(3), Variable_FindInstanceId("keep"));
        }
    }
}

// Renumbering changes the low five bits of the top byte, the opcode, and leaves the three bits
// above them. The ret byte 0x9D is 0x80 + 29 and becomes 0x9C, which is 0x80 + 28; the pop byte
// 0x41 is 0x40 + 1 and becomes 0x45, which is 0x40 + 5.
TEST_F(ByteCodeTest, OldFormatWordsAreRenumberedOnLoad)
{
    Build({{"scr_a", "push.int32 1\npush.int32 2\nset.eq.i.i\nbreak.e\npop.v.i self.hp\nret.i\n"}}, 14);
    // The file holds the old numbering.
    const std::vector<uint32_t> raw = FileWords(file, 0);
    ASSERT_EQ(raw.size(), 9u);
    // The old word says "equal" through its opcode, 0x13, with nothing in its low half. The new
    // one has the shared comparison opcode 0x15 and the kind, 3, in bits 8 to 15, so renumbering
    // has to fill that field as well.
    EXPECT_EQ(raw[4], 0x13220000u);
    EXPECT_EQ(raw[5], 0xFF0F0000u);
    EXPECT_EQ(raw[6] >> 24, 0x41u);  // pop: old opcode 1 with its flags
    EXPECT_EQ(raw[8] >> 24, 0x9Du);  // ret: old opcode 29
    // FileWords has cleared the loaded state, so the game is loaded afresh before its words are
    // read.
    ASSERT_TRUE(Load());
    const std::vector<uint32_t> w = Words(0);
    EXPECT_EQ(w[4], 0x15220300u);
    EXPECT_EQ(w[5], 0xFF0F0000u);  // old opcode 31 stays 31
    EXPECT_EQ(w[6], 0x4525FFFFu);
    EXPECT_EQ(w[7], 0xA0000000u | uint32_t(Variable_Lookup("hp")));
    EXPECT_EQ(w[8], 0x9C020000u);
}

TEST_F(ByteCodeTest, SharedBlocksStartAtTheirLabel)
{
    Build({{"scr_a", "push.i 1\nsecond:\npush.i 2\nret.i\n", "\"arguments\": 3, \"flags\": 5, \"locals\": 4"},
           {"scr_b", "", "\"shares\": \"scr_a\", \"at\": \"second\""}});
    ASSERT_TRUE(Load());
    CCode a(0, 0), b(1, 0);
    ASSERT_NE(a.code, nullptr);
    ASSERT_NE(b.code, nullptr);
    EXPECT_EQ(a.code->code, b.code->code);
    // push.i 1 is a single word, so the label "second" is 4 bytes in. Both entries point at the
    // same block and differ in where they start, so code that runs or prints scr_b must add
    // codeOffset.
    EXPECT_EQ(b.codeOffset, 4);
    EXPECT_EQ(a.codeOffset, 0);
    EXPECT_EQ(a.argCount, 3);
    EXPECT_EQ(a.argFlags, 5);
    EXPECT_EQ(a.localsCount, 4);
    EXPECT_STREQ(b.name, "scr_b");
}

TEST_F(ByteCodeTest, CodeEntriesTakeLineTablesAndSourceTextsFromTheDebugFile)
{
    const std::string text = "push.i 1\n; a comment\npush.i 2\nret.i\n";
    Build({{"scr_a", text}, {"scr_src", "push.i 1\n.line 2\npush.i 2\n", "\"source\": \"first\\nsecond line\\n\""}});
    ASSERT_TRUE(Load());
    CCode a(0, 0), s(1, 0);
    EXPECT_STREQ(a.sourceText, text.c_str());
    ASSERT_NE(a.lineTable, nullptr);
    EXPECT_EQ(a.lineTable->size, 3 * 8);  // one pair per instruction
    const VMLineEntry* e = VM_FindLineEntry(a.lineTable, 5);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->offset, 4u);
    EXPECT_EQ(VM_SourceLine(e, a.sourceText, nullptr), 3);
    EXPECT_STREQ(VM_SourceLineText(VM_FindLineEntry(a.lineTable, 8), a.sourceText), "ret.i");

    EXPECT_STREQ(VM_SourceLineText(VM_FindLineEntry(s.lineTable, 0), s.sourceText), "first");
    EXPECT_EQ(VM_SourceLine(VM_FindLineEntry(s.lineTable, 4), s.sourceText, nullptr), 2);
    EXPECT_STREQ(VM_SourceLineText(VM_FindLineEntry(s.lineTable, 4), s.sourceText), "second line");
}

TEST_F(ByteCodeTest, ScriptsAndGlobalInitNameTheirEntries)
{
    Build({{"scr_a", "ret.i\n"}, {"init", "exit.i\n"}}, 16,
          "\"scripts\": [{\"name\": \"scr_move\", \"code\": \"scr_a\"}, null, {\"name\": \"scr_two\", \"code\": 1}], "
          "\"global_init\": [\"init\", \"scr_a\"], ");
    ASSERT_TRUE(Load());
    const GameDataState& state = GameData_State();
    // The list holds code indexes in the order given, not in the order of the code list: init is
    // entry 1 and scr_a entry 0, so the file must hold 1 and then 0.
    ASSERT_EQ(state.global_init_code.count, 2u);
    int32_t first, second;
    std::memcpy(&first, state.file.bytes + state.global_init_code.entries, 4);
    std::memcpy(&second, state.file.bytes + state.global_init_code.entries + 4, 4);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    for (const ChunkEntry& chunk : state.chunks) {
        if (chunk.tag != tags::SCPT) continue;
        // The chunk's data starts 8 bytes past the chunk's offset; the damage tests below add the
        // same 8.
        const uint8_t* data = state.file.bytes + chunk.offset + 8;
        ASSERT_TRUE(Script_Load(data, chunk.length, state.file.bytes, state.file.size));
    }
    // A null in the list keeps its place, so scr_move is 0, the gap is 1 and scr_two is 2. Closing
    // the gap would shift the ids of all later scripts. Code may be given by name or, as for
    // scr_two, by index.
    EXPECT_EQ(Script_Find("scr_move"), 0);
    EXPECT_EQ(Script_Find("scr_two"), 2);
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_EQ(Script_Get(2)->codeId, 1);
    Script_FreeAll();
}

TEST_F(ByteCodeTest, ObjectEventsAndRoomCodeTakeEntriesByName)
{
    file = BuildDataFile(
        R"({"header": {"name": "t", "room_order": [0]},
            "objects": [{"name": "obj_ball", "events": [{"type": "create", "code": "obj_ball_create"}]}],
            "rooms": [{"name": "room0", "creation_code": "room_start",
                       "instances": [{"object": "obj_ball", "x": 1, "y": 2, "creation_code": "inst_start"}]}],
            "code": [{"name": "room_start", "text": "exit.i"}, {"name": "obj_ball_create", "text": "exit.i"},
                     {"name": "inst_start", "text": "exit.i"}]})",
        "", "", &debug);
    ASSERT_TRUE(Load());
    // Type 0, subtype 0 is the create event. The code list is not in the order in which the
    // manifest uses the entries, so the names below match only if the entries were looked up by
    // name.
    CEvent* create = Object_Get(0)->GetEvent(0, 0);
    ASSERT_NE(create, nullptr);
    ASSERT_NE(create->code, nullptr);
    EXPECT_STREQ(create->code->name, "obj_ball_create");
    CRoom* room = Room_Get(0);
    ASSERT_NE(room, nullptr);
    ASSERT_NE(room->creation_code, nullptr);
    EXPECT_STREQ(room->creation_code->name, "room_start");
    // A stored instance holds the index of its creation code, whereas the room holds a pointer,
    // hence the extra lookup.
    const CCode* instance_code = Code_GetByIndex(room->StoredInstance(0).creation_code);
    ASSERT_NE(instance_code, nullptr);
    EXPECT_STREQ(instance_code->name, "inst_start");
    // An unknown code name is refused while the file is being built, so no file with a dangling
    // index comes out.
    EXPECT_THROW(BuildDataFile(R"({"objects": [{"name": "o", "events": [{"type": "create", "code": "nothing"}]}]})", ""),
                 std::runtime_error);
}

TEST_F(ByteCodeTest, AssemblerErrorsNameTheEntryAndLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"push.i 1\npush.i 2\nret.i\nb top\n", "code.scr_a line 4: unknown label 'top'"},
        {"frob.i\n", "code.scr_a line 1: unknown instruction 'frob'"},
        {"add.i 1\n", "code.scr_a line 1: add takes 2 type suffixes"},
        {"push.v nowhere.x\n", "code.scr_a line 1: unknown scope 'nowhere'"},
        {"set.i.i\n", "code.scr_a line 1: unknown comparison kind 'i'"},
        {"push.s \"open\n", "code.scr_a line 1: a quoted text is not closed"},
        {"a:\na:\n", "code.scr_a line 2: label 'a' is defined twice"},
        {"push.i nowhere\n", "code.scr_a line 1: unknown label 'nowhere'"},
        {"push.int32 nowhere\n", "code.scr_a line 1: unknown label 'nowhere'"},
    };
    // The text is searched for within the message, so anything the writer puts around it is
    // allowed. Building without an exception counts as a failure too.
    for (const Case& c : cases) {
        try {
            Build({{"scr_a", c.text}});
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // push.i holds 16 bits: a label past 32767 bytes is pushed with push.int32.
    std::string far = "push.i far\n";
    // 8192 instructions of 4 bytes are 32768 bytes, and the push.i in front adds 4, so the label
    // lands at 32772, just past the largest signed 16-bit number, 32767.
    for (int k = 0; k < 8192; ++k) far += "popz.v\n";
    try {
        Build({{"scr_a", far + "far:\nret.v\n"}});
        ADD_FAILURE() << "a far label was accepted by push.i";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("code.scr_a line 1: label 'far' is at byte 32772, past what push.i holds; push it with push.int32"),
                  std::string::npos) << e.what();
    }
    // substr(11) cuts off "push.i far\n", which is eleven characters, so the same body follows the
    // wider push. That push is 8 bytes long and its label lies at 32776.
    EXPECT_NO_THROW(Build({{"scr_a", "push.int32 far\n" + far.substr(11) + "far:\nret.v\n"}}));
    EXPECT_THROW(Build({{"scr_a", "push.i 1\n"}}, 14), std::runtime_error);  // no old form
    // No entry named scr_a exists in this manifest, so there is no block to share.
    EXPECT_THROW(Build({{"scr_b", "", "\"shares\": \"scr_a\", \"at\": \"x\""}}), std::runtime_error);
}

TEST_F(ByteCodeTest, InfoShowsSourceLinesBesideTheDisassembly)
{
    Build({{"scr_src", "push.i 1\n.line 2\npush.i 2\npopz.i\n", "\"source\": \"first\\n  second line\\n\""}});
    const std::string base = testing::TempDir() + "bytecode_info_" + std::to_string(getpid());
    std::ofstream(base + ".win", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), long(file.size()));
    // PrintDataFileInfo is given just the .win path, so the debug file must lie beside it under
    // the same base name for the source lines to appear.
    std::ofstream(base + ".kxdebug", std::ios::binary)
        .write(reinterpret_cast<const char*>(debug.data()), long(debug.size()));
    std::FILE* out = std::tmpfile();
    ASSERT_EQ(PrintDataFileInfo((base + ".win").c_str(), out, stderr), 0);
    // The output was written through this same stream, so the position stands at its end and must
    // go back before reading.
    std::rewind(out);
    std::string text;
    // `c` is an int so that EOF stays distinct from a byte of value 255.
    for (int c; (c = std::fgetc(out)) != EOF;) text += char(c);
    std::fclose(out);
    EXPECT_NE(text.find("    push.i 1  ; 1: first\n    push.i 2  ; 2: second line\n    popz.i\n"), std::string::npos)
        << text;
    std::remove((base + ".win").c_str());
    std::remove((base + ".kxdebug").c_str());
}

// Every instruction form the assembler writes, in the current numbering.
const char* const kEveryForm =
    "start:\n"
    "push.d 1.25\npush.d -0\npush.d bits:0x7ff8000000000001\npush.f 0.1\npush.int32 -7\npush.int64 9007199254740993\n"
    "push.bool true\npush.bool false\npush.v self.x\npush.v other.hp\npush.v global.score\npush.v local.i\n"
    "push.v obj_ball.speed\npush.v *self.hp[]\npush.v +-5.hp\npush.v 3.#7\npush.s \"a \\\"q\\\"\\n\"\npush.ds 4\n"
    "push.e 5\npushv.v\npushv.i 3\n"
    "push.l local.i\npush.g global.score\npush.b builtin.room\npush.i -1\npush.i.i 2\n"
    "pop.v.v self.hp\npop.v.i !global.score\npop.e.v\npop.i.d local.i\npopv.e.v 513\n"
    "dup.i 1\ndup.v\nconv.i.d\nconv.d.v\nconv.b.s\n"
    "mul.d.d\ndiv.i.l\nrem.d.d\nmod.l.i\nadd.s.s\nadd.d.v 1\nsub.f.d\nand.b.b\nor.i.i\nxor.l.l\n"
    "neg.d.d\nnot.b.b\nshl.i.i\nshr.i.i -32768\n"
    "set.lt.i.i\nset.le.d.d\nset.eq.s.s\nset.ne.v.v\nset.ge.l.l\nset.gt.b.b\n"
    "b start\nbt end\nbf start\n"
    "call.i show_debug_message 1\ncall.i #600000 0\ncall.v 2\n"
    "pushenv start\npushenv.v start\npopenv end\n"
    "tail:\nret.v\nexit.i\npopz.v\nbreak.e 65535\n.word 0x42000000\n"
    "end:\n";

// The forms the old renumbering produces (no push.l/.g/.b/.i, no popz,
// comparison kinds 1 to 6 only).
const char* const kOldForms =
    "start:\n"
    "push.d 2.5\npush.int32 -7\npush.int64 -9\npush.bool true\npush.v self.x\npush.v global.score\n"
    "push.v *other.hp[]\npush.s \"text\"\npushv.v\npush.e 3\n"
    "pop.v.v self.hp\npop.v.i global.score\npopv.e.v 1\ndup.i\nconv.i.d\n"
    "mul.d.d\ndiv.d.d\nrem.i.i\nmod.i.i\nadd.d.d\nsub.d.d\nand.i.i\nor.i.i\nxor.i.i\nneg.d.d\nnot.b.b\n"
    "shl.i.i\nshr.i.i\nset.lt.i.i\nset.le.i.i\nset.eq.i.i\nset.ne.i.i\nset.ge.i.i\nset.gt.i.i\n"
    "b start\nbt end\nbf start\ncall.i show_debug_message 1\npushenv end\npopenv start\nret.v\nexit.i\nbreak.e 2\n"
    "end:\n";

// The round trip runs text, file, disassembly, text, file, and compares the raw words of the two
// files. Operands, flags and the links between references must therefore all survive, not just the
// instruction names.
TEST_F(ByteCodeTest, DisassemblyAssemblesBackToTheSameWords)
{
    struct Case {
        int version;
        const char* text;
    };
    for (const Case& c : {Case{16, kEveryForm}, Case{14, kOldForms}}) {
        SCOPED_TRACE(c.version);
        // Shared blocks are used for the new format alone; in version 14 the second entry gets a
        // text of its own, so both passes have two entries.
        Build({{"scr_all", c.text, "\"arguments\": 2, \"flags\": 1"}, {"scr_tail", "", c.version >= 15 ? "\"shares\": \"scr_all\", \"at\": \"tail\"" : "\"text\": \"ret.i\""}},
              c.version);
        const std::vector<uint8_t> first = file;
        Clean();
        // The disassembler needs the references as the file has them. Patching would replace them
        // with ids, and the built-ins it would look up were dropped by Clean.
        CodeChunks_Settings().resolve_names = false;
        ASSERT_TRUE(GameData_LoadMemory(first.data(), first.size()) && GameData_ReadHeader());
        std::vector<DisassembledEntry> entries;
        bool new_format = false;
        std::string error;
        ASSERT_TRUE(DisassembleLoadedCode(&entries, &new_format, &error)) << error;
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(new_format, c.version >= 15);
        // First and last place agree when .word occurs once or not at all. The new forms contain
        // one on purpose and the old forms none, so a second one would mean that some instruction
        // was not recognised and was printed as a bare number.
        EXPECT_EQ(entries[0].text.find(".word"), entries[0].text.rfind(".word")) << entries[0].text;

        std::vector<Entry> again;
        for (const DisassembledEntry& e : entries) {
            std::string extra = "\"arguments\": " + std::to_string(e.arguments) + ", \"flags\": " + std::to_string(e.flags);
            // A sharing entry takes just these two keys in place of the argument count and flags.
            // The label named by `at` has to appear in the text printed for the entry it shares.
            if (!e.shares.empty()) extra = "\"shares\": \"" + e.shares + "\", \"at\": \"" + e.at + "\"";
            again.push_back({e.name, e.text, extra});
        }
        Build(again, c.version);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(FileWords(file, i), FileWords(first, i)) << entries[size_t(i)].text;
    }
}

// A file with one entry whose words and chains the cases below damage.
struct Damage : ByteCodeTest {
    // Where the data of each chunk begins, as an offset into `file`. The places hold for the file
    // last loaded before Locate ran; changing a word does not move them, but a new Build can.
    uint64_t code_begin = 0, vari_begin = 0, func_begin = 0;

    // Reads the chunk table of the loaded game, so GameData_LoadMemory must have succeeded on
    // `file` first. A chunk that is not in the table leaves its old value standing.
    void Locate()
    {
        for (const ChunkEntry& chunk : GameData_State().chunks) {
            if (chunk.tag == tags::CODE) code_begin = chunk.offset + 8;
            if (chunk.tag == tags::VARI) vari_begin = chunk.offset + 8;
            if (chunk.tag == tags::FUNC) func_begin = chunk.offset + 8;
        }
    }
    // Overwrites one word of `file`, not of the loaded game, so it takes effect at the next Load.
    // The caller keeps `at` + 4 within the file.
    void Put(uint64_t at, uint32_t value) { std::memcpy(file.data() + at, &value, 4); }
    uint32_t Get(uint64_t at) const
    {
        uint32_t v;
        std::memcpy(&v, file.data() + at, 4);
        return v;
    }
};

TEST_F(Damage, DamagedByteCodeChunksAreRefusedNamingWhatIsWrong)
{
    Build({{"scr_a", "push.v self.hp\npush.v self.hp\ncall.i show_debug_message 1\nret.v\n"}});
    // The undamaged file must load first: this gives Locate its chunk table and shows that the
    // refusals below come from the damage.
    ASSERT_TRUE(Load());
    const std::vector<uint8_t> good = file;
    Locate();
    // New format: CODE list (count, one offset), record {name, length, locals, args, rel, start}.
    const uint64_t record = Get(code_begin + 4);
    const uint64_t vari_record = vari_begin + 12;  // {name, scope, id, count, first}
    const uint64_t func_record = func_begin + 4;   // {name, count, first}
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* message;
    };
    // The lambdas run after `file` has been restored, so Get sees good values. The record's `rel`
    // counts from its own field at record + 12, so the code starts at record + 12 + rel, and 4
    // more reaches the first reference to hp. That name has two references, so a count of 3 makes
    // the reader follow one link too many.
    const Case cases[] = {
        {"chain leaving the code", [&] { Put(code_begin + Get(record + 12) + record + 12 - code_begin + 4, 0x0FFFFF00u | 0xA0000000u); },
         "is not a word of any code entry"},
        {"chain longer than its count", [&] { Put(vari_record + 12, 3); }, "already referred to"},
        {"code outside the chunk", [&] { Put(record + 12, 0x7FFFFF00u); }, "lies outside the chunk"},
        {"odd length", [&] { Put(record + 4, 6); }, "not a multiple of 4"},
        {"id past its table", [&] { Put(vari_record + 8, 50); }, "past the declared count"},
        {"function chain leaving the code", [&] { Put(func_record + 8, 4); }, "is not a word of any code entry"},
        {"entry offset past the code", [&] { Put(record + 16, 400); }, "entry offset 400"},
        {"nameless entry", [&] { Put(record, 0); }, "has no name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the good bytes, so damage does not add up and the message can be
        // tied to one change.
        file = good;
        c.damage();
        std::string error;
        EXPECT_FALSE(Load(&error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Refused before any word was written.
        ASSERT_EQ(GameData_State().file.size, file.size());
        EXPECT_EQ(std::memcmp(GameData_State().file.bytes, file.data(), file.size()), 0);
    }
}

// KeepFatal is a plain function with nothing to capture into, so the reports gather here. The test
// of unknown names clears the list before each load, which lets it count one report per load.
std::vector<std::string> g_fatal;
void KeepFatal(const char* text, bool) { g_fatal.emplace_back(text); }

// Every word of the three chunks set to values that break offsets, counts
// and chains: each load is refused or loads, never reads outside the file.
TEST_F(Damage, AnyDamagedWordOfTheByteCodeChunksIsSurvived)
{
    Build({{"scr_a", "push.v self.hp\npush.v global.points\npop.v.v local.i\ncall.i show_debug_message 1\n"
                     "b end\nend:\npush.s \"t\"\nret.v\n"},
           {"scr_b", "", "\"shares\": \"scr_a\", \"at\": \"end\""}});
    ASSERT_TRUE(Load());
    const std::vector<uint8_t> good = file;
    std::vector<std::pair<uint64_t, uint64_t>> regions;
    // The bounds are copied out before the loop, because each Load below replaces the state the
    // chunk table belongs to.
    for (const ChunkEntry& chunk : GameData_State().chunks)
        if ((chunk.tag == tags::CODE || chunk.tag == tags::VARI || chunk.tag == tags::FUNC) && chunk.length != 0)
            regions.emplace_back(chunk.offset + 8, chunk.offset + 8 + chunk.length);
    int refused = 0, loaded = 0;
    for (auto [begin, end] : regions) {
        for (uint64_t at = begin; at + 4 <= end; at += 4) {
            // Zero, one, the extremes of signed and unsigned words, the first offset past the
            // file, and the word's own value moved on by one word. The list is made before the
            // inner loop, when earlier damage may remain in `file` but the word at `at` is still
            // as it was built.
            for (uint32_t value : {0u, 1u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, uint32_t(good.size()), Get(at) + 4}) {
                file = good;
                Put(at, value);
                sink = KeepFatal;
                (Load() ? loaded : refused) += 1;
                // The entries are read after refused loads as well, so whatever state a failed
                // load leaves behind must still be readable, if only as an empty entry.
                for (int i = 0; i < 2; ++i) Words(i);
            }
        }
    }
    // With both counts above zero the sweep has covered both outcomes. A reader that refused
    // everything, or accepted everything, would otherwise pass.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

TEST_F(Damage, UnknownNamesAreFatalLoadErrors)
{
    Build({{"scr_a", "push.v builtin.x\ncall.i show_debug_message 1\nret.v\n"}});
    ASSERT_TRUE(Load());
    Locate();
    const std::vector<uint8_t> good = file;
    // The first field of a record is the place of its name, so copying one record's field into the
    // other gives a name that can be read but belongs to the other kind. Both are fetched before
    // either is changed.
    const uint32_t vari_name = Get(vari_begin + 12), func_name = Get(func_begin + 4);
    struct Case {
        uint64_t at;
        uint32_t name;
        const char* message;
    };
    // The records are pointed at each other's names: no variable is called
    // "show_debug_message" and no function "x".
    const Case cases[] = {
        {vari_begin + 12, func_name, "Error on load\nUnable to find variable show_debug_message\n"},
        {func_begin + 4, vari_name, "Error on load\nUnable to find function x\n"},
    };
    for (const Case& c : cases) {
        file = good;
        Put(c.at, c.name);
        g_fatal.clear();
        sink = KeepFatal;
        error_sink::ExpectFatal expect(c.message);
        // The result is not looked at; the report kept by the sink decides, and there must be
        // exactly one.
        Load();
        ASSERT_EQ(g_fatal.size(), 1u);
        EXPECT_NE(g_fatal[0].find(c.message), std::string::npos) << g_fatal[0];
    }
}

// Returns the whole file unchanged. A file that cannot be opened gives an empty text, so a search
// in it fails and the test reports it.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command, so callers put paths in single quotes. Returns the exit status, or -1 if
// the program did not exit by itself, a value that none of the expected statuses has. `err`
// receives the error output and must not be null.
int RunProgram(const std::string& command, std::string* err)
{
    const std::string err_path = testing::TempDir() + "bytecode_err_" + std::to_string(getpid()) + ".txt";
    // A caller that wants the output redirects it with " >'" and a path. Otherwise it is thrown
    // away, and adding a second redirection would take the output from the caller's file.
    const bool to_file = command.find(" >'") != std::string::npos;
    const int raw = child_process::Run(command + (to_file ? "" : " >/dev/null") + " 2>'" + err_path + "'", 120);
    *err = ReadText(err_path);
    std::remove(err_path.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST_F(Damage, ProgramsRefuseDamagedCodeAndUnknownNamesWithStatusOne)
{
    // The writer does not check that a called function exists, so this builds. The fault shows
    // when names are resolved, which `info` does not need and which `check` and the runner both
    // do.
    Build({{"scr_a", "push.v self.hp\ncall.i no_such_function 0\nret.v\n"}});
    const std::string base = testing::TempDir() + "bytecode_" + std::to_string(getpid());
    const std::string path = base + ".win";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), long(file.size()));
    std::string err;
    const std::string info_path = base + ".txt";
    EXPECT_EQ(RunProgram(std::string("'") + DATAFILE_PROGRAM + "' info '" + path + "' >'" + info_path + "'", &err), 0);
    const std::string info = ReadText(info_path);
    // The push and the call take 8 bytes each and ret 4, which gives the 20 bytes printed here and
    // puts the call at offset 8, the place `check` reports below.
    EXPECT_NE(info.find("code (CODE): 1, new format\n  0 scr_a: locals 0 [], arguments 0, flags 0, 20 bytes\n"
                        "    push.v self.hp\n    call.i no_such_function 0\n    ret.v\n"),
              std::string::npos)
        << info;
    std::remove(info_path.c_str());
    // check refuses what the runner refuses, at the call (no debug information: at its offset).
    EXPECT_EQ(RunProgram(std::string("'") + DATAFILE_PROGRAM + "' check '" + path + "'", &err), 1) << err;
    EXPECT_NE(err.find(": code.scr_a at offset 8 (call.i no_such_function 0): Error on load: Unable to find function "
                       "no_such_function\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(RunProgram(std::string("'") + RUNNER_PROGRAM + "' -headless -game '" + path + "'", &err), 1);
    EXPECT_NE(err.find("Unable to find function no_such_function"), std::string::npos) << err;

    // Only the chunk places are needed: the names would end this process.
    Clean();
    // Header and code are left unread, as the chunk table is all Locate uses.
    ASSERT_TRUE(GameData_LoadMemory(file.data(), file.size()));
    Locate();
    Put(vari_begin + 12 + 12, 5);  // hp's chain: five references where there is one
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), long(file.size()));
    // The damaged chain is now reported in place of the unknown function, so chains are checked
    // before names are looked up.
    EXPECT_EQ(RunProgram(std::string("'") + DATAFILE_PROGRAM + "' check '" + path + "'", &err), 1);
    EXPECT_NE(err.find("VARI record 0 (\"hp\")"), std::string::npos) << err;
    EXPECT_EQ(RunProgram(std::string("'") + RUNNER_PROGRAM + "' -headless -game '" + path + "'", &err), 1);
    EXPECT_NE(err.find("already referred to"), std::string::npos) << err;
    std::remove(path.c_str());
}

}  // namespace
