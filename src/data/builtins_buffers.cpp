// The buffer_* built-ins: fetch the arguments, check the handle, call the
// buffer and set the result.
#include <climits>
#include <cstring>
#include <string>

#include "core/errors/error.h"
#include "core/memory/size_limits.h"
#include "core/values/fetch.h"
#include "data/buffer_group.h"
#include "data/buffer_table.h"
#include "script/builtins/builtin_registry.h"

namespace {

// The value stays stored as the real 1.0 or 0.0; only the kind is changed to bool afterwards.
void SetBool(RValue* result, bool b)
{
    *result = RValue_MakeReal(b ? 1.0 : 0.0);
    result->kind = VALUE_BOOL;
}

// The buffer of argument index, or null with the message reported.
Buffer_Base* BufferArg(RValue* args, int index, const char* message = "Illegal Buffer Index")
{
    Buffer_Base* b = Buffer_Get(KXGetInt32(args, index));
    // A null message makes the lookup silent; otherwise the caller only has to return on null, as
    // the error has been reported.
    if (b == nullptr && message != nullptr) Error_ReportRuntime(message, false);
    return b;
}

// A handle argument that may be read without a fetch error.
bool NumberLike(const RValue& v)
{
    // The queries for type, alignment and existence ask this first, so an undefined value or an
    // array answers -1 or false instead of raising an error.
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_STRING: return true;
    default: return false;
    }
}

void F_BufferCreate(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t size = KXGetInt32(args, 0);
    const int32_t kind = KXGetInt32(args, 1);
    const int32_t alignment = KXGetInt32(args, 2);
    // Set before the checks, so each early return leaves -1 as the answer.
    RValue_SetReal(result, -1);
    // Size 0 is refused here only; Buffer_Create accepts it, and the loading built-ins start from
    // such an empty buffer.
    if (size <= 0 || size > SIZE_MAX_BUFFER_BYTES) {
        Error_ReportRuntime("buffer_create: Illegal size", false);
        return;
    }
    // The request need not be a power of two, since the buffer rounds it: 3 gives 4, and 600 gives
    // 128 because 600 AND 511 is 88.
    if (alignment < 1 || alignment > 1024) {
        Error_ReportRuntime("buffer_create: Illegal alignment size", false);
        return;
    }
    // The kind is not checked above: Buffer_Create raises the fatal error for an unknown one and
    // answers -1 if that returns.
    RValue_SetReal(result, Buffer_Create(size, kind, alignment));
}

void F_BufferDelete(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t handle = KXGetInt32(args, 0);
    Buffer_Base* b = Buffer_Get(handle);
    // A handle without a buffer is ignored silently, so deleting twice does nothing as long as the
    // slot has not been filled again.
    if (b == nullptr) return;
    // Stricter than Buffer_Free, which lets a locked buffer over lent memory go; a script is
    // refused for any lock and told why.
    if (b->lock_count >= 1) {
        Error_ReportRuntime("Cannot delete buffer, it's in use", false);
        return;
    }
    Buffer_Free(handle);
}

void F_BufferWrite(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // A script sees -1 both for a missing buffer and for an unsupported type; otherwise the answer
    // is the code the buffer's Write gives, 0 for success.
    RValue_SetReal(result, -1);
    Buffer_Base* b = BufferArg(args, 0);
    if (b == nullptr) return;
    RValue_SetReal(result, b->Write(KXGetInt32(args, 1), args[2]));
}

void F_BufferRead(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // This 0 is what a script gets for a missing buffer and for every failed read, since the value
    // is copied into the result only on success.
    RValue_SetReal(result, 0);
    Buffer_Base* b = BufferArg(args, 0);
    if (b == nullptr) return;
    RValue value = RValue_MakeUndefined();
    if (b->Read(KXGetInt32(args, 1), value) != 0) {
        // Read marks running past the end with the real -3, while an unsupported type leaves 0, so
        // only the first raises the message. A stored -3 that was read properly does not come
        // here, because Read answered 0 for it.
        if (value.Kind() == VALUE_REAL && value.val == -3.0)
            Error_ReportRuntime("Attempting to read from outside the buffer, returning 0", false);
        RValue_Free(&value);
        return;
    }
    *result = value;
}

