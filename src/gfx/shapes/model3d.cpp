/*
 * Stores models as lists of drawing commands and turns them into vertex lists the device can draw
 * directly. Model3D_Draw looks for a recorder with the same texture value; if it has none to
 * reuse, it installs a new one as the target of the 3D drawing calls and replays the commands, so
 * that their vertices land in the recorder. Vertices stay in memory and device buffers are made
 * from them when a draw needs them, so a buffer can be dropped between draws. Saving writes the
 * commands alone; loading clears the model first, recorders included.
 */
#include "gfx/shapes/model3d.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/memory/free_slots.h"
#include "core/memory/size_limits.h"
#include "core/system/console.h"
#include "core/values/number_convert.h"
#include "gfx/pipeline/batch.h"
#include "gfx/frame/frame.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/device/graphics_device.h"
#include "gfx/shapes/primitive.h"
#include "gfx/shapes/primitive3d.h"
#include "gfx/pipeline/shader.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "gfx/pipeline/transform.h"
#include "gfx/shapes/vertex_buffer.h"

namespace {

// Must describe the layout of LegacyVertex, since Draw copies those structs byte for byte into the
// buffers.
constexpr uint32_t kLegacyFVF = FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE | FVF_TEX1;

struct VertexList {
    std::vector<LegacyVertex> vertices;
    // Null until a draw builds it, and again after the vertices change; Draw takes null to mean it
    // must upload.
    DeviceVertexBuffer* buffer = nullptr;
};

// Indexes into a recorder's lists; kTypes in Draw gives the device types in the same order.
enum { kTriangles = 0, kLines = 1, kPoints = 2 };

}  // namespace

// The geometry of one model for one texture value. No destructor releases its buffers, so it must
// be deleted through DeleteRecorder.
struct GraphicsRecorder {
    // Vertices whose colour equals this follow the draw colour. Its low bit is always clear, so a
    // vertex with that bit set never matches and keeps its own colour.
    uint32_t kept_colour = 0;
    int64_t key = -1;
    CTexture* texture = nullptr;  // compared only, never used: the key is resolved again to draw
    VertexList lists[3];

    void Add(int type, int n, const LegacyVertex* v);
    void Recolour(uint32_t colour);
    void ReleaseDeviceBuffers();
    void Draw(float x, float y, float z);
};

