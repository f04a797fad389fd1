// Vertex formats and buffers through their built-ins: element layout and ids,
// checked writes placed by the format, growth, submits split for the batch,
// freezing, conversions from binary buffers, and the release-mode writers that
// write the same bytes without checks (and without unsafe memory access).
#include <cstring>

#include "core/memory/size_limits.h"
#include "data/buffer_table.h"
#include "gfx/shapes/vertex_buffer.h"
#include "gfx/pipeline/vertex_format.h"
#include "three_d_fixture.h"

namespace {

using error_sink::ExpectFatal;

// Runs each test through the script built-ins by name, then checks what they left behind: the
// CVertexBuffer and VertexFormat records, the messages in g_3d_errors, or the draws logged by the
// fake device. The usual order is format, create, begin, whole vertices, end, then submit or
// freeze, and several tests break that order on purpose.
class VertexBuffers : public ThreeDTest {
protected:
    void TearDown() override
    {
        // Frees the buffers while the base fixture is still up, so the next test starts again at
        // handle 0, which DeletedSlotsAreReusedLowestFirst relies on.
        Buffer_FreeAll();
        ThreeDTest::TearDown();
    }

    // Builds a format from adding built-ins; its id.
    static double Format(std::initializer_list<const char*> adds)
    {
        // An empty list is allowed and gives a format with no elements, because begin and end run
        // whatever the list holds.
        Call("vertex_format_begin");
        for (const char* add : adds) Call(add);
        return Real("vertex_format_end");
    }
    // The common 24-byte vertex: 12 bytes of position, 4 of colour and 8 of texture coordinates.
    // The sizes expected in later tests are worked out from this stride.
    static double Format3D()
    {
        return Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    }

    // Writes one whole vertex of Format3D. All three calls are needed, since a vertex counts only
    // once each of its elements is written.
    static void Vertex3D(double buffer, double x, double y, double z)
    {
        Call("vertex_position_3d", {buffer, x, y, z});
        Call("vertex_colour", {buffer, 0x0000FF, 0.5});
        Call("vertex_texcoord", {buffer, 0.25, 0.75});
    }

    // Vertex counts of the draws since the log was cleared.
    std::vector<size_t> DrawnCounts()
    {
        // Vertices may still be waiting in the batch, so without the flush the log could miss the
        // last draws.
        GraphicsFlush();
        std::vector<size_t> out;
        // A draw from a device buffer logs no vertex bytes, so its count is worked out from the
        // primitive type and count. Other draws carry their bytes, and dividing by the stride
        // gives the vertices.
        for (const FakeDraw& d : fake->draws)
            out.push_back(d.buffer != nullptr && d.vertices.empty() ? Device_VertexCount(DevicePrimitive(d.type), d.primitives)
                                                                    : d.vertices.size() / d.stride);
        fake->draws.clear();
        return out;
    }
};

TEST_F(VertexBuffers, FormatsPackTheirElementsAndTakeFreshIds)
{
    const double id = Format3D();
    // Ids start at 16777216, which is 2 to the power 24, and go up by one per finished format. The
    // exact value holds only if no format was made earlier in the test.
    EXPECT_EQ(id, 16777216);
    const VertexFormat* f = VertexFormat_Find(uint32_t(id));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->elements.size(), 3u);
    EXPECT_EQ(f->elements[0].offset, 0);
    // Offsets are running sums of the element sizes: 0, then 12 after three floats, then 16 after
    // the 4-byte colour. Adding the last 8 bytes gives the vertex size of 24.
    EXPECT_EQ(f->elements[1].offset, 12);
    EXPECT_EQ(f->elements[2].offset, 16);
    EXPECT_EQ(f->vertex_size, 24);
    // One bit per element, so three elements give 1 + 2 + 4 = 7.
    EXPECT_EQ(f->element_mask, 7u);
    // The usage mask is built from usages and not positions in the format: bits 1, 2 and 4 give 2
    // + 4 + 16 = 0x16.
    EXPECT_EQ(f->usage_mask, 0x16u);
    Call("vertex_format_delete", {id});
    EXPECT_EQ(VertexFormat_Find(uint32_t(id)), nullptr);
    EXPECT_EQ(Format({}), 16777217);  // ids are never reused