void F_BufferPeek(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // With a missing buffer the result is left as it was passed in; otherwise Peek fills it
    // directly.
    Buffer_Base* b = BufferArg(args, 0);
    if (b == nullptr) return;
    b->Peek(KXGetInt32(args, 1), KXGetInt32(args, 2), result);
}

void F_BufferPoke(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_Base* b = BufferArg(args, 0);
    if (b == nullptr) return;
    b->Poke(KXGetInt32(args, 1), KXGetInt32(args, 2), args[3]);
}

void F_BufferSeek(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, -1);
    Buffer_Base* b = BufferArg(args, 0);
    if (b == nullptr) return;
    // Answers the position after the move, so seeking by 0 relative to the current position (base
    // 1) reads it without changing it.
    RValue_SetReal(result, b->Seek(KXGetInt32(args, 1), KXGetInt32(args, 2)));
}

void F_BufferTell(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_Base* b = BufferArg(args, 0);
    // -1 cannot be mistaken for a position, as 0 is the start of the buffer.
    RValue_SetReal(result, b != nullptr ? b->position : -1);
}

void F_BufferGetSize(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_Base* b = BufferArg(args, 0);
    RValue_SetReal(result, b != nullptr ? b->size : -1);
}

void F_BufferResize(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    // Resize answers false for two reasons and reports only the locked one itself. The lock count
    // is tested after the call to tell them apart, so a script gets one message and not two.
    Buffer_Base* b = BufferArg(args, 0);
    // A buffer in use has said so already.
    if (b != nullptr && !b->Resize(KXGetInt32(args, 1)) && b->lock_count < 1)
        Error_ReportRuntime("buffer_resize: Illegal size", false);
}

void F_BufferGetType(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // Looks the handle up without BufferArg, so a bad index answers -1 with no error; a script can
    // use this to probe a handle.
    Buffer_Base* b = NumberLike(args[0]) ? Buffer_Get(KXGetInt32(args, 0)) : nullptr;
    RValue_SetReal(result, b != nullptr ? b->kind : -1);
}

void F_BufferGetAlignment(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_Base* b = NumberLike(args[0]) ? Buffer_Get(KXGetInt32(args, 0)) : nullptr;
    RValue_SetReal(result, b != nullptr ? b->alignment : -1);
}

void F_BufferExists(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    SetBool(result, NumberLike(args[0]) && Buffer_Get(KXGetInt32(args, 0)) != nullptr);
}

void F_BufferSizeof(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, Buffer_TypeSize(KXGetInt32(args, 0)));
}

void F_BufferGetAddress(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_Base* b = BufferArg(args, 0, "buffer_get_address: Illegal Buffer Index");
    if (b == nullptr) return;
    result->v64 = 0;
    // Gives the first aligned byte, which may lie past the start of the allocated block. The
    // buffer keeps ownership, so the pointer is good only while that block exists.
    result->ptr = b->data;
    result->flags = 0;
    result->kind = VALUE_PTR;
}

void F_BufferFill(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_Base* b = BufferArg(args, 0);
    if (b == nullptr) return;
    // The script's order is offset, type, value, size, while Fill takes the size second. The -1
    // asks for the type's own length, and true zeroes the gaps: with alignment 4, a one-byte value
    // filled over bytes 0 to 7 lands at 0 and 4, and the other six bytes become 0.
    b->Fill(KXGetInt32(args, 1), KXGetInt32(args, 4), KXGetInt32(args, 2), args[3], -1, true);
}

void F_BufferCopy(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t source = KXGetInt32(args, 0), dest = KXGetInt32(args, 3);
    Buffer_Base* s = Buffer_Get(source);
    Buffer_Base* d = Buffer_Get(dest);
    // Either missing buffer gives this one message, whichever of the two it was.
    if (s == nullptr || d == nullptr) {
        Error_ReportRuntime("Illegal Source Buffer Index", false);
        return;
    }
    // Comparing handles is enough to detect the same buffer, because each table slot holds its
    // own.
    if (source == dest) {
        Error_ReportRuntime("Source and Destination buffers can't be the same", false);
        return;
    }
    // The script's arguments are source, source offset, size, destination, destination offset; the
    // destination handle sits in the middle.
    s->Copy(KXGetInt32(args, 1), KXGetInt32(args, 2), d, KXGetInt32(args, 4));
}