namespace {

std::vector<Model3D*> g_models;
FreeSlots g_free_models;

// True for the commands that carry no colour of their own: vertex kinds 2, 4, 6 and 8 and the
// shapes 10 to 15.
bool TakesDrawColour(int32_t kind)
{
    return kind == kModelVertex || kind == kModelVertexTexture || kind == kModelVertexNormal ||
           kind == kModelVertexNormalTexture || (kind >= kModelBlock && kind <= kModelFloor);
}

// Value slots (0-based) read back as whole numbers.
bool IsIntegerSlot(int32_t kind, int slot)
{
    // These must be the slots Replay reads through Colour, Steps or the closed test.
    switch (kind) {
    case kModelVertexColour: return slot == 3;
    case kModelVertexTextureColour: return slot == 5;
    case kModelVertexNormalColour: return slot == 6;
    case kModelVertexNormalTextureColour: return slot == 8;
    case kModelCylinder:
    case kModelCone: return slot == 8 || slot == 9;
    case kModelEllipsoid: return slot == 8;
    default: return false;
    }
}

void RecordVertices(void* context, int type, int count, const LegacyVertex* vertices)
{
    static_cast<GraphicsRecorder*>(context)->Add(type, count, vertices);
}

void DeleteRecorder(GraphicsRecorder* r)
{
    r->ReleaseDeviceBuffers();
    delete r;
}

// A loaded file's integer fields may hold any number: they convert as the
// machine does past their range, never undefined.
uint32_t Colour(double v) { return uint32_t(Number_TruncInt64(v)); }
int32_t Steps(double v) { return Number_TruncInt32(v); }

// Turns one command back into its GR_3D call. Primitive starts and shapes take the texture of the
// current draw, as commands store none; an unknown kind, which a loaded text may hold, does
// nothing.
void Replay(const Model3DCommand& c, int64_t texture)
{
    const double* v = c.values;
    auto f = [&](int i) { return float(v[i]); };
    switch (c.kind) {
    case kModelPrimitiveBegin: GR_3D_PrimitiveBegin(int(std::lround(v[0])), texture); break;
    case kModelPrimitiveEnd: GR_3D_PrimitiveEnd(); break;
    case kModelVertex: GR_3D_Vertex(f(0), f(1), f(2)); break;
    case kModelVertexColour: GR_3D_VertexColour(f(0), f(1), f(2), Colour(v[3]), f(4)); break;
    case kModelVertexTexture: GR_3D_VertexTexture(f(0), f(1), f(2), f(3), f(4)); break;
    case kModelVertexTextureColour: GR_3D_VertexTextureColour(f(0), f(1), f(2), f(3), f(4), Colour(v[5]), f(6)); break;
    case kModelVertexNormal: GR_3D_VertexNormal(f(0), f(1), f(2), f(3), f(4), f(5)); break;
    case kModelVertexNormalColour:
        GR_3D_VertexNormalColour(f(0), f(1), f(2), f(3), f(4), f(5), Colour(v[6]), f(7));
        break;
    case kModelVertexNormalTexture: GR_3D_VertexNormalTexture(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7)); break;
    case kModelVertexNormalTextureColour:
        GR_3D_VertexNormalTextureColour(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), Colour(v[8]), f(9));
        break;
    case kModelBlock: GR_3D_DrawBlock(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7)); break;
    case kModelCylinder:
        GR_3D_DrawCylinder(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), v[8] != 0, Steps(v[9]));
        break;
    case kModelCone:
        GR_3D_DrawCone(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), v[8] != 0, Steps(v[9]));
        break;
    case kModelEllipsoid:
        GR_3D_DrawEllipsoid(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), Steps(v[8]));
        break;
    case kModelWall: GR_3D_DrawWall(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7)); break;
    case kModelFloor: GR_3D_DrawFloor(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7)); break;
    default: break;
    }
}

// A number with 4 decimals, right-aligned in `width` (0: no padding), C locale.
// Every finite double fits whole: its 309 integer digits, the sign, the point
// and the decimals.
void AppendFixed(std::string* out, double value, int width)
{
    char text[std::numeric_limits<double>::max_exponent10 + 16];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
    const size_t length = result.ec == std::errc() ? size_t(result.ptr - text) : 0;
    // Pads but never cuts: at width 10, 1.5 becomes four spaces and 1.5000, while a longer number
    // keeps all its digits.
    if (int(length) < width) out->append(size_t(width) - length, ' ');
    out->append(text, length);
}

// The next number of a line from *p (skipping spaces); 0 when none is there.
template <typename T>
T NextNumber(const char** p, const char* end)
{
    while (*p < end && (**p == ' ' || **p == '\t')) ++*p;
    // from_chars does not accept a leading plus.
    if (*p < end && **p == '+') ++*p;
    T value{};
    const auto result = std::from_chars(*p, end, value);
    // Also taken for a number out of the type's range and at the end of the line, so short lines
    // fill up with zeros.
    if (result.ec != std::errc()) {
        // Skip the unreadable word so the next field starts after it.
        while (*p < end && **p != ' ' && **p != '\t') ++*p;
        return T{};
    }
    *p = result.ptr;
    return value;
}

}  // namespace

