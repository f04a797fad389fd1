// The vertex batch: which requests merge into one draw call, the shared ring
// of method 0, frame-aged buffers of method 1, user-memory draws of method 2.
#include <cstring>

#include "fake_fixture.h"
#include "gfx/pipeline/batch.h"
#include "gfx/device/gpu_state.h"
#include "gfx/pipeline/vertex_format.h"

namespace {

using Batch = FakeGraphics;

// Writes n coloured vertices with x = first, first + 1, ...
void put(int type, DeviceTexture* texture, int n, float first)
{
    // The returned memory belongs to the open batch and is filled before the next flush. A failed
    // ASSERT here leaves only this helper; the calling test goes on.
    auto* v = static_cast<VertexColour*>(GR_Batch_AllocVertices(type, texture, kLayoutColour, n));
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < n; ++i) v[i] = {first + (float)i, 0.0f, 0.0f, 0xFFFFFFFFu};
}

// Reads the x that put wrote, taking it as the first 4 bytes of each vertex. With a stride of 16,
// vertex 5 starts at byte 80.
float vertex_x(const FakeDraw& d, int i)
{
    float x;
    std::memcpy(&x, d.vertices.data() + (size_t)i * d.stride, 4);
    return x;
}

TEST_F(Batch, MergeableListsShareOneDrawCall)
{
    // Lists can be joined because each primitive has its own vertices. Joining two strips or fans
    // would draw extra primitives between them, so those stay two draws.
    struct Case {
        int type;
        size_t draws;
    } cases[] = {{PT_TRIANGLELIST, 1}, {PT_LINELIST, 1}, {PT_POINTLIST, 1}, {PT_TRIANGLESTRIP, 2}, {PT_TRIANGLEFAN, 2},
                 {PT_LINESTRIP, 2}};
    for (const Case& c : cases) {
        fake->ClearLog();
        // Six vertices make whole primitives for every list type: two triangles, three lines or
        // six points.
        put(c.type, nullptr, 6, 0.0f);
        put(c.type, nullptr, 6, 6.0f);
        GraphicsFlush();
        EXPECT_EQ(fake->draws.size(), c.draws) << "primitive type " << c.type;
    }
    fake->ClearLog();
    put(PT_TRIANGLELIST, nullptr, 3, 0.0f);
    put(PT_TRIANGLELIST, nullptr, 3, 3.0f);
    GraphicsFlush();
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(fake->draws[0].primitives, 2u);
    EXPECT_EQ(fake->draws[0].fvf, (uint32_t)(FVF_XYZ | FVF_DIFFUSE));
    // The values 0 to 5 in order show that the second request's vertices directly follow the
    // first's.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(vertex_x(fake->draws[0], i), (float)i);
}

TEST_F(Batch, TextureLayoutOrStateChangeStartsANewBatch)
{
    DeviceTexture* a = fake->CreateTexture(1, 1, nullptr);
    put(PT_TRIANGLELIST, a, 3, 0.0f);
    put(PT_TRIANGLELIST, nullptr, 3, 3.0f);
    // Same primitive type and texture as the request before, so only the layout can cause the
    // third draw.
    auto* v = GR_Batch_AllocVertices(PT_TRIANGLELIST, nullptr, kLayoutColourTex, 3);
    std::memset(v, 0, 3 * sizeof(VertexColourTex));
    GraphicsFlush();
    ASSERT_EQ(fake->draws.size(), 3u);
    EXPECT_EQ(fake->draws[0].texture, a);
    EXPECT_EQ(fake->draws[1].texture, nullptr);
    // 12 bytes of position, 4 of colour and 8 of texture coordinates.
    EXPECT_EQ(fake->draws[2].stride, 24u);
    // Freed only after the flush, since the open batch still refers to it until then.
    fake->ReleaseTexture(a);

    // The earlier batch is drawn under the earlier state.
    fake->ClearLog();
    put(PT_TRIANGLELIST, nullptr, 3, 0.0f);
    GR_Draw_SetBlendMode(1);
    put(PT_TRIANGLELIST, nullptr, 3, 3.0f);
    GraphicsFlush();
    // Takes the first draw and the last blend change in the log. If no blend change was sent,
    // blend_sent stays -1 and the comparison below fails.
    int first_draw = -1, blend_sent = -1;
    for (int i = 0; i < (int)fake->calls.size(); ++i) {
        if (fake->calls[i].op == "DrawPrimitive" && first_draw < 0) first_draw = i;
        if (fake->calls[i].op == "SetRenderState" && fake->calls[i].a == RS_DESTBLEND) blend_sent = i;
    }
    EXPECT_EQ(fake->draws.size(), 2u);
    EXPECT_LT(first_draw, blend_sent);
}

