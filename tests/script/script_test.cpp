/*
 * Checks how scripts are loaded, bound to code, run and named in error reports. The tests that run
 * scripts install a native table or byte-code services, load an SCPT image built in memory, call
 * Script_Prepare and then Script_Perform, in that order. The bodies they run copy what they see
 * into file-level globals, because the argument state is put back once the call returns. The
 * fixture does not clear those globals, so a test reads them right after its own call. The
 * ScriptText tests build CScript objects directly and need no table.
 */
#include <cstring>
#include <string>
#include <vector>

#include "core/streams/byte_stream.h"
#include "core/memory/memory.h"

#include "core/values/rvalue.h"
#include "script/builtins/callstack.h"
#include "script_test_support.h"

namespace {

using ScriptTableTest = ScriptTest;

// Addresses as the script received them, kept for identity checks; the values behind them may
// already be released when a test looks.
RValue* g_script_seen_args[8];
int g_script_seen_argc = -1;
// A copy taken during the call. Reading Script_Arguments() after Script_Perform would show the
// caller's state instead.
ArgumentState g_seen_state;

// Native body shared by both rows of kRows. It returns its argument count, so a call with three
// arguments must leave 3 in the result.
RValue* script_function(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    g_script_seen_argc = argc;
    // The bound of 8 protects the array; g_script_seen_argc still holds the full count.
    for (int i = 0; i < argc && i < 8; ++i) g_script_seen_args[i] = args[i];
    g_seen_state = Script_Arguments();
    result->kind = VALUE_REAL;
    result->val = argc;
    return result;
}

// The row order matches the code ids the tests use: 0 for scr_a and 1 for scr_b.
const NativeCodeRow kRows[] = {{"zkl_Script_scr_a", script_function}, {"zkl_Script_scr_b", script_function}};

TEST_F(ScriptTableTest, LoadNamesAndLookups)
{
    Code_SetNativeTable(kRows, 2);
    // Slot 1 is empty but keeps its index, so scr_b stays at 2 and the count is 4. The second
    // scr_a, at 3, has code id 1 to set it apart from the first.
    const auto image = DataFileImage::WithScripts({{"scr_a", 0}, {nullptr, 0}, {"scr_b", 1}, {"scr_a", 1}});
    ASSERT_TRUE(image.Load());
    EXPECT_EQ(Script_GetCount(), 4);
    EXPECT_TRUE(Script_Exists(0));
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_EQ(Script_Get(1), nullptr);
    // 4 is one past the last slot. A bad index gives a null script, while Script_GetName gives a
    // printable text for the same index.
    EXPECT_EQ(Script_Get(4), nullptr);
    EXPECT_STREQ(Script_GetName(2), "scr_b");
    EXPECT_STREQ(Script_GetName(-1), "<undefined>");
    EXPECT_STREQ(Script_GetName(4), "<undefined>");
    EXPECT_STREQ(Script_GetName(1), "<undefined>");
    EXPECT_EQ(Script_Find("scr_a"), 3);  // the later of two wins
    EXPECT_EQ(Script_Find("scr_c"), -1);
    EXPECT_EQ(Script_Get(2)->codeId, 1);
    EXPECT_EQ(Script_Get(2)->GetText(), "");  // never the code id as a text
}

// Here the second word of an entry is the offset of a source text instead of a code id. With these
// strings the name is at 4, the source at 12, the entry at 22 and the chunk at 30.
TEST_F(ScriptTableTest, OlderGamesKeepTheSourceText)
{
    DataFileImage image;
    image.u32(0);
    const uint32_t name = image.text("scr_old");
    const uint32_t source = image.text("return 1;");
    const auto entry = static_cast<uint32_t>(image.bytes.size());
    image.u32(name);
    image.u32(source);
    // Taken after the texts and the entry, so the chunk holds just the count and one entry offset:
    // 8 bytes. The offsets inside it count from the start of the image, not of the chunk.
    image.chunkOffset = image.bytes.size();
    image.u32(1);
    image.u32(entry);
    image.chunkLength = image.bytes.size() - image.chunkOffset;
    ASSERT_TRUE(image.Load());
    EXPECT_EQ(Script_Get(0)->GetText(), "return 1;");
    error_sink::ExpectFatal expect("COMPILATION ERROR in Script: scr_old\n");
    EXPECT_FALSE(Script_Prepare());  // nothing to bind it to
    ASSERT_EQ(script_errors().size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test and the message
    // may go on after it.
    EXPECT_EQ(script_errors()[0].rfind("COMPILATION ERROR in Script: scr_old\n", 0), 0u);
}

// A text stream as the game data keeps it: the length-prefixed text with
// every byte (the length's too) scrambled with the build's key.
CStream* scrambled_stream(const std::vector<uint8_t>& plain)
{
    // Maps each plain byte value to its scrambled one, so writing table[b] for each byte b gives
    // the stored form.
    uint8_t table[256];
    Stream_ScrambleTable(SCRIPT_TEXT_KEY, table);
    auto* stream = new CStream();
    for (uint8_t b : plain) stream->Write(&table[b], 1);
    // Writing leaves the position at the end; the tests expect to find it at 0 after GetText.
    stream->SetPosition(0);
    return stream;
}

// Writes the length as four little-endian bytes, then the text. The length is a separate argument
// so that a case can claim more than it holds: "abc" with 40 gives 40, 0, 0, 0 and three letters.
std::vector<uint8_t> length_prefixed(const std::string& text, uint32_t length)
{
    std::vector<uint8_t> bytes = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    for (char c : text) bytes.push_back(uint8_t(c));
    return bytes;
}

TEST(ScriptText, TheTextStreamIsDescrambledFromACopy)
{
    const struct {
        const char* what;
        std::vector<uint8_t> plain;
        const char* expected;
    } cases[] = {
        {"a whole text", length_prefixed("x = 1;\ny = 2;", 14), "x = 1;\ny = 2;"},
        {"a length past the bytes", length_prefixed("abc", 40), ""},
        {"a zero length", length_prefixed("", 0), ""},
        {"too short for a length", {1, 0}, ""},
    };
    for (const auto& c : cases) {
        CScript script;
        script.textStream = scrambled_stream(c.plain);
        // A real copy, made before the first GetText; GetBuffer points at the live bytes, which
        // would change along with any descrambling in place.
        const std::vector<uint8_t> kept(script.textStream->GetBuffer(),
                                        script.textStream->GetBuffer() + script.textStream->GetSize());
        EXPECT_EQ(script.GetText(), c.expected) << c.what;
        // Asking twice shows that the first call neither altered the bytes nor used up the stream.
        EXPECT_EQ(script.GetText(), c.expected) << c.what << ": asked again";
        EXPECT_EQ(std::vector<uint8_t>(script.textStream->GetBuffer(),
                                       script.textStream->GetBuffer() + script.textStream->GetSize()),
                  kept)
            << c.what << ": the stream stays scrambled";
        EXPECT_EQ(script.textStream->GetPosition(), 0) << c.what;
    }
}

TEST(ScriptText, AKeptTextComesBeforeTheStreamAndNeitherGivesEmpty)
{
    CScript neither;
    EXPECT_EQ(neither.GetText(), "");
    CScript both;
    both.textStream = scrambled_stream(length_prefixed("from the stream", 15));
    // Four letters and the closing zero, which the memcpy below copies as well.
    both.text = static_cast<char*>(MM_ALLOC(5));
    std::memcpy(both.text, "kept", 5);
    EXPECT_EQ(both.GetText(), "kept");
}

TEST_F(ScriptTableTest, MalformedChunksChangeNothing)
{
    Code_SetNativeTable(kRows, 2);
    // A good table comes first, so each refused load can be checked for leaving it alone. The bad
    // images name scr_b, so a partly applied one would show.
    ASSERT_TRUE(DataFileImage::WithScripts({{"scr_a", 0}}).Load());

    auto bad_count = DataFileImage::WithScripts({{"scr_b", 0}});
    // The first word of the chunk is the count; 1000 entries cannot fit in a chunk of 8 bytes.
    bad_count.put_u32(bad_count.chunkOffset, 1000);
    auto bad_entry = DataFileImage::WithScripts({{"scr_b", 0}});
    // The word after the count is the first entry's offset, moved here far beyond the image.
    bad_entry.put_u32(bad_entry.chunkOffset + 4, 0x7FFFFFF0);
    auto bad_name = DataFileImage::WithScripts({{"scr_b", 0}});
    bad_name.bytes.push_back('x');  // a text that runs to the end of the file
    // Reads the entry offset back from its two low bytes, enough for an image this small. The
    // marker takes 4 bytes and "scr_b" with its zero 6, so the entry is at 10.
    const uint32_t entry = bad_name.bytes[bad_name.chunkOffset + 4] | bad_name.bytes[bad_name.chunkOffset + 5] << 8;
    // The first word of an entry is its name offset. It now points at the lone 'x', the last byte,
    // with no zero after it.
    bad_name.put_u32(entry, static_cast<uint32_t>(bad_name.bytes.size() - 1));
    for (const DataFileImage* image : {&bad_count, &bad_entry, &bad_name}) {
        EXPECT_FALSE(image->Load());
        EXPECT_EQ(Script_GetCount(), 1);
        EXPECT_STREQ(Script_GetName(0), "scr_a");
    }
    EXPECT_FALSE(Script_Load(nullptr, 0, nullptr, 0));
}

TEST_F(ScriptTableTest, PerformPassesPointersAndConsumesTheArguments)
{
    Code_SetNativeTable(kRows, 2);
    ASSERT_TRUE(DataFileImage::WithScripts({{"scr_a", 0}, {"scr_b", 1}}).Load());
    ASSERT_TRUE(Script_Prepare());

    // Plays the arguments of a script already running, which must be in place again after the
    // inner call.
    RValue outer_values[1] = {RValue_MakeReal(-1)};
    Script_Arguments() = ArgumentState{outer_values, 1};

    RValue values[3] = {RValue_MakeReal(1), RValue_MakeUndefined(), RValue_MakeReal(3)};
    RValue_SetString(&values[1], "two");
    RValueString* text = values[1].pString;
    // The test's own reference, taking the count from 1 to 2. It keeps the string alive when
    // Script_Perform releases the argument, so the count can still be read, back at 1.
    text->refCount++;
    ScriptArguments args{3, values};
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(Script_Perform(1, nullptr, nullptr, 3, &result, &args));
    EXPECT_EQ(g_script_seen_argc, 3);
    // Compares addresses: the script must get pointers to the caller's values, not to copies.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_script_seen_args[i], &values[i]);
    EXPECT_EQ(g_seen_state.values, values);
    EXPECT_EQ(g_seen_state.count, 3);
    EXPECT_EQ(result.val, 3);
    for (const RValue& v : values) EXPECT_EQ(v.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(text->refCount, 1);
    text->Release();
    EXPECT_EQ(Script_Arguments().values, outer_values);
    EXPECT_EQ(Script_Arguments().count, 1);

    // Ids just outside the table, 2 and -1, are refused. The valid call after them shows that no
    // argument block is needed when the count is 0.
    EXPECT_FALSE(Script_Perform(2, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_FALSE(Script_Perform(-1, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_TRUE(Script_Perform(0, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_EQ(g_script_seen_argc, 0);
    // outer_values ends with this test, so the global state must stop pointing at it.
    Script_Arguments() = ArgumentState{};
}

// While byte code runs the state reads its running level: a script performed
// from there sees its own arguments, and the level's come back after it.
TEST_F(ScriptTableTest, PerformFromRunningCodeShowsItsOwnArguments)
{
    Code_SetNativeTable(kRows, 2);
    ASSERT_TRUE(DataFileImage::WithScripts({{"scr_a", 0}, {"scr_b", 1}}).Load());
    ASSERT_TRUE(Script_Prepare());
    RValue level_values[2] = {RValue_MakeReal(-1), RValue_MakeReal(-2)};
    RValue* level = level_values;
    int32_t level_count = 2;
    // Holds the addresses of the two locals, not their values, so later changes to them show
    // through the state.
    const ArgumentSource live{&level, &level_count};
    // The state's own fields are null and 0, yet the next check reads level_values: a live source
    // takes precedence over them.
    Script_Arguments() = ArgumentState{nullptr, 0, &live};
    EXPECT_EQ(Script_Arguments().values, level_values);

    RValue values[1] = {RValue_MakeReal(7)};
    ScriptArguments args{1, values};
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(Script_Perform(1, nullptr, nullptr, 1, &result, &args));
    EXPECT_EQ(g_seen_state.values, values);
    EXPECT_EQ(g_seen_state.count, 1);
    // The level moved on (a call) while the script ran: the state follows.
    level_count = 1;
    EXPECT_EQ(Script_Arguments().values, level_values);
    EXPECT_EQ(Script_Arguments().count, 1);
    // Drops the pointer to live, which is a local of this test.
    Script_Arguments() = ArgumentState{};
}

int g_global_runs = 0;
CInstance* g_global_self = nullptr;

// Counts its runs and keeps self for the test. Global code must get the same object as self and
// other.
RValue* global_init(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ++g_global_runs;
    g_global_self = self;
    EXPECT_EQ(self, other);
    return result;
}

TEST_F(ScriptTableTest, PrepareRunsTheGlobalInitialisationCode)
{
    // Static because the scripts keep pointers into the rows (see the last check) and the
    // fixture's TearDown runs after this body has returned.
    static const NativeCodeRow rows[] = {{"zkl_Script_scr_a", script_function}, {"zkl_GlobalScript_init", global_init}};
    Code_SetNativeTable(rows, 2);
    ASSERT_TRUE(DataFileImage::WithScripts({{"scr_a", 0}}).Load());
    // Little-endian words 2, 1, 1: two entries, both code id 1, which is global_init. It therefore
    // runs twice.
    const uint8_t glob[] = {2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_TRUE(Script_LoadGlobalInit(glob, sizeof glob));
    // Claims three entries but holds one. The refused load must leave the earlier list in place,
    // as the two runs below confirm.
    const uint8_t short_glob[] = {3, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_FALSE(Script_LoadGlobalInit(short_glob, sizeof short_glob));
    auto* global = reinterpret_cast<CInstance*>(0x1000);
    Script_SetGlobalObject(global);
    g_global_runs = 0;
    const int listed = Code_ListCount();
    EXPECT_TRUE(Script_Prepare());
    EXPECT_EQ(g_global_runs, 2);
    EXPECT_EQ(g_global_self, global);
    EXPECT_EQ(Code_ListCount(), listed);  // the temporary entries are gone
    EXPECT_EQ(Script_Get(0)->native, &rows[0]);
}

// --- A fake compiled game: an event calls a script that calls built-ins. ---

CodeFrame* g_game_chain = nullptr;  // the game layer's chain head
int g_callstack_id = -1;
int g_draw_text_id = -1;
// Filled inside scr_ai and examined after the event has ended, so it cannot be a local there. The
// test that uses it frees it.
RValue g_callstack = RValue_MakeUndefined();

// Fetches its arguments by type. Index 2 is the "argument 3" of the expected message, as messages
// count from 1.
void draw_text(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    KXGetReal(args, 0);
    KXGetReal(args, 1);
    KXGetString(args, 2);
}

RValue* scr_ai(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    // Links a stack frame in front of the caller's. It must be unlinked before the function
    // returns, or the chain head would point at a dead local.
    CodeFrame frame{g_game_chain, "zkl_Script_scr_ai", 0};
    g_game_chain = &frame;
    // The line is set before each call, so whoever walks the chain during the call sees where the
    // script stands: 4 for the call stack, 6 for the error.
    frame.line = 4;
    Code_CallBuiltin(self, other, &g_callstack, 0, g_callstack_id, nullptr);
    frame.line = 6;
    // text stays undefined on purpose: it is the argument draw_text fails on.
    RValue x = RValue_MakeReal(1), y = RValue_MakeReal(2), text = RValue_MakeUndefined();
    RValue* args[] = {&x, &y, &text};
    RValue ignored = RValue_MakeUndefined();
    Code_CallBuiltin(self, other, &ignored, 3, g_draw_text_id, args);
    g_game_chain = frame.previous;
    return result;
}

RValue* obj_player_step(CInstance* self, CInstance* other, RValue*, int, RValue**)
{
    CodeFrame frame{g_game_chain, "zkl_Object_obj_player_Step_0", 0};
    g_game_chain = &frame;
    frame.line = 9;
    RValue result = RValue_MakeUndefined();
    scr_ai(self, other, &result, 0, nullptr);  // compiled code calls its scripts directly
    g_game_chain = frame.previous;
    return nullptr;
}

TEST_F(ScriptTableTest, ErrorInAScriptCalledFromAnEventListsTheFrames)
{
    static const NativeCodeRow rows[] = {{"zkl_Object_obj_player_Step_0", obj_player_step},
                                         {"zkl_Script_scr_ai", scr_ai}};
    Code_SetNativeTable(rows, 2);
    CodeFrame_SetChainHead(&g_game_chain);
    Builtin_Register("debug_get_callstack", F_DebugGetCallstack, 0, 0);
    Builtin_Register("draw_text", draw_text, 3, 0);
    // Listed in the opposite order to the registrations, so the ids must come from the names. A
    // null pointer ends the table passed to Builtin_ResolveRefs.
    BuiltinRef refs[] = {{"draw_text", 0}, {"debug_get_callstack", 0}};
    BuiltinRef* table[] = {&refs[0], &refs[1], nullptr};
    Builtin_ResolveRefs(table);
    g_draw_text_id = refs[0].id;
    g_callstack_id = refs[1].id;
    ErrorServices services;
    services.eventName = [](int, int) -> const char* { return "Step Event"; };
    services.objectName = [](int) -> const char* { return "obj_player"; };
    Error_SetServices(services);
    CurrentEvent.type = 3;

    CCode event(0, 1);
    RValue scratch = RValue_MakeUndefined();
    error_sink::ExpectFatal expect("draw_text argument 3 incorrect type (undefined) expecting a String (KXGS)");
    Code_ExecuteChecked(nullptr, nullptr, &event, &scratch, 1);

    ASSERT_EQ(script_errors().size(), 1u);
    EXPECT_EQ(script_errors()[0], "draw_text argument 3 incorrect type (undefined) expecting a String (KXGS)");
    const std::string report = Error_LastText();
    // The report ends with the frames, innermost first, after a rule of 92 dashes. Lines appear as
    // the frames hold them, 6 and 9.
    const std::string stack = std::string(92, '-') + "\n" + "called from - zkl_Script_scr_ai (line 6)\n" +
                              "called from - zkl_Object_obj_player_Step_0 (line 9)\n";
    // Stops the test here if the report is too short; the unsigned subtraction below would
    // otherwise wrap round.
    ASSERT_GE(report.size(), stack.size());
    EXPECT_EQ(report.substr(report.size() - stack.size()), stack) << report;
    EXPECT_NE(report.find("FATAL ERROR in\naction number 1\nof Step Event\nfor object obj_player:\n\n\n"
                          "draw_text argument 3 incorrect type (undefined) expecting a String (KXGS)\n"),
              std::string::npos);
    EXPECT_EQ(g_game_chain, nullptr);

    // debug_get_callstack, called at line 4 of the script.
    ASSERT_EQ(g_callstack.Kind(), VALUE_ARRAY);
    ASSERT_EQ(g_callstack.pArray->rowCount, 1);
    const RValueArrayRow& row = g_callstack.pArray->rows[0];
    // Two frames and a closing real 0.
    ASSERT_EQ(row.count, 3);
    // debug_get_callstack gives the frame's line plus one: 4 becomes 5, and 9 becomes 10 in the
    // next element.
    EXPECT_STREQ(RValue_GetStringText(&row.elements[0]), "zkl_Script_scr_ai:5");
    EXPECT_STREQ(RValue_GetStringText(&row.elements[1]), "zkl_Object_obj_player_Step_0:10");
    EXPECT_EQ(row.elements[2].Kind(), VALUE_REAL);
    EXPECT_EQ(row.elements[2].val, 0.0);
    RValue_Free(&g_callstack);
    // The global outlives the test, so it must not go on naming the freed array.
    RValue_SetUndefined(g_callstack);
}

TEST_F(ScriptTableTest, CallstackWithoutGameCodeIsOneZero)
{
    RValue result = RValue_MakeUndefined();
    F_DebugGetCallstack(&result, nullptr, nullptr, 0, nullptr);  // no chain head at all
    ASSERT_EQ(result.Kind(), VALUE_ARRAY);
    EXPECT_EQ(result.pArray->rows[0].count, 1);
    EXPECT_EQ(result.pArray->rows[0].elements[0].val, 0.0);
    EXPECT_EQ(result.pArray->refCount, 1);
    RValue_Free(&result);

    CodeFrame* head = nullptr;
    CodeFrame_SetChainHead(&head);
    // With line -1 the entry is the bare name, without a colon and number.
    CodeFrameScope builtin("show_debug_message", -1);
    RValue again = RValue_MakeUndefined();
    F_DebugGetCallstack(&again, nullptr, nullptr, 0, nullptr);
    EXPECT_STREQ(RValue_GetStringText(&again.pArray->rows[0].elements[0]), "show_debug_message");
    RValue_Free(&again);
}

// Byte-code scripts run through the code entry with the flag set for a self.
int g_script_flag = -1;
TEST_F(ScriptTableTest, ByteCodeScriptsRunThroughTheirEntry)
{
    ByteCodeServices s;
    s.entryCount = [] { return 2; };
    // Makes a token of id + 1, so code id 0 gives 1 rather than a null pointer, and code id 1
    // gives the 2 that hasCode accepts.
    s.build = [](CCode* entry, int id) { entry->code = reinterpret_cast<VMBuffer*>(static_cast<intptr_t>(id + 1)); };
    s.hasCode = [](const VMBuffer* code) { return reinterpret_cast<intptr_t>(code) == 2; };  // only code id 1
    s.freeBuffer = [](VMBuffer*) {};  // the buffers are tokens, not allocations
    s.execute = [](CInstance*, CInstance*, CCode*, RValue* result, int flag) {
        g_script_flag = flag;
        g_seen_state = Script_Arguments();
        result->kind = VALUE_REAL;
        result->val = 5;
    };
    Code_SetByteCodeServices(s);
    ASSERT_TRUE(DataFileImage::WithScripts({{"scr_empty", 0}, {"scr_full", 1}}).Load());
    ASSERT_TRUE(Script_Prepare());
    int id = 0;
    // The test registers no built-ins itself, yet script_execute must be found, under its fixed
    // id.
    EXPECT_TRUE(Builtin_Find("script_execute", &id));
    EXPECT_EQ(id, FUNCTION_ID_SCRIPT_EXECUTE);

    RValue values[1] = {RValue_MakeReal(3)};
    ScriptArguments args{1, values};
    RValue result = RValue_MakeUndefined();
    // A script with empty code still counts as performed: the call returns true and the result
    // stays undefined.
    EXPECT_TRUE(Script_Perform(0, nullptr, nullptr, 1, &result, &args));
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);  // empty code: nothing ran
    auto* self = reinterpret_cast<CInstance*>(0x2000);
    EXPECT_TRUE(Script_Perform(1, self, nullptr, 1, &result, &args));
    EXPECT_EQ(result.val, 5);
    EXPECT_EQ(g_script_flag, 1);
    EXPECT_EQ(g_seen_state.count, 1);
    EXPECT_EQ(values[0].Kind(), VALUE_UNDEFINED);
}

}  // namespace