// Rewrites strips and fans as separate triangles or lines, so that the vertices of many primitives
// can share one list and be drawn with one call.
void GraphicsRecorder::Add(int type, int n, const LegacyVertex* v)
{
    auto append = [](VertexList& list, const LegacyVertex& a) { list.vertices.push_back(a); };
    switch (type) {
    case PT_LINELIST:
        for (int i = 0; i < n; ++i) append(lists[kLines], v[i]);
        break;
    case PT_LINESTRIP:
        for (int i = 0; i + 1 < n; ++i) {
            append(lists[kLines], v[i]);
            append(lists[kLines], v[i + 1]);
        }
        break;
    case PT_TRIANGLELIST:
        for (int i = 0; i < n; ++i) append(lists[kTriangles], v[i]);
        break;
    case PT_TRIANGLESTRIP:
        // Every second triangle of a strip has the opposite winding, so the odd ones are stored
        // backwards: vertices 0 to 3 give 0 1 2, then 3 2 1.
        for (int k = 0; k + 2 < n; ++k) {
            const int a = k % 2 == 0 ? k : k + 2, c = k % 2 == 0 ? k + 2 : k;
            append(lists[kTriangles], v[a]);
            append(lists[kTriangles], v[k + 1]);
            append(lists[kTriangles], v[c]);
        }
        break;
    case PT_TRIANGLEFAN:
        for (int i = 1; i + 1 < n; ++i) {
            append(lists[kTriangles], v[0]);
            append(lists[kTriangles], v[i]);
            append(lists[kTriangles], v[i + 1]);
        }
        break;
    default:
        for (int i = 0; i < n; ++i) append(lists[kPoints], v[i]);
        break;
    }
    // Buffers built earlier lack the new vertices; the next Draw builds them anew.
    ReleaseDeviceBuffers();
}

// Finds the vertices that follow the draw colour by value, so the old kept_colour is needed until
// every list is done and is replaced last.
void GraphicsRecorder::Recolour(uint32_t colour)
{
    const uint32_t c = colour & ~1u;
    for (VertexList& list : lists)
        for (LegacyVertex& v : list.vertices)
            if (v.colour == kept_colour) v.colour = c;
    ReleaseDeviceBuffers();
    kept_colour = c;
}

void GraphicsRecorder::ReleaseDeviceBuffers()
{
    GfxDevice* device = GR_Device();
    for (VertexList& list : lists) {
        if (list.buffer && device) device->ReleaseVertexBuffer(list.buffer);
        list.buffer = nullptr;
    }
}

// Draws the lists with the world matrix moved by x, y, z and texture repeat on, then puts both
// back. Both are changed before GPUState::Apply and the matrix upload, so that this draw uses
// them.
void GraphicsRecorder::Draw(float x, float y, float z)
{
    GfxDevice* device = GR_Device();
    if (device == nullptr) return;
    // Vertices already batched must go out first, under the matrix and states they were queued
    // with.
    GraphicsFlush();
    Matrix world;
    GR_Transform_Get(kTransformWorld, &world);
    GR_Transform_Set(kTransformWorld, Matrix_Multiply(Matrix_BuildTranslation(x, y, z), world));
    GR_Transform_MarkDirty();
    const bool repeat = GR_Texture_GetRepeat();
    GR_Texture_SetRepeat(true);
    GPUState::Apply();
    if (Shader_MatricesDirty()) Shader_UploadMatrices();
    Texture_BindToStage(GR_Batch_GetTextureStage(), Texture_FromScriptValue(key));
    static const DevicePrimitive kTypes[3] = {PT_TRIANGLELIST, PT_LINELIST, PT_POINTLIST};
    for (int i = 0; i < 3; ++i) {
        VertexList& list = lists[i];
        if (list.vertices.empty()) continue;
        const uint32_t bytes = uint32_t(list.vertices.size() * sizeof(LegacyVertex));
        if (list.buffer == nullptr) {
            list.vertices.shrink_to_fit();
            list.buffer = device->CreateVertexBuffer(bytes, false);
            // The buffer stays null, so the next draw tries again.
            if (list.buffer == nullptr) continue;
            void* p = device->Lock(list.buffer, 0, bytes, 0);
            if (p) std::memcpy(p, list.vertices.data(), bytes);
            device->Unlock(list.buffer);
        }
        const int prims = Device_PrimitiveCount(kTypes[i], int(list.vertices.size()));
        if (prims <= 0) continue;
        device->SetFVF(kLegacyFVF);
        device->SetStreamSource(list.buffer, 0, sizeof(LegacyVertex));
        device->DrawPrimitive(kTypes[i], 0, uint32_t(prims));
    }
    GR_Texture_SetRepeat(repeat);
    GR_Transform_Set(kTransformWorld, world);
    GR_Transform_MarkDirty();
}

int Model3D_Create()
{
    const size_t slot = size_t(g_free_models.Take([](int64_t i) { return size_t(i) >= g_models.size() || g_models[size_t(i)] == nullptr; }));
    if (slot >= g_models.size()) g_models.resize(slot + 1, nullptr);
    g_models[slot] = new Model3D;
    return int(slot);
}