void F_BufferSave(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_Base* b = BufferArg(args, 0);
    if (b == nullptr) return;
    // Passes a fixed offset of 0 and size of -1, where buffer_save_ext takes both from the script.
    b->Save(KXGetString(args, 1), 0, -1);
    RValue_SetReal(result, 0);
}

void F_BufferSaveExt(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_Base* b = BufferArg(args, 0);
    if (b != nullptr) b->Save(KXGetString(args, 1), KXGetInt32(args, 2), KXGetInt32(args, 3));
}

// A new grow buffer filled by fill; -1 and the message when it fails.
template <typename Fill>
void NewFilledBuffer(RValue* result, Fill fill)
{
    // Starts at size 0 with kind grow, so whatever fill brings in decides the final size.
    const int handle = Buffer_Create(0, BUFFER_GROW, 1);
    if (!fill(Buffer_Get(handle))) {
        Error_ReportRuntime("Cannot load buffer file", false);
        // Without this a failed load would keep its slot and an empty buffer the script has no
        // handle for.
        Buffer_Free(handle);
        RValue_SetReal(result, -1);
        return;
    }
    RValue_SetReal(result, handle);
}

void F_BufferLoad(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = KXGetString(args, 0);
    // The lambda holds only the pointer to the name, which is enough because fill runs before
    // NewFilledBuffer returns.
    NewFilledBuffer(result, [name](Buffer_Base* b) { return b->Load(name, 0, -1, 0); });
}

void F_BufferLoadExt(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_Base* b = BufferArg(args, 0);
    // The third argument is the destination offset; the source is read from its start with no
    // limit on the count. Unlike buffer_load, this fills a buffer the script already has and gives
    // no handle back.
    if (b != nullptr) b->Load(KXGetString(args, 1), 0, -1, KXGetInt32(args, 2));
}

void F_BufferLoadPartial(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_Base* b = BufferArg(args, 0);
    // The script's order after the name is source offset, size, destination offset, which is the
    // order Load takes.
    if (b != nullptr) b->Load(KXGetString(args, 1), KXGetInt32(args, 2), KXGetInt32(args, 3), KXGetInt32(args, 4));
}

void F_BufferMD5(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_Base* b = BufferArg(args, 0);
    // The digest goes straight into the result, which stays as passed in for a missing or an empty
    // buffer.
    if (b != nullptr) b->MD5(result, KXGetInt32(args, 1), KXGetInt32(args, 2));
}

void F_BufferSHA1(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_Base* b = BufferArg(args, 0);
    if (b != nullptr) b->SHA1(result, KXGetInt32(args, 1), KXGetInt32(args, 2));
}

void F_BufferBase64Encode(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_Base* b = BufferArg(args, 0);
    if (b != nullptr) b->Base64Encode(result, KXGetInt32(args, 1), KXGetInt32(args, 2));
}

void F_BufferBase64Decode(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KXGetString(args, 0);
    // The text is decoded from destination offset 0 with no size limit given, and a failure is
    // reported with the same message as a failed file load.
    NewFilledBuffer(result, [text](Buffer_Base* b) { return b->Base64Decode(text, 0, -1); });
}

void F_BufferBase64DecodeExt(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_Base* b = BufferArg(args, 0);
    // The destination offset comes from the script; the -1 leaves the size open, as in
    // buffer_base64_decode.
    if (b != nullptr) b->Base64Decode(KXGetString(args, 1), KXGetInt32(args, 2), -1);
}

bool SurfaceExists(int surface)
{
    const BufferGraphicsHooks& h = Buffer_GraphicsHooks();
    // An unset hook counts as no surface, so without a graphics layer the built-ins report an
    // error instead of calling through null.
    return h.surface_exists != nullptr && h.surface_exists(surface);
}

