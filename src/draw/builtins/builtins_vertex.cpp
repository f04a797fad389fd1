// The vertex-format and vertex-buffer built-ins. The element writers, submit
// and freeze come in a checked set (fatal errors for every misuse) and an
// unchecked set (no lookups, bad calls ignored); the release-mode switch
// chooses which set the registry holds.
#include "draw/builtins/builtins_3d.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "core/errors/error.h"
#include "core/memory/size_limits.h"
#include "core/values/fetch.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "draw/builtins/builtins_family.h"
#include "draw/builtins/builtins_graphics.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/colour.h"
#include "gfx/shapes/vertex_buffer.h"
#include "gfx/pipeline/vertex_format.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Lets scripts describe vertex formats and fill, freeze, submit and copy vertex buffers. A format
// is begun, added to and ended for an id; vertex_begin ties a buffer to that id, the writers store
// elements, vertex_end closes the build, and the buffer can then be submitted or frozen. The
// buffer carries the state between calls: building_format_id is -1 with no build open,
// data_format_id is -1 until there is finished data, and frozen shuts out further writing. Fatal
// prints its text through "%s", so a percent sign in it is not read as a format, and callers
// return after it.
void Fatal(const char* text) { Error_Fatal("%s", text); }

// Vertex formats.

GRAPHICS_BUILTIN(f_vertex_format_begin)
{
    // Stays -1 on success too; the id of the new format comes from vertex_format_end.
    SetReal(result, -1);
    if (argc != 0) {
        Error_ReportRuntime("vertex_format_begin(): Illegal argument count", false);
        return;
    }
    std::string error;
    if (!VertexFormat_BuildBegin(&error)) Error_ReportRuntime(error.c_str(), false);
}

struct FormatAdd {
    const char* name;
    int type;
    int usage;
};

// A row's position is its template index, and the built-in table names these indexes by number.
// Reordering the rows would silently give script names another element, so add new ones at the
// end.
const FormatAdd kFormatAdds[] = {
    {"vertex_format_add_position", 2, 1}, {"vertex_format_add_position_3d", 3, 1},
    {"vertex_format_add_normal", 3, 3},   {"vertex_format_add_colour", 5, 2},
    {"vertex_format_add_textcoord", 2, 4},
};

// Each index makes a separate function with the plain built-in signature, which has no room to
// carry a row number.
template <int kIndex>
GRAPHICS_BUILTIN(f_vertex_format_add)
{
    const FormatAdd& a = kFormatAdds[kIndex];
    std::string error;
    if (!VertexFormat_BuildAdd(a.name, a.type, a.usage, &error)) Error_ReportRuntime(error.c_str(), false);
}

GRAPHICS_BUILTIN(f_vertex_format_add_custom)
{
    std::string error;
    // A failure that leaves the error text empty passes without a report.
    if (!VertexFormat_BuildAddCustom(KXGetInt32(args, 0), KXGetInt32(args, 1), &error) && !error.empty())
        Error_ReportRuntime(error.c_str(), false);
}

GRAPHICS_BUILTIN(f_vertex_format_end)
{
    std::string error;
    const int32_t id = VertexFormat_BuildEnd(&error);
    // On failure the error is reported and result is not set.
    if (id == -1) {
        Error_ReportRuntime(error.c_str(), false);
        return;
    }
    SetReal(result, id);
}

GRAPHICS_BUILTIN(f_vertex_format_delete) { VertexFormat_Delete(KXGetUint32(args, 0)); }

// Buffers.

CVertexBuffer* UnfrozenBuffer(RValue* args)
{
    CVertexBuffer* vb = VertexBuffer_Get(KXGetInt32(args, 0));
    // A missing buffer and a frozen one both come back as null, so callers use one message for the
    // two.
    return vb != nullptr && !vb->frozen ? vb : nullptr;
}

GRAPHICS_BUILTIN(f_vertex_create_buffer)
{
    // Set before the checks, so the script sees -1 on every path that ends early.
    SetReal(result, -1);
    if (argc != 0) {
        Fatal("vertex_create_buffer: Illegal argument count");
        return;
    }
    SetReal(result, VertexBuffer_Create(32768));
}