Model3D* Model3D_Get(int64_t index)
{
    return index >= 0 && index < int64_t(g_models.size()) ? g_models[size_t(index)] : nullptr;
}

bool Model3D_Destroy(int64_t index)
{
    Model3D* model = Model3D_Get(index);
    if (model == nullptr) return false;
    // The model holds bare pointers to its recorders; deleting it first would leak them and their
    // buffers.
    Model3D_Clear(model);
    delete model;
    g_models[size_t(index)] = nullptr;
    g_free_models.Add(index);
    return true;
}

void Model3D_Clear(Model3D* model)
{
    model->commands.clear();
    for (GraphicsRecorder* r : model->recorders) DeleteRecorder(r);
    model->recorders.clear();
}

void Model3D_AddCommand(Model3D* model, int32_t kind, const double values[10])
{
    Model3DCommand c;
    c.kind = kind;
    for (int i = 0; i < 10; ++i) c.values[i] = values[i];
    model->commands.push_back(c);
}

// At most one recorder exists per texture value: a new one is made only when no match is found or
// the match was just removed.
void Model3D_Draw(Model3D* model, float x, float y, float z, int64_t texture)
{
    // The low bit is cleared to agree with kept_colour; otherwise an odd colour, say 0xFF0000FF
    // against a kept 0xFF0000FE, would recolour the lists at every draw.
    const uint32_t colour = GR_Draw_GetDeviceColour() & ~1u;
    for (size_t i = 0; i < model->recorders.size(); ++i) {
        GraphicsRecorder* r = model->recorders[i];
        if (r->key != texture) continue;
        // Only plain ids are checked against the live texture; -1 and entry handles match by value
        // alone.
        const bool reusable = texture == -1 || texture > kTextureIdLimit ||
                              (GR_Texture_Exists(int(texture)) && GR_Texture_Get(int(texture)) == r->texture);
        if (!reusable) {
            // Its texture id was freed or now stands for another texture.
            DeleteRecorder(r);
            model->recorders.erase(model->recorders.begin() + std::ptrdiff_t(i));
            break;
        }
        if (r->kept_colour != colour) r->Recolour(colour);
        r->Draw(x, y, z);
        return;
    }
    auto* r = new GraphicsRecorder;
    r->kept_colour = colour;
    r->key = texture;
    r->texture = Texture_FromScriptValue(texture);
    model->recorders.push_back(r);
    // While this is set, the 3D drawing calls hand their vertices to r. It must be taken off after
    // the replay, or later drawing would land in this recorder too.
    GR_3D_SetRecorder(RecordVertices, r);
    bool follows_draw_colour = false;
    for (const Model3DCommand& c : model->commands) {
        Replay(c, texture);
        if (TakesDrawColour(c.kind)) follows_draw_colour = true;
    }
    GR_3D_SetRecorder(nullptr, nullptr);
    if (!follows_draw_colour) r->kept_colour = 0;
    r->Draw(x, y, z);
}

std::vector<std::string> Model3D_TextLines(const Model3D* model, bool file_form)
{
    std::vector<std::string> lines;
    lines.push_back("100\n");
    lines.push_back(std::to_string(model->commands.size()) + "\n");
    for (const Model3DCommand& c : model->commands) {
        std::string line = std::to_string(c.kind);
        for (double v : c.values) {
            line += ' ';
            AppendFixed(&line, v, file_form ? 10 : 0);
        }
        line += '\n';
        lines.push_back(line);
    }
    return lines;
}

Model3DText::Model3DText(Model3D* model) : model_(model) { Model3D_Clear(model); }