// The device hears that a draw is all white only when every request merged
// into it promised so; the next draw starts over.
TEST_F(Batch, ADrawIsWhiteOnlyWhenEveryRequestPromisedWhite)
{
    struct Case {
        bool first, second, white;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        fake->ClearLog();
        for (bool promise : {c.first, c.second}) {
            auto* v = static_cast<VertexColour*>(GR_Batch_AllocVertices(PT_TRIANGLELIST, nullptr, kLayoutColour, 3, promise));
            // A request without the promise writes half-transparent white, so its data agrees with
            // what it says.
            for (int i = 0; i < 3; ++i) v[i] = {0.0f, 0.0f, 0.0f, promise ? 0xFFFFFFFFu : 0x80FFFFFFu};
        }
        GraphicsFlush();
        // These vertices are opaque white too, but put makes no promise, so the draw must not be
        // marked white: the flag comes from the requests and not from looking at the data.
        put(PT_TRIANGLELIST, nullptr, 3, 0.0f);
        GraphicsFlush();
        ASSERT_EQ(fake->draws.size(), 2u);
        EXPECT_EQ(fake->draws[0].white, c.white) << c.first << c.second;
        EXPECT_FALSE(fake->draws[1].white);
    }
}

TEST_F(Batch, ReturnedVerticesAreNotDrawn)
{
    put(PT_TRIANGLELIST, nullptr, 9, 0.0f);
    // Gives back the tail of the latest request: 9 - 3 = 6 vertices remain, which is two
    // triangles.
    GR_Batch_ReturnVertices(3);
    GraphicsFlush();
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(fake->draws[0].primitives, 2u);
}

TEST_F(Batch, SharedRingWrapsWithADiscardingLock)
{
    // 294912 bytes hold 18432 colour vertices: fill 18000, flush, then ask for 600.
    put(PT_TRIANGLELIST, nullptr, 18000, 0.0f);
    // Flushing fixes the write position at 18000 vertices, so the next request would end at 18600,
    // past the 18432 that fit.
    GraphicsFlush();
    fake->ClearLog();
    put(PT_TRIANGLELIST, nullptr, 600, 0.0f);
    GraphicsFlush();
    ASSERT_EQ(fake->Count("Lock"), 1);
    // The log was cleared just before, so the lock must also be the first call the device
    // receives.
    const FakeCall& lock = fake->calls[0];
    EXPECT_EQ(lock.op, "Lock");
    EXPECT_EQ(lock.a, 0u);
    // Discarding lets the device hand out fresh memory while earlier draws may still read the old
    // contents, which is why writing can restart at offset 0.
    EXPECT_EQ(lock.c, (uint64_t)LOCK_DISCARD);
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(fake->draws[0].stream_offset, 0u);

    // A request that still fits appends after the write position without discarding.
    fake->ClearLog();
    put(PT_LINELIST, nullptr, 2, 0.0f);
    GraphicsFlush();
    // The 600 vertices before it take 16 bytes each, so this request starts at byte 9600.
    EXPECT_EQ(fake->calls[0].a, 600u * 16);
    // This flag promises the device that nothing already drawn from is touched, which holds
    // because the write position only moves forward until a discard.
    EXPECT_EQ(fake->calls[0].c, (uint64_t)LOCK_NOOVERWRITE);
    EXPECT_EQ(fake->draws[0].stream_offset, 600u * 16);
}

TEST_F(Batch, OversizedRequestReplacesTheSharedBufferWithADoubledOne)
{
    // A small draw first, so that the shared buffer exists before the log is cleared and its
    // release can be counted.
    put(PT_TRIANGLELIST, nullptr, 3, 0.0f);
    GraphicsFlush();
    fake->ClearLog();
    put(PT_TRIANGLELIST, nullptr, 30000, 0.0f);  // 480000 bytes
    GraphicsFlush();
    EXPECT_EQ(fake->Count("ReleaseVertexBuffer"), 1);
    ASSERT_EQ(fake->Count("CreateVertexBuffer"), 1);
    for (const FakeCall& c : fake->calls) {
        if (c.op == "CreateVertexBuffer") {
            // One doubling gives 589824 bytes, enough for the 480000 asked for.
            EXPECT_EQ(c.a, 294912u * 2);
        }
    }
    EXPECT_EQ(fake->live_vertex_buffers, 1);
}