void F_BufferGetSurface(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_Base* b = BufferArg(args, 0, "Error in buffer_get_surface(): Illegal Buffer Index");
    if (b == nullptr) return;
    const int surface = KXGetInt32(args, 1);
    if (!SurfaceExists(surface)) {
        Error_ReportRuntime("Error in buffer_get_surface(): surface does not exist", false);
        return;
    }
    // The third script argument goes to a parameter that GetSurface names ignored; offset and row
    // padding are the fourth and fifth.
    b->GetSurface(surface, KXGetInt32(args, 2), KXGetInt32(args, 3), KXGetInt32(args, 4));
}

void F_BufferSetSurface(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_Base* b = BufferArg(args, 0, "Error in buffer_set_surface(): Illegal Buffer Index");
    if (b == nullptr) return;
    const int surface = KXGetInt32(args, 1);
    if (!SurfaceExists(surface)) {
        Error_ReportRuntime("Error in buffer_set_surface(): surface does not exist", false);
        return;
    }
    // The third script argument is skipped, which keeps the argument positions the same as in
    // buffer_get_surface.
    b->SetSurface(surface, KXGetInt32(args, 3), KXGetInt32(args, 4));
}

// The vertex buffer and the bytes of one of its vertices; the message named
// by the caller's prefix when it cannot be used.
struct VertexSource {
    VertexBufferView view;
    // Stays 0 until VertexSize has been asked; 0 or less means the vertices cannot be measured,
    // and the callers refuse to copy them.
    int vertex_size = 0;
};

bool FindVertexBuffer(int index, VertexSource* out)
{
    const BufferGraphicsHooks& h = Buffer_GraphicsHooks();
    // Fills the view only. The caller must set the vertex size before it computes any byte offset.
    return h.vertex_buffer != nullptr && h.vertex_buffer(index, &out->view);
}

int VertexSize(int format)
{
    const BufferGraphicsHooks& h = Buffer_GraphicsHooks();
    // Answers 0 for the format -1 of a buffer without one, for an unset hook and for a format the
    // hook does not know, so callers need a single test.
    return format < 0 || h.vertex_size == nullptr ? 0 : h.vertex_size(format);
}

void Report(const char* prefix, const char* text)
{
    std::string message = std::string(prefix) + ": " + text;
    Error_ReportRuntime(message.c_str(), false);
}

// The checks both creating built-ins make first; false after a message.
bool CheckVertexSourceForCreate(const char* prefix, int index, VertexSource* v)
{
    if (!FindVertexBuffer(index, v)) {
        Report(prefix, "Specified vertex buffer doesn't exist.");
        return false;
    }
    if (v->view.frozen) {
        Report(prefix, "Can't create buffer from frozen vertex buffer.");
        return false;
    }
    // Set here but not judged: buffer_create_from_vertex_buffer tests it itself, and the ranged
    // form leaves that to CheckVertexRange.
    v->vertex_size = VertexSize(v->view.format);
    if (v->view.vertex_count <= 0 || v->view.format < 0 || v->view.data == nullptr) {
        Report(prefix, "Can't create buffer from empty vertex buffer.");
        return false;
    }
    return true;
}

// The checks on a vertex range both ranged built-ins make, count cut to the
// vertices there are; false after a message.
bool CheckVertexRange(const char* prefix, const VertexSource& v, int first, int* count)
{
    if (*count <= 0) {
        Report(prefix, "Specified number of verts invalid.");
        return false;
    }
    // This must hold before the count is cut, as it guarantees that at least one vertex remains
    // from first onwards.
    if (first < 0 || first >= v.view.vertex_count) {
        Report(prefix, "Specified start vertex out of range.");
        return false;
    }
    // With 10 vertices, first 7 and a count of 5, the count becomes 3. Comparing with the
    // difference also avoids adding first and count, which could overflow.
    if (*count > v.view.vertex_count - first) *count = v.view.vertex_count - first;
    if (v.vertex_size <= 0) {
        Report(prefix, "vertex format is invalid.");
        return false;
    }
    return true;
}