// Splits a piece into lines. A line wholly inside the piece is parsed in place; one cut by the
// piece's end is gathered in line_ and parsed when its end arrives.
bool Model3DText::Feed(const char* p, size_t n)
{
    const char* end = p + n;
    while (p < end && !done_) {
        // Empty lines are skipped: a run of line ends at once.
        if (line_.empty())
            while (p < end && (*p == '\n' || *p == '\r' || *p == '\0')) ++p;
        if (p == end) break;
        const char* start = p;
        while (p < end && *p != '\n' && *p != '\r' && *p != '\0') ++p;
        if (p == end) {
            // The line goes on in the next piece: what a line may hold is kept.
            line_.append(start, std::min(size_t(p - start), kLineBytes - std::min(kLineBytes, line_.size())));
            break;
        }
        if (line_.empty()) {
            Line(start, p);
        } else {
            // The room left never goes below zero: with 4090 bytes held and 20 arriving, 6 are
            // kept.
            line_.append(start, std::min(size_t(p - start), kLineBytes - std::min(kLineBytes, line_.size())));
            Line(line_.data(), line_.data() + line_.size());
            line_.clear();
        }
        ++p;
    }
    return !done_;
}

bool Model3DText::Finish()
{
    // The last line may have no line end and still wait in line_.
    if (!line_.empty() && !done_) Line(line_.data(), line_.data() + line_.size());
    line_.clear();
    done_ = true;
    return model_text_;
}

void Model3DText::Line(const char* q, const char* line_end)
{
    if (q == line_end) return;  // empty lines are skipped
    if (lines_++ == 0) {
        model_text_ = std::string(q, line_end) == "100";
        done_ = !model_text_;
        return;
    }
    if (lines_ == 2) {
        // Digits count up to the first other character, so 12abc reads 12, and a line that starts
        // with no digit reads 0, which ends the reading with an empty model. Stopping at INT32_MAX
        // keeps count_ far within 64 bits.
        for (; q < line_end && *q >= '0' && *q <= '9' && count_ < INT32_MAX; ++q) count_ = count_ * 10 + (*q - '0');
        done_ = count_ == 0;
        return;
    }
    // Only the lines present are read, whatever the count says, and no more
    // than the element bound of them.
    if (int64_t(model_->commands.size()) >= SIZE_MAX_ELEMENTS) {
        ErrorConsole->Output("d3d_model_load: a model holds at most %lld commands; the rest are not read\n",
                             (long long)SIZE_MAX_ELEMENTS);
        done_ = true;
        return;
    }
    Model3DCommand c;
    c.kind = NextNumber<int32_t>(&q, line_end);
    for (int k = 0; k < 10; ++k) {
        const double v = NextNumber<double>(&q, line_end);
        // Coordinates are rounded to float, the precision Replay passes on; a 32-bit colour could
        // lose digits that way, so integer slots stay double.
        c.values[k] = IsIntegerSlot(c.kind, k) ? std::trunc(v) : double(float(v));
    }
    model_->commands.push_back(c);
    done_ = int64_t(model_->commands.size()) >= count_;
}

// A null text reads as an empty one: the model is cleared and the answer is false.
bool Model3D_LoadText(Model3D* model, const uint8_t* text, size_t size)
{
    Model3DText reader(model);
    if (text != nullptr) reader.Feed(reinterpret_cast<const char*>(text), size);
    return reader.Finish();
}

int Model3D_RecorderCount(const Model3D* model) { return int(model->recorders.size()); }

void Model3D_RecorderCounts(const Model3D* model, int i, int* triangles, int* lines, int* points)
{
    const GraphicsRecorder* r = model->recorders[size_t(i)];
    *triangles = int(r->lists[kTriangles].vertices.size());
    *lines = int(r->lists[kLines].vertices.size());
    *points = int(r->lists[kPoints].vertices.size());
}

std::vector<uint32_t> Model3D_RecorderTriangleColours(const Model3D* model, int i)
{
    std::vector<uint32_t> out;
    for (const LegacyVertex& v : model->recorders[size_t(i)]->lists[kTriangles].vertices) out.push_back(v.colour);
    return out;
}

void Model3D_ReleaseAllDevice()
{
    for (Model3D* m : g_models)
        if (m)
            for (GraphicsRecorder* r : m->recorders) r->ReleaseDeviceBuffers();
}

void Model3D_Reset()
{
    // Destroy looks each model up in the table and adds its slot to the free list, so both are
    // cleared only afterwards.
    for (size_t i = 0; i < g_models.size(); ++i) Model3D_Destroy(int64_t(i));
    g_models.clear();
    g_free_models.Clear();
}