TEST_F(Batch, FrameAgedBuffersWaitFiveFrames)
{
    // The method is chosen before the first request, so every buffer counted below is made under
    // it.
    GR_Batch_SetMethod(1);
    put(PT_TRIANGLELIST, nullptr, 3, 0.0f);
    GraphicsFlush();
    EXPECT_EQ(fake->live_vertex_buffers, 1);
    const int created = fake->Count("CreateVertexBuffer");
    // The buffer was used in this frame: the next four frames need another one.
    GR_Batch_EndFrame();
    // With the first use in frame f, these passes are frames f + 1 to f + 4, and the last EndFrame
    // moves the counter to f + 5.
    for (int frame = 1; frame <= 4; ++frame) {
        put(PT_TRIANGLELIST, nullptr, 3, 0.0f);
        GraphicsFlush();
        GR_Batch_EndFrame();
    }
    const int after_four = fake->Count("CreateVertexBuffer");
    EXPECT_GT(after_four, created);
    // From frame f + 5 on the first buffer is taken again.
    put(PT_TRIANGLELIST, nullptr, 3, 0.0f);
    GraphicsFlush();
    // An unchanged count means the draw was served by a buffer that already existed.
    EXPECT_EQ(fake->Count("CreateVertexBuffer"), after_four);
}

TEST_F(Batch, UserMemoryDrawsCreateNoBuffer)
{
    GR_Batch_SetMethod(2);
    fake->ClearLog();
    put(PT_TRIANGLELIST, nullptr, 3, 0.0f);
    put(PT_TRIANGLELIST, nullptr, 3, 3.0f);
    GraphicsFlush();
    EXPECT_EQ(fake->Count("CreateVertexBuffer"), 0);
    // Merging works as with the other methods: two requests, one call.
    EXPECT_EQ(fake->Count("DrawPrimitiveUP"), 1);
    ASSERT_EQ(fake->draws.size(), 1u);
    // Vertex 5 is the last of the second request, 3 + 2, so the draw carried both requests' data.
    EXPECT_EQ(vertex_x(fake->draws[0], 5), 5.0f);
}

TEST_F(Batch, FailedLockDrawsNothing)
{
    fake->fail_locks = true;
    // put still expects memory to write to, so a failed lock must show up as a missing draw and
    // not as a null pointer.
    put(PT_TRIANGLELIST, nullptr, 3, 0.0f);
    GraphicsFlush();
    EXPECT_TRUE(fake->draws.empty());
    fake->fail_locks = false;
    put(PT_TRIANGLELIST, nullptr, 3, 0.0f);
    GraphicsFlush();
    // Drawing recovers once locks succeed again.
    EXPECT_EQ(fake->draws.size(), 1u);
}

TEST_F(Batch, FrameEndClosesTheBatchAndCountsDrawCalls)
{
    // Both counters are read first and compared by difference, so what ran earlier does not
    // matter.
    const int64_t calls = GR_Batch_Stats().draw_calls;
    const int64_t frame = GR_Batch_FrameCounter();
    Start_Frame();
    put(PT_TRIANGLELIST, nullptr, 3, 0.0f);
    // No flush is called here: ending the frame has to draw the open batch itself.
    End_Frame(false);
    EXPECT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(GR_Batch_Stats().draw_calls, calls + 1);
    EXPECT_EQ(GR_Batch_FrameCounter(), frame + 1);
    EXPECT_EQ(fake->scenes_ended, 1);
}

TEST_F(Batch, VertexFormatLayoutsDrawWithTheirDeclaration)
{
    ASSERT_TRUE(VertexFormat_BuildBegin(nullptr));
    VertexFormat_BuildAdd("vertex_format_add_position", 2, 1, nullptr);
    VertexFormat_BuildAdd("vertex_format_add_colour", 5, 2, nullptr);
    // The id of the finished format is passed below in the place where the built-in layouts go.
    const int32_t id = VertexFormat_BuildEnd(nullptr);
    auto* v = static_cast<uint8_t*>(GR_Batch_AllocVertices(PT_TRIANGLELIST, nullptr, (uint32_t)id, 3));
    // Three vertices of 12 bytes: two floats of position and a 4-byte colour.
    std::memset(v, 0, 36);
    GraphicsFlush();
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(fake->draws[0].stride, 12u);
    EXPECT_EQ(fake->draws[0].declaration, VertexFormat_Find((uint32_t)id)->declaration);
    // A format built this way is drawn through its declaration, so no fixed vertex code is set.
    EXPECT_EQ(fake->draws[0].fvf, 0u);
}

}  // namespace