GRAPHICS_BUILTIN(f_vertex_create_buffer_ext)
{
    const int64_t size = KXGetInt64(args, 0);
    // Compared as 64 bits, before the value is narrowed for the create call.
    if (size > SIZE_MAX_BUFFER_BYTES) {
        Error_ReportRuntime("vertex_create_buffer_ext: Illegal size", false);
        SetReal(result, -1);
        return;
    }
    // Anything up to 255, zero and negatives included, becomes 256; 256 and above are kept, so 300
    // stays 300.
    SetReal(result, VertexBuffer_Create(uint32_t(size > 255 ? size : 256)));
}

GRAPHICS_BUILTIN(f_vertex_delete_buffer)
{
    SetReal(result, -1);
    if (argc != 1) {
        Fatal("vertex_delete_buffer: Illegal argument count");
        return;
    }
    // Result keeps its -1 even when the delete succeeds, so it doesn't tell a script whether the
    // buffer went.
    if (!VertexBuffer_Delete(int64_t(KXGetUint32(args, 0))))
        Fatal("vertex_delete_buffer: Invalid vertex buffer specified");
}

GRAPHICS_BUILTIN(f_vertex_begin)
{
    CVertexBuffer* vb = UnfrozenBuffer(args);
    if (vb == nullptr) {
        Fatal("Illegal vertex buffer specified");
        return;
    }
    const int32_t id = KXGetInt32(args, 1);
    const VertexFormat* format = VertexFormat_Find(uint32_t(id));
    if (format == nullptr) {
        Fatal("Illegal vertex format specified");
        return;
    }
    // The element count and vertex size go along with the id, which is why the format has to be
    // found before a build can open.
    VertexBuffer_Begin(vb, id, int32_t(format->elements.size()), format->vertex_size);
}

GRAPHICS_BUILTIN(f_vertex_end)
{
    CVertexBuffer* vb = UnfrozenBuffer(args);
    if (vb == nullptr) {
        Fatal("Illegal vertex buffer specified.");
        return;
    }
    // A mask other than zero means the current vertex has some of its elements but not all. Ending
    // there would leave a partial vertex in the data, so the build stays open and the call is
    // fatal.
    if (vb->written_mask != 0) {
        Fatal("Must finish writing vertex before end.");
        return;
    }
    VertexBuffer_End(vb);
}

// The bytes a writer stores, from its arguments after the handle.
struct WriterBytes {
    // Sixteen bytes hold the largest writer, four floats of four bytes.
    uint8_t bytes[16];
};

// Argument 0 is the buffer handle, so values start at 1. The block starts zeroed, and bytes a kind
// doesn't use stay zero. The arguments are read without a count, so callers must have checked
// argc.
WriterBytes ValuesOf(VertexWrite kind, RValue* args)
{
    WriterBytes out{};
    auto floats = [&](int n) {
        for (int k = 0; k < n; ++k) {
            const float f = KXGetFloat(args, 1 + k);
            // Copied with memcpy because a byte array promises no float alignment. For three
            // floats, k = 2 reads argument 3 and fills bytes 8 to 11.
            std::memcpy(out.bytes + 4 * k, &f, 4);
        }
    };
    switch (kind) {
    case VertexWrite::kPosition:
    case VertexWrite::kTexcoord:
    case VertexWrite::kFloat2: floats(2); break;
    case VertexWrite::kPosition3D:
    case VertexWrite::kNormal:
    case VertexWrite::kFloat3: floats(3); break;
    case VertexWrite::kFloat1: floats(1); break;
    case VertexWrite::kFloat4: floats(4); break;
    case VertexWrite::kColour: {
        // Colour and alpha are joined into one device word, whereas the argb writer below stores
        // its argument as given.
        const uint32_t word = Colour_ToDeviceARGB(KXGetUint32(args, 1), KXGetFloat(args, 2));
        std::memcpy(out.bytes, &word, 4);
        break;
    }
    case VertexWrite::kArgb: {
        const uint32_t word = KXGetUint32(args, 1);
        std::memcpy(out.bytes, &word, 4);
        break;
    }
    case VertexWrite::kUbyte4:
        // Each value keeps only its low eight bits, so 300 is stored as 44.
        for (int k = 0; k < 4; ++k) out.bytes[k] = uint8_t(KXGetUint32(args, 1 + k));
        break;
    }
    return out;
}