    Call("vertex_format_begin");
    // The second begin only reports an error. A format is still open afterwards, so the adds below
    // have somewhere to go.
    Call("vertex_format_begin");
    EXPECT_EQ(LastError(), "vertex_format_begin(): Can't start a new format, still creating another one.");
    // Fills all 32 places that the plain add built-ins accept; the next add is the first to be
    // refused.
    for (int i = 0; i < 32; ++i) Call("vertex_format_add_position");
    g_3d_errors.clear();
    Call("vertex_format_add_position");
    EXPECT_EQ(LastError(), "vertex_format_add_position(): Too many elements");
    Call("vertex_format_add_custom", {7, 1});
    EXPECT_EQ(LastError(), "vertex_format_add_custom(): illegal types");
    Call("vertex_format_add_custom", {1, 15});
    EXPECT_EQ(LastError(), "vertex_format_add_custom(): illegal usage");
    g_3d_errors.clear();
    // Custom elements check their type and usage but not the count, so this one is accepted as the
    // 33rd. The refused calls before it added nothing.
    Call("vertex_format_add_custom", {1, 5});  // past the limit: an element with bit 0
    const VertexFormat* big = VertexFormat_Find(uint32_t(Real("vertex_format_end")));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->elements.size(), 33u);
    EXPECT_EQ(big->elements.back().bit, 0u);
    EXPECT_TRUE(g_3d_errors.empty());
    // The end above closed the format, so a second end has nothing to finish and must report it.
    Call("vertex_format_end");
    EXPECT_EQ(LastError(), "vertex_format_end(): Can't end format, you haven't started one yet.");
}