int CreateFromVertices(const char* prefix, const VertexSource& v, int first, int count, int kind, int alignment)
{
    // Worked out in 64 bits because buffer sizes are 32-bit: 100 million vertices of 36 bytes make
    // 3,600,000,000, which is past INT32_MAX and is refused.
    const int64_t bytes = int64_t(count) * v.vertex_size;
    if (bytes <= 0 || bytes > INT32_MAX) {
        Report(prefix, "Error occurred created buffer");
        return -1;
    }
    const int handle = Buffer_Create(int32_t(bytes), kind, alignment);
    Buffer_Base* b = Buffer_Get(handle);
    // Reached when the kind was unknown and its fatal error returned: the handle is then -1, for
    // which Buffer_Get gives null.
    if (b == nullptr) {
        Report(prefix, "Error occurred created buffer");
        return -1;
    }
    const int64_t all = int64_t(v.view.vertex_count) * v.vertex_size;
    // The buffer was made exactly as large as the range, so neither growing nor wrapping is
    // needed. With 36-byte vertices, first 7 and count 3, bytes 252 to 359 of the source land at
    // offset 0.
    Buffer_CopyMemory(b, v.view.data, all, int64_t(first) * v.vertex_size, bytes, 0, false, false, false);
    return handle;
}

void F_BufferCreateFromVertexBuffer(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* prefix = "buffer_create_from_vertex_buffer";
    RValue_SetReal(result, -1);
    VertexSource v;
    if (!CheckVertexSourceForCreate(prefix, KXGetInt32(args, 0), &v)) return;
    const int alignment = KXGetInt32(args, 2);
    if (alignment < 1 || alignment > 1024) {
        Report(prefix, "Illegal alignment size");
        return;
    }
    // The ranged form gets this test from CheckVertexRange; here the whole vertex buffer is taken,
    // so it has to be made separately.
    if (v.vertex_size <= 0) {
        Report(prefix, "Can't create buffer from empty vertex buffer.");
        return;
    }
    RValue_SetReal(result, CreateFromVertices(prefix, v, 0, v.view.vertex_count, KXGetInt32(args, 1), alignment));
}

void F_BufferCreateFromVertexBufferExt(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* prefix = "buffer_create_from_vertex_buffer_ext";
    RValue_SetReal(result, -1);
    VertexSource v;
    if (!CheckVertexSourceForCreate(prefix, KXGetInt32(args, 0), &v)) return;
    const int alignment = KXGetInt32(args, 2);
    if (alignment < 1 || alignment > 1024) {
        Report(prefix, "Illegal alignment size");
        return;
    }
    const int first = KXGetInt32(args, 3);
    int count = KXGetInt32(args, 4);
    // May lower count, so the copy below must use the variable and not the script's argument.
    if (!CheckVertexRange(prefix, v, first, &count)) return;
    RValue_SetReal(result, CreateFromVertices(prefix, v, first, count, KXGetInt32(args, 1), alignment));
}

void F_BufferCopyFromVertexBuffer(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const char* prefix = "buffer_copy_from_vertex_buffer";
    VertexSource v;
    if (!FindVertexBuffer(KXGetInt32(args, 0), &v)) {
        Report(prefix, "Illegal Vertex Buffer Index");
        return;
    }
    if (v.view.frozen) {
        Report(prefix, "Can't copy from frozen vertex buffer.");
        return;
    }
    // A missing format is not tested here; VertexSize turns it into 0 and CheckVertexRange then
    // reports the format as invalid.
    if (v.view.vertex_count <= 0 || v.view.data == nullptr) {
        Report(prefix, "Can't copy from empty vertex buffer.");
        return;
    }
    v.vertex_size = VertexSize(v.view.format);
    const int first = KXGetInt32(args, 1);
    int count = KXGetInt32(args, 2);
    if (!CheckVertexRange(prefix, v, first, &count)) return;
    // Looked up after the source checks, so when both are wrong the script hears about the vertex
    // buffer.
    Buffer_Base* dest = Buffer_Get(KXGetInt32(args, 3));
    if (dest == nullptr) {
        Report(prefix, "Illegal Destination Buffer Index");
        return;
    }
    const int64_t all = int64_t(v.view.vertex_count) * v.vertex_size;
    // The destination grows if its kind is grow or it is still empty, and wraps if its kind is
    // wrap; any other buffer must have room. This is the rule LoadFromMemory states for itself.
    // The source does not wrap, as the range was already cut to its vertices.
    Buffer_CopyMemory(dest, v.view.data, all, int64_t(first) * v.vertex_size, int64_t(count) * v.vertex_size,
                      KXGetInt32(args, 4), dest->kind == BUFFER_GROW || dest->size == 0, dest->kind == BUFFER_WRAP, false);
}