// One row per script name. The argc counts the buffer handle as well, so two floats make 3.
struct Writer {
    const char* name;
    VertexWrite kind;
    int argc;
};

// The row index ties together the name, both routine sets and the loops that register them. Both
// spellings of colour have their own row and share a kind.
const Writer kWriters[] = {
    {"vertex_position", VertexWrite::kPosition, 3},   {"vertex_position_3d", VertexWrite::kPosition3D, 4},
    {"vertex_colour", VertexWrite::kColour, 3},       {"vertex_color", VertexWrite::kColour, 3},
    {"vertex_argb", VertexWrite::kArgb, 2},           {"vertex_texcoord", VertexWrite::kTexcoord, 3},
    {"vertex_normal", VertexWrite::kNormal, 4},       {"vertex_float1", VertexWrite::kFloat1, 2},
    {"vertex_float2", VertexWrite::kFloat2, 3},       {"vertex_float3", VertexWrite::kFloat3, 4},
    {"vertex_float4", VertexWrite::kFloat4, 5},       {"vertex_ubyte4", VertexWrite::kUbyte4, 5},
};
constexpr int kWriterCount = int(sizeof kWriters / sizeof kWriters[0]);

template <int kIndex>
GRAPHICS_BUILTIN(f_write_checked)
{
    const Writer& w = kWriters[kIndex];
    SetReal(result, 0);
    // Comes first because the lookups below index args directly. The count must match exactly
    // here.
    if (argc != w.argc) {
        Fatal("VERTEX BUILDER: Illegal argument count");
        return;
    }
    CVertexBuffer* vb = UnfrozenBuffer(args);
    if (vb == nullptr) {
        Fatal("VERTEX BUILDER: Illegal vertex buffer specified.");
        return;
    }
    // With no build open there is no format to say where an element belongs.
    if (vb->building_format_id == -1) {
        Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return;
    }
    const WriterBytes bytes = ValuesOf(w.kind, args);
    // VertexBuffer_WriteChecked answers null when the write went well, or else the text of the
    // error.
    if (const char* error = VertexBuffer_WriteChecked(vb, w.kind, bytes.bytes)) Fatal(error);
}

template <int kIndex>
GRAPHICS_BUILTIN(f_write_unchecked)
{
    const Writer& w = kWriters[kIndex];
    // Kept even in this set, since ValuesOf reads fixed indexes. Too few arguments are ignored and
    // extra ones let through, where the checked form demands the exact count.
    if (argc < w.argc) return;
    const WriterBytes bytes = ValuesOf(w.kind, args);
    VertexBuffer_WriteUnchecked(VertexBuffer_Get(KXGetInt32(args, 0)), w.kind, bytes.bytes);
}

GRAPHICS_BUILTIN(f_vertex_submit_checked)
{
    SetReal(result, -1);
    if (argc != 3) {
        Fatal("vertex_submit: Illegal argument count");
        return;
    }
    CVertexBuffer* vb = VertexBuffer_Get(KXGetInt32(args, 0));
    if (vb == nullptr) {
        Fatal("vertex_submit: Illegal vertex buffer specified.");
        return;
    }
    // Without finished data there is no format to read the vertices by.
    if (vb->data_format_id == -1) {
        Fatal("vertex_submit: Must finish with vertex_end() before submitting.");
        return;
    }
    const int32_t type = KXGetInt32(args, 1);
    // An unfrozen buffer takes types 1 to 6 and a frozen one only 1 to 5, so type 6 is fatal once
    // the buffer has been frozen.
    if (type < 1 || type > (vb->frozen ? 5 : 6)) {
        Fatal("vertex_submit: Primitive type error.");
        return;
    }
    // The format may have been deleted since vertex_end, so its id is looked up again. A frozen
    // buffer skips this test.
    if (!vb->frozen && VertexFormat_Find(uint32_t(vb->data_format_id)) == nullptr) {
        Fatal("vertex_submit: vertex format invalid");
        return;
    }
    VertexBuffer_Submit(vb, type, KXGetPtrOrInt(args, 2));
}