TEST_F(VertexBuffers, CheckedWritersPlaceValuesByTheFormat)
{
    const double format = Format({"vertex_format_add_position_3d", "vertex_format_add_colour"});
    const double vb = Real("vertex_create_buffer");
    Call("vertex_begin", {vb, format});
    // Colour sits at offset 12 and is written there although the position before it is still
    // empty. The vertex is not counted until both elements are in.
    Call("vertex_colour", {vb, 0x0000FF, 1.0});  // any order: placed by the element table
    EXPECT_EQ(Real("vertex_get_number", {vb}), 0);
    Call("vertex_position_3d", {vb, 1, 2, 3});
    EXPECT_EQ(Real("vertex_get_number", {vb}), 1);
    const CVertexBuffer* b = VertexBuffer_Get(int64_t(vb));
    // One finished vertex moves the write offset by the vertex size, 12 + 4 = 16.
    EXPECT_EQ(b->write_offset, 16);
    float xyz[3];
    uint32_t colour;
    std::memcpy(xyz, b->data, 12);
    std::memcpy(&colour, b->data + 12, 4);
    EXPECT_EQ(xyz[2], 3.0f);
    // The script colour 0x0000FF has its red in the low byte, while the stored value has alpha on
    // top and red next. Full alpha and red 255 therefore become 0xFFFF0000.
    EXPECT_EQ(colour, 0xFFFF0000u);

    const struct {
        const char* name;
        std::vector<double> args;
        const char* text;
    } kErrors[] = {
        {"vertex_texcoord", {vb, 0, 0}, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"vertex_float2", {vb, 0, 0}, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"vertex_colour", {vb, 0, 1}, "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"},
        {"vertex_end", {vb}, "Must finish writing vertex before end."},
        {"vertex_position_3d", {vb, 1, 2}, "VERTEX BUILDER: Illegal argument count"},
        {"vertex_position_3d", {99, 1, 2, 3}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_begin", {vb, 5}, "Illegal vertex format specified"},
        {"vertex_submit", {vb, 4, -1}, "vertex_submit: Must finish with vertex_end() before submitting."},
    };
    // Opens a second vertex and leaves it half written. The rows for a repeated colour and for an
    // early vertex_end depend on this state, and the submit row depends on the buffer still being
    // begun after those failures.
    Call("vertex_colour", {vb, 0, 1});
    for (const auto& e : kErrors) {
        // Clears the old messages so that a row cannot pass on the text left by the row before it.
        g_3d_errors.clear();
        std::vector<RValue> args;
        for (double a : e.args) args.push_back(RValue_MakeReal(a));
        {
            ExpectFatal expect(e.text);
            CallValues(e.name, args);
        }
        EXPECT_EQ(LastError(), e.text) << e.name;
        EXPECT_TRUE(LastFatal()) << e.name;
    }
    // A buffer that exists but was never begun gets its own message, different from the one for an
    // unknown handle.
    const double other = Real("vertex_create_buffer");
    {
        ExpectFatal expect("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        Call("vertex_position_3d", {other, 1, 2, 3});
    }
    EXPECT_EQ(LastError(), "VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
}

TEST_F(VertexBuffers, GenericWritersFillMatchingElementsInOrder)
{
    const double format = Format({"vertex_format_add_position", "vertex_format_add_texcoord"});
    const double vb = Real("vertex_create_buffer");
    Call("vertex_begin", {vb, format});
    // vertex_float2 names no usage, so each call takes the next unwritten element made of two
    // floats. The first call fills the position at offset 0 and the second fills the texture
    // coordinates at offset 8, giving 1, 2, 3, 4 in memory.
    Call("vertex_float2", {vb, 1, 2});
    Call("vertex_float2", {vb, 3, 4});
    Call("vertex_end", {vb});
    float v[4];
    std::memcpy(v, VertexBuffer_Get(int64_t(vb))->data, 16);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[3], 4.0f);
    EXPECT_EQ(Real("vertex_get_number", {vb}), 1);
}

TEST_F(VertexBuffers, BuffersGrowByHalfPlusAVertex)
{
    const double format = Format3D();
    const double vb = Real("vertex_create_buffer_ext", {100});
    // The requested 100 bytes are raised to 256.
    EXPECT_EQ(Real("vertex_get_buffer_size", {vb}), 256);
    Call("vertex_begin", {vb, format});
    for (int i = 0; i < 10; ++i) Vertex3D(vb, i, 0, 0);
    EXPECT_EQ(Real("vertex_get_buffer_size", {vb}), 256);
    Call("vertex_position_3d", {vb, 10, 0, 0});  // the eleventh vertex starts at 240
    // Ten vertices take 240 bytes and the eleventh would end at 264, past 256. The new size is 256
    // + 128 + 24 = 408: the old size, half of it again, and one vertex.
    EXPECT_EQ(Real("vertex_get_buffer_size", {vb}), 408);
}

TEST_F(VertexBuffers, LargeListsAreSplitForTheBatchAndLargeStripsAreNotDrawn)
{
    const double format = Format3D();
    const double vb = Real("vertex_create_buffer");
    Call("vertex_begin", {vb, format});
    // Each vertex has its own x, and floats hold these whole numbers exactly, so a lost, repeated
    // or reordered vertex shows up in the byte comparison below.
    for (int i = 0; i < 70000; ++i) Vertex3D(vb, i, 0, 0);
    Call("vertex_end", {vb});
    // Requests of whole triangles within the batch's limits: 65535 + 4465.
    EXPECT_EQ(VertexBuffer_ChunkVertices(4, 24), 65535);
    // A line list needs a multiple of 2, so all 65536 vertices fit in a piece; a triangle list
    // needs a multiple of 3 and stops at 65535.
    EXPECT_EQ(VertexBuffer_ChunkVertices(2, 24), 65536);
    // Wide vertices are held back by bytes rather than by count: 36864 * 64 = 2359296 bytes,
    // whereas 65536 vertices of 24 bytes take only 1572864.
    EXPECT_EQ(VertexBuffer_ChunkVertices(1, 64), 36864);
    // Zero means the type cannot be cut into pieces. Neighbouring triangles of a strip share
    // vertices, so a plain cut would lose the triangles across it.
    EXPECT_EQ(VertexBuffer_ChunkVertices(5, 24), 0);
    fake->ClearLog();
    Call("vertex_submit", {vb, 4, -1});
    // The batch joins the pieces again; every whole triangle arrives in order.
    GraphicsFlush();
    std::vector<uint8_t> drawn;
    for (const FakeDraw& d : fake->draws) drawn.insert(drawn.end(), d.vertices.begin(), d.vertices.end());
    fake->draws.clear();
    // 70000 is not a multiple of 3. The pieces hold 65535 and 4464 vertices, 69999 together, and
    // the last vertex is dropped.
    ASSERT_EQ(drawn.size(), size_t(69999) * 24);
    EXPECT_EQ(std::memcmp(drawn.data(), VertexBuffer_Get(int64_t(vb))->data, drawn.size()), 0);
    // The strip is longer than one piece and cannot be split, so it is skipped without an error.
    Call("vertex_submit", {vb, 5, -1});
    EXPECT_TRUE(DrawnCounts().empty());
    EXPECT_TRUE(g_3d_errors.empty()) << LastError();
}

TEST_F(VertexBuffers, FrozenBuffersDrawFromTheDeviceBuffer)
{
    const double format = Format3D();
    const double vb = Real("vertex_create_buffer");
    Call("vertex_begin", {vb, format});
    for (int i = 0; i < 3; ++i) Vertex3D(vb, i, i, 0);
    {
        // Three whole vertices are written, but the buffer is still open, and freezing is allowed
        // only after vertex_end.
        ExpectFatal expect("vertex_freeze: must end the vertex builder first");
        Call("vertex_freeze", {vb});
    }
    EXPECT_EQ(LastError(), "vertex_freeze: must end the vertex builder first");
    Call("vertex_end", {vb});
    Call("vertex_freeze", {vb});
    const CVertexBuffer* b = VertexBuffer_Get(int64_t(vb));
    EXPECT_TRUE(b->frozen);
    // Freezing moves the vertices to the device buffer and gives up the copy in memory, so code
    // reading data must check for null first. The size built-in still answers for a frozen buffer.
    EXPECT_EQ(b->data, nullptr);
    EXPECT_EQ(Real("vertex_get_buffer_size", {vb}), 32768);
    g_3d_errors.clear();
    {
        // Type 6 is refused when the buffer is frozen, with a fatal error rather than an empty
        // draw.
        ExpectFatal expect("vertex_submit: Primitive type error.");
        Call("vertex_submit", {vb, 6, -1});
    }
    EXPECT_EQ(LastError(), "vertex_submit: Primitive type error.");
    fake->ClearLog();
    Call("vertex_submit", {vb, 4, -1});
    GraphicsFlush();
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_NE(fake->draws[0].buffer, nullptr);
    // Three vertices of a triangle list make one primitive.
    EXPECT_EQ(fake->draws[0].primitives, 1u);
    {
        // A frozen buffer cannot be written again; vertex_begin treats its handle like an illegal
        // one.
        ExpectFatal expect("Illegal vertex buffer specified");
        Call("vertex_begin", {vb, format});
    }
    EXPECT_EQ(LastError(), "Illegal vertex buffer specified");
}

TEST_F(VertexBuffers, BinaryBuffersConvertWithWholeVerticesCounted)
{
    const double format = Format3D();
    const int bin = Buffer_Create(100, 0, 1);
    // The conversion takes its byte count from used_size, so the test sets it by hand instead of
    // writing 100 bytes.
    Buffer_Get(bin)->used_size = 100;
    const double vb = Real("vertex_create_buffer_from_buffer", {double(bin), format});
    const CVertexBuffer* b = VertexBuffer_Get(int64_t(vb));
    ASSERT_NE(b, nullptr);
    // 100 / 24 gives 4 whole vertices and 4 bytes over. The extra bytes stay in the write offset
    // but are not counted as a vertex.
    EXPECT_EQ(b->vertex_count, 4);
    EXPECT_EQ(b->write_offset, 100);
    EXPECT_EQ(b->capacity, 256);

    // Marks the first byte of the second vertex, so that finding 7 at data[0] below proves the
    // copy began at source offset 24.
    Buffer_Get(bin)->data[24] = 7;
    const double ext = Real("vertex_create_buffer_from_buffer_ext", {double(bin), format, 24, 10});
    const CVertexBuffer* e = VertexBuffer_Get(int64_t(ext));
    ASSERT_NE(e, nullptr);
    // The ext form sizes the buffer exactly, 10 * 24 = 240, without raising it to 256. The source
    // has only 76 bytes left after offset 24, and the rest must be zero filled.
    EXPECT_EQ(e->capacity, 240);
    EXPECT_EQ(e->vertex_count, 10);
    EXPECT_EQ(e->data[0], 7);
    EXPECT_EQ(e->data[100], 0);  // past the source's end: zero

    {
        ExpectFatal expect("vertex_create_buffer_from_buffer: specified buffer doesn't exists");
        Call("vertex_create_buffer_from_buffer", {99, format});
    }
    EXPECT_EQ(LastError(), "vertex_create_buffer_from_buffer: specified buffer doesn't exists");
    {
        ExpectFatal expect("vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist");
        // 12345 lies below the first id handed out, so it can never name a format.
        Call("vertex_create_buffer_from_buffer_ext", {double(bin), 12345, 0, 1});
    }
    EXPECT_EQ(LastError(), "vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist");
    // A count whose vertices pass the buffer bound makes nothing.
    const double past = double(SIZE_MAX_BUFFER_BYTES / VertexFormat_Find(uint32_t(format))->vertex_size + 1);
    EXPECT_EQ(Real("vertex_create_buffer_from_buffer_ext", {double(bin), format, 0, past}), -1);
    EXPECT_EQ(LastError(), "vertex_create_buffer_from_buffer_ext: Illegal size");

    // A format of no elements counts no vertices and draws nothing.
    const double empty = Format({});
    const double none = Real("vertex_create_buffer_from_buffer", {double(bin), empty});
    EXPECT_EQ(Real("vertex_get_number", {none}), 0);
    fake->ClearLog();
    Call("vertex_submit", {none, 4, -1});
    EXPECT_TRUE(DrawnCounts().empty());
}

TEST_F(VertexBuffers, DeletedSlotsAreReusedLowestFirst)
{
    EXPECT_EQ(Real("vertex_create_buffer"), 0);
    EXPECT_EQ(Real("vertex_create_buffer"), 1);
    // Deleting answers -1 even when it succeeds, so the result cannot be used to detect a failure.
    EXPECT_EQ(Real("vertex_delete_buffer", {0}), -1);
    // Slot 0 is free again and is taken before a new slot 2 is opened. A script that keeps a
    // deleted handle may therefore reach a different buffer.
    EXPECT_EQ(Real("vertex_create_buffer"), 0);
    {
        ExpectFatal expect("vertex_delete_buffer: Invalid vertex buffer specified");
        Call("vertex_delete_buffer", {7});
    }
    EXPECT_EQ(LastError(), "vertex_delete_buffer: Invalid vertex buffer specified");
    {
        ExpectFatal expect("Vertex Buffer index is out of range");
        Call("vertex_get_buffer_size", {7});
    }
    EXPECT_EQ(LastError(), "Vertex Buffer index is out of range");
}

// Every writer once, in the order of a format holding all their elements.
void WriteAll(double vb)
{
    ThreeDTest::Call("vertex_position", {vb, 1.5, -2});
    ThreeDTest::Call("vertex_position_3d", {vb, 3, 4, 5});
    ThreeDTest::Call("vertex_colour", {vb, 0x123456, 0.5});
    ThreeDTest::Call("vertex_argb", {vb, 0x89ABCDEF});
    ThreeDTest::Call("vertex_texcoord", {vb, 0.25, 0.5});
    ThreeDTest::Call("vertex_normal", {vb, 0, 1, 0});
    ThreeDTest::Call("vertex_float1", {vb, 9});
    ThreeDTest::Call("vertex_float2", {vb, 10, 11});
    ThreeDTest::Call("vertex_float3", {vb, 12, 13, 14});
    ThreeDTest::Call("vertex_float4", {vb, 15, 16, 17, 18});
    // 259 does not fit in a byte, so this also checks that both forms reduce it in the same way.
    ThreeDTest::Call("vertex_ubyte4", {vb, 1, 2, 259, 4});
}

TEST_F(VertexBuffers, BothWriterFormsWriteTheSameBytes)
{
    Call("vertex_format_begin");
    // Two colour elements are needed, one for vertex_colour and one for vertex_argb, as each
    // writer call fills its own element.
    for (const char* add : {"vertex_format_add_position", "vertex_format_add_position_3d", "vertex_format_add_colour",
                            "vertex_format_add_colour", "vertex_format_add_texcoord", "vertex_format_add_normal"})
        Call(add);
    // One custom element for each of the generic writers, in the order WriteAll calls them: one to
    // four floats, then four bytes.
    for (int type : {1, 2, 3, 4, 6}) Call("vertex_format_add_custom", {double(type), 5});
    const double format = Real("vertex_format_end");

    const double checked = Real("vertex_create_buffer");
    Call("vertex_begin", {checked, format});
    WriteAll(checked);
    WriteAll(checked);
    Call("vertex_end", {checked});

    // Only the writing differs from here on. The format and the values are the same, so any
    // difference in the bytes comes from the writers.
    Vertex_SetChecked(false);
    const double unchecked = Real("vertex_create_buffer");
    Call("vertex_begin", {unchecked, format});
    WriteAll(unchecked);
    WriteAll(unchecked);
    Call("vertex_end", {unchecked});
    EXPECT_TRUE(g_3d_errors.empty()) << LastError();

    const CVertexBuffer* a = VertexBuffer_Get(int64_t(checked));
    const CVertexBuffer* b = VertexBuffer_Get(int64_t(unchecked));
    EXPECT_EQ(a->vertex_count, 2);
    EXPECT_EQ(b->vertex_count, 2);
    // Compared first and as an assertion, because the memcmp below reads this many bytes from both
    // buffers.
    ASSERT_EQ(a->write_offset, b->write_offset);
    EXPECT_EQ(std::memcmp(a->data, b->data, size_t(a->write_offset)), 0);

    fake->ClearLog();
    Call("vertex_submit", {unchecked, 1, -1});
    EXPECT_EQ(DrawnCounts(), (std::vector<size_t>{2}));
}

TEST_F(VertexBuffers, ReleaseModeSwapsTheRoutinesBothWays)
{
    const char* const kNames[] = {"vertex_position", "vertex_color", "vertex_ubyte4", "vertex_submit", "vertex_freeze"};
    // Looks up the routine now registered under a name. It stays null if nothing is found, and two
    // nulls would fail the inequality check below.
    auto routine = [](const char* name) {
        int id = -1;
        Builtin_Find(name, &id);
        BuiltinRoutine r = nullptr;
        Builtin_Get(id, nullptr, &r, nullptr, nullptr);
        return r;
    };
    std::vector<BuiltinRoutine> checked;
    // Recorded before the first switch, so these are the checked routines that must come back at
    // the end, pointer for pointer.
    for (const char* n : kNames) checked.push_back(routine(n));
    Vertex_SetChecked(false);
    for (size_t i = 0; i < checked.size(); ++i) EXPECT_NE(routine(kNames[i]), checked[i]) << kNames[i];
    Vertex_SetChecked(true);
    for (size_t i = 0; i < checked.size(); ++i) EXPECT_EQ(routine(kNames[i]), checked[i]) << kNames[i];
}

TEST_F(VertexBuffers, UncheckedRoutinesIgnoreBadCallsSafely)
{
    Vertex_SetChecked(false);
    const double format = Format({"vertex_format_add_position"});
    const double vb = Real("vertex_create_buffer_ext", {256});
    // Not begun, unknown handles, a frozen buffer: nothing happens.
    Call("vertex_position", {vb, 1, 2});
    Call("vertex_position", {-1, 1, 2});
    Call("vertex_position", {1e9, 1, 2});
    Call("vertex_submit", {77, 4, -1});
    Call("vertex_freeze", {77});
    EXPECT_EQ(VertexBuffer_Get(int64_t(vb))->write_offset, 0);
    // More bytes than the format says still stay inside the data.
    Call("vertex_begin", {vb, format});
    // Each call writes 16 bytes into a format of 8 bytes per vertex. The buffer has to grow from
    // 256 bytes by what is really written, 100 * 16 = 1600, and not by the vertex size.
    for (int i = 0; i < 100; ++i) Call("vertex_float4", {vb, 1, 2, 3, 4});
    const CVertexBuffer* b = VertexBuffer_Get(int64_t(vb));
    EXPECT_EQ(b->write_offset, 1600);
    EXPECT_GE(b->capacity, 1600);
    Call("vertex_end", {vb});
    fake->ClearLog();
    Call("vertex_submit", {vb, 1, -1});
    // Vertices are counted by element writes and not by bytes: 100 writes to a one-element format
    // make 100 vertices, although 1600 / 8 would be 200.
    EXPECT_EQ(DrawnCounts(), (std::vector<size_t>{100}));
    Call("vertex_freeze", {vb});
    Call("vertex_freeze", {vb});  // twice: ignored
    // The frozen buffer has no data in memory to write to, so the call must do nothing.
    Call("vertex_position", {vb, 1, 2});
    EXPECT_TRUE(VertexBuffer_Get(int64_t(vb))->frozen);
    EXPECT_TRUE(g_3d_errors.empty()) << LastError();
}

}  // namespace