void F_BufferAsyncGroupBegin(RValue*, CInstance*, CInstance*, int, RValue* args) { BufferGroup_Begin(KXGetString(args, 0)); }

void F_BufferAsyncGroupOption(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, BufferGroup_Option(KXGetString(args, 0), args[1]));
}

void F_BufferAsyncGroupEnd(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_SetReal(result, BufferGroup_End()); }

void F_BufferSaveAsync(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // Between group begin and end the script gets -1 for a file that was collected properly; the
    // id to match against the later event comes from buffer_async_group_end.
    RValue_SetReal(result, BufferGroup_SaveAsync(KXGetInt32(args, 0), KXGetString(args, 1), KXGetInt32(args, 2), KXGetInt32(args, 3)));
}

void F_BufferLoadAsync(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, BufferGroup_LoadAsync(KXGetInt32(args, 0), KXGetString(args, 1), KXGetInt32(args, 2), KXGetInt32(args, 3)));
}

struct BufferBuiltinRow {
    const char* name;
    BuiltinRoutine routine;
    // Must cover the highest argument index the routine reads, because none of the routines looks
    // at the count it is passed: F_BufferFill reads args[4], so its row says 5.
    int arguments;
};

// A built-in is reachable only through its row here; adding a routine above without one leaves it
// unregistered.
const BufferBuiltinRow kBufferBuiltins[] = {
    {"buffer_create", F_BufferCreate, 3},
    {"buffer_delete", F_BufferDelete, 1},
    {"buffer_write", F_BufferWrite, 3},
    {"buffer_read", F_BufferRead, 2},
    {"buffer_peek", F_BufferPeek, 3},
    {"buffer_poke", F_BufferPoke, 4},
    {"buffer_seek", F_BufferSeek, 3},
    {"buffer_tell", F_BufferTell, 1},
    {"buffer_get_size", F_BufferGetSize, 1},
    {"buffer_resize", F_BufferResize, 2},
    {"buffer_get_type", F_BufferGetType, 1},
    {"buffer_get_alignment", F_BufferGetAlignment, 1},
    {"buffer_exists", F_BufferExists, 1},
    {"buffer_sizeof", F_BufferSizeof, 1},
    {"buffer_get_address", F_BufferGetAddress, 1},
    {"buffer_fill", F_BufferFill, 5},
    {"buffer_copy", F_BufferCopy, 5},
    {"buffer_save", F_BufferSave, 2},
    {"buffer_save_ext", F_BufferSaveExt, 4},
    {"buffer_load", F_BufferLoad, 1},
    {"buffer_load_ext", F_BufferLoadExt, 3},
    {"buffer_load_partial", F_BufferLoadPartial, 5},
    {"buffer_md5", F_BufferMD5, 3},
    {"buffer_sha1", F_BufferSHA1, 3},
    {"buffer_base64_encode", F_BufferBase64Encode, 3},
    {"buffer_base64_decode", F_BufferBase64Decode, 1},
    {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3},
    {"buffer_get_surface", F_BufferGetSurface, 5},
    {"buffer_set_surface", F_BufferSetSurface, 5},
    {"buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3},
    {"buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5},
    {"buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5},
    {"buffer_async_group_begin", F_BufferAsyncGroupBegin, 1},
    {"buffer_async_group_option", F_BufferAsyncGroupOption, 2},
    {"buffer_async_group_end", F_BufferAsyncGroupEnd, 0},
    {"buffer_save_async", F_BufferSaveAsync, 4},
    {"buffer_load_async", F_BufferLoadAsync, 4},
};

}  // namespace

void Buffer_RegisterBuiltins()
{
    for (const BufferBuiltinRow& row : kBufferBuiltins) Builtin_Register(row.name, row.routine, row.arguments, 0);
}