GRAPHICS_BUILTIN(f_vertex_submit_unchecked)
{
    SetReal(result, -1);
    if (argc < 3) return;
    VertexBuffer_Submit(VertexBuffer_Get(KXGetInt32(args, 0)), KXGetInt32(args, 1), KXGetPtrOrInt(args, 2));
}

GRAPHICS_BUILTIN(f_vertex_freeze_checked)
{
    SetReal(result, -1);
    if (argc != 1) {
        Fatal("vertex_freeze: Illegal argument count");
        return;
    }
    // Freezing the same buffer a second time ends here, because a frozen buffer is refused like a
    // missing one.
    CVertexBuffer* vb = UnfrozenBuffer(args);
    if (vb == nullptr) {
        Fatal("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // Freezing in the middle of a build would shut out the writes and the vertex_end it still
    // needs.
    if (vb->building_format_id != -1) {
        Fatal("vertex_freeze: must end the vertex builder first");
        return;
    }
    VertexBuffer_Freeze(vb);
}

GRAPHICS_BUILTIN(f_vertex_freeze_unchecked)
{
    SetReal(result, -1);
    if (argc >= 1) VertexBuffer_Freeze(VertexBuffer_Get(KXGetInt32(args, 0)));
}

GRAPHICS_BUILTIN(f_vertex_get_number)
{
    SetReal(result, 0);
    if (argc != 1) {
        Fatal("vertex_get_number: Illegal argument count");
        return;
    }
    // Uses the plain lookup, so frozen buffers can be counted too.
    const CVertexBuffer* vb = VertexBuffer_Get(KXGetInt32(args, 0));
    if (vb == nullptr) {
        Fatal("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    SetReal(result, vb->vertex_count);
}

GRAPHICS_BUILTIN(f_vertex_get_buffer_size)
{
    const CVertexBuffer* vb = VertexBuffer_Get(KXGetInt32(args, 0));
    if (vb == nullptr) {
        // Set before Fatal, as the other calls here do, so the value is in place whatever follows.
        SetReal(result, -1);
        Fatal("Vertex Buffer index is out of range");
        return;
    }
    // Answers the capacity, which can be larger than what has been written.
    SetReal(result, vb->capacity);
}

// Conversions from binary buffers.

bool UsedBytes(int32_t buffer, const uint8_t** data, uint32_t* size)
{
    // The pointer stays the buffer's own and is not a copy. The size is the used part, with a
    // negative one taken as 0; when the buffer is missing neither output is written.
    const Buffer_Base* b = Buffer_Get(buffer);
    if (b == nullptr) return false;
    *data = b->data;
    *size = b->used_size > 0 ? uint32_t(b->used_size) : 0;
    return true;
}

GRAPHICS_BUILTIN(f_vertex_create_buffer_from_buffer)
{
    SetReal(result, -1);
    if (argc != 2) {
        Fatal("vertex_create_buffer_from_buffer: Illegal argument count");
        return;
    }
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!UsedBytes(KXGetInt32(args, 0), &data, &size)) {
        Fatal("vertex_create_buffer_from_buffer: specified buffer doesn't exists");
        return;
    }
    const int32_t id = KXGetInt32(args, 1);
    const VertexFormat* format = VertexFormat_Find(uint32_t(id));
    if (format == nullptr) {
        Fatal("vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
        return;
    }
    // The data size and a floor of 256 are passed side by side: 100 used bytes go in as 100 and
    // 256, while 1000 go in as 1000 and 1000.
    const int handle = VertexBuffer_CreateFromBytes(data, size, size > 255 ? size : 256, id,
                                                    int32_t(format->elements.size()), format->vertex_size);
    if (handle < 0) {
        Fatal("vertex_create_buffer_from_buffer: could not create vertex buffer");
        return;
    }
    SetReal(result, handle);
}

GRAPHICS_BUILTIN(f_vertex_create_buffer_from_buffer_ext)
{
    SetReal(result, -1);
    if (argc != 4) {
        Fatal("vertex_create_buffer_from_buffer_ext: Illegal argument count");
        return;
    }
    const Buffer_Base* source = Buffer_Get(KXGetInt32(args, 0));
    if (source == nullptr) {
        Fatal("vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists");
        return;
    }
    const int32_t id = KXGetInt32(args, 1);
    const VertexFormat* format = VertexFormat_Find(uint32_t(id));
    if (format == nullptr) {
        Fatal("vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist");
        return;
    }
    const int64_t offset = KXGetInt32(args, 2);
    const int64_t count = KXGetInt32(args, 3);
    // Worked out in 64 bits so that a large count can't wrap before the limit is tested: 36 bytes
    // by 100,000,000 vertices is 3,600,000,000, beyond a signed 32-bit integer. A negative count
    // is taken as 0.
    const int64_t bytes = int64_t(format->vertex_size) * (count < 0 ? 0 : count);
    if (bytes > SIZE_MAX_BUFFER_BYTES) {
        Error_ReportRuntime("vertex_create_buffer_from_buffer_ext: Illegal size", false);
        return;
    }
    const int handle = VertexBuffer_Create(uint32_t(bytes));
    // A failed create is caught here as well, through the lookup of its handle.
    CVertexBuffer* vb = VertexBuffer_Get(handle);
    if (vb == nullptr) {
        Fatal("vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
        return;
    }
    // A wrap buffer's offset is taken round its size and the copy wraps; any
    // other stops at the buffer's end, leaving the rest zero.
    Memory_CopyWrapped(vb->data, bytes, source->data, source->size, offset, bytes, 0, false,
                       source->kind == BUFFER_WRAP);
    // These fields are set by hand because no begin and end have run. Three vertices of 20 bytes
    // leave write_offset at 60, and a data_format_id other than -1 is what lets vertex_submit
    // accept the buffer.
    vb->write_offset = int32_t(bytes);
    vb->vertex_count = count < 0 ? 0 : int32_t(count);
    vb->data_format_id = id;
    vb->elements_per_vertex = int32_t(format->elements.size());
    SetReal(result, handle);
}

// The numbers in angle brackets are rows of kFormatAdds. Row 3 serves both spellings of colour,
// and row 4 both texcoord and textcoord.
const GraphicsBuiltin kVertexFormatBuiltins[] = {
    {"vertex_format_begin", f_vertex_format_begin, 0, 0},
    {"vertex_format_add_position", f_vertex_format_add<0>, 0, 0},
    {"vertex_format_add_position_3d", f_vertex_format_add<1>, 0, 0},
    {"vertex_format_add_normal", f_vertex_format_add<2>, 0, 0},
    {"vertex_format_add_colour", f_vertex_format_add<3>, 0, 0},
    {"vertex_format_add_color", f_vertex_format_add<3>, 0, 0},
    {"vertex_format_add_texcoord", f_vertex_format_add<4>, 0, 0},
    {"vertex_format_add_textcoord", f_vertex_format_add<4>, 0, 0},
    {"vertex_format_add_custom", f_vertex_format_add_custom, 2, 0},
    {"vertex_format_end", f_vertex_format_end, 0, 0},
    {"vertex_format_delete", f_vertex_format_delete, 1, 0},
};

// Expands one index list into two parallel arrays, so entry i of either is the routine for
// kWriters[i].
template <int... kIndex>
struct WriterTables {
    static constexpr BuiltinRoutine kChecked[] = {f_write_checked<kIndex>...};
    static constexpr BuiltinRoutine kUnchecked[] = {f_write_unchecked<kIndex>...};
};
using Writers = WriterTables<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11>;
// Stops the build if kWriters grows without a new index in Writers; otherwise the loops up to
// kWriterCount would read past the arrays.
static_assert(sizeof Writers::kChecked / sizeof Writers::kChecked[0] == size_t(kWriterCount));

// The writers, submit and freeze are not in this table because they can be switched;
// Vertex_RegisterFunctions adds them one by one.
const GraphicsBuiltin kVertexBufferBuiltins[] = {
    {"vertex_create_buffer", f_vertex_create_buffer, 0, 0},
    {"vertex_create_buffer_ext", f_vertex_create_buffer_ext, 1, 0},
    {"vertex_delete_buffer", f_vertex_delete_buffer, 1, 0},
    {"vertex_begin", f_vertex_begin, 2, 0},
    {"vertex_end", f_vertex_end, 1, 0},
    {"vertex_get_number", f_vertex_get_number, 1, 0},
    {"vertex_get_buffer_size", f_vertex_get_buffer_size, 1, 0},
    {"vertex_create_buffer_from_buffer", f_vertex_create_buffer_from_buffer, 2, 0},
    {"vertex_create_buffer_from_buffer_ext", f_vertex_create_buffer_from_buffer_ext, 4, 0},
};

// Buffer conversions read a vertex buffer and a format's vertex size.
bool VertexBufferView_Of(int index, VertexBufferView* out)
{
    const CVertexBuffer* vb = VertexBuffer_Get(index);
    if (vb == nullptr) return false;
    // The view borrows the buffer's own storage, so it must not outlive that buffer or be kept
    // across a change to it.
    out->data = vb->data;
    out->vertex_count = vb->vertex_count;
    out->frozen = vb->frozen;
    out->format = vb->data_format_id;
    return true;
}

int FormatVertexSize(int format)
{
    const VertexFormat* f = VertexFormat_Find(uint32_t(format));
    // An unknown format gives 0, so callers must not divide by the answer untested.
    return f ? f->vertex_size : 0;
}

}  // namespace

// Registers the checked set, so that is what scripts get until Vertex_SetChecked(false). It has to
// run before that switch, which only swaps the routines behind names set up here.
void Vertex_RegisterFunctions()
{
    GraphicsFamily_Register(kVertexFormatBuiltins, GraphicsTableSize(kVertexFormatBuiltins));
    GraphicsFamily_Register(kVertexBufferBuiltins, GraphicsTableSize(kVertexBufferBuiltins));
    for (int i = 0; i < kWriterCount; ++i)
        Builtin_Register(kWriters[i].name, Writers::kChecked[i], kWriters[i].argc, 0);
    Builtin_Register("vertex_submit", f_vertex_submit_checked, 3, 0);
    Builtin_Register("vertex_freeze", f_vertex_freeze_checked, 1, 0);
}

// Swaps the writers, submit and freeze together, and can be called again to go back. The other
// built-ins, vertex_begin and vertex_end among them, keep their checks in both modes.
void Vertex_SetChecked(bool checked)
{
    for (int i = 0; i < kWriterCount; ++i)
        Builtin_Replace(kWriters[i].name, checked ? Writers::kChecked[i] : Writers::kUnchecked[i]);
    Builtin_Replace("vertex_submit", checked ? f_vertex_submit_checked : f_vertex_submit_unchecked);
    Builtin_Replace("vertex_freeze", checked ? f_vertex_freeze_checked : f_vertex_freeze_unchecked);
}

void Vertex_InstallBufferHooks(bool on)
{
    // Starts from the hooks now in place and changes only two of them, so any others in the set
    // survive. Turning them off stores null for both.
    BufferGraphicsHooks hooks = Buffer_GraphicsHooks();
    hooks.vertex_buffer = on ? VertexBufferView_Of : nullptr;
    hooks.vertex_size = on ? FormatVertexSize : nullptr;
    Buffer_SetGraphicsHooks(hooks);
}
