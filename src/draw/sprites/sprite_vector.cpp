/*
 * Parses the binary block of a vector sprite into a VectorData tree, and later turns its bitmaps
 * and gradients into 0xAARRGGBB texels. VectorData_Read walks the block front to back with one
 * Cursor: shared tables, items (shapes and bitmaps), frames with their objects, then masks. The
 * Cursor's ok flag and record budget are shared by the nested readers, so a failure at any depth
 * makes the whole block come back as null. The texel functions work on the parsed records alone
 * and need no cursor. VectorData_Free releases the textures whose ids were stored in the tree,
 * then the tree.
 */
#include "draw/sprites/sprite_vector.h"

#include <cmath>
#include <cstring>

#include "core/streams/byte_stream.h"
#include "core/memory/memory.h"
#include "gfx/images/image_codecs.h"
#include "gfx/textures/texture.h"

namespace {

// Words of a block, each read only when it is there.
struct Cursor {
    // Borrowed from the caller and moved forward by each read. The parsers copy what they keep, so
    // the tree does not point into the block.
    const uint8_t* p;
    size_t left;
    // Sticky: once false it stays false, and later reads return 0 without moving. Parsers can
    // therefore read several fields in a row and test it once, before the values size or index
    // anything.
    bool ok = true;
    uint64_t held = 0;  // bytes the records read so far hold

    // Dividing the bytes left, rather than multiplying the words asked for, keeps a huge request
    // from wrapping. With 10 bytes left, 2 words fit and 3 do not.
    bool Has(uint64_t words) const { return ok && words <= left / 4; }
    uint32_t U32()
    {
        if (!Has(1)) {
            ok = false;
            return 0;
        }
        // Copied with memcpy because p may have any alignment. The word is taken in the machine's
        // own byte order.
        uint32_t v;
        std::memcpy(&v, p, 4);
        p += 4;
        left -= 4;
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    float F32()
    {
        const uint32_t u = U32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    bool Skip(uint64_t bytes)
    {
        if (!ok || bytes > left) return ok = false;
        p += bytes;
        left -= bytes;
        return true;
    }
    // Counts `count` records of `each` bytes against the block's budget;
    // false past it (the block is refused).
    bool Hold(uint64_t count, uint64_t each)
    {
        // The total runs over the whole block, not per list. Count limits a list by its bytes in
        // the block, but a record in memory can be much larger than its shortest form there, so
        // each resize of records has to be preceded by a Hold.
        held += count * each;  // a count below 2^32 of records below 2^16 bytes
        if (held > kVectorMaxRecordBytes) ok = false;
        return ok;
    }
    // A count of items of at least `words` words each that the bytes left can hold.
    uint32_t Count(uint64_t words)
    {
        const uint32_t n = U32();
        // With 40 bytes left after the count, 6 items of 2 words need 12 words where only 10 fit,
        // so the cursor fails and the caller gets 0. The caller can size a vector with the result
        // without testing first.
        if (ok && words > 0 && !Has(uint64_t(n) * words)) ok = false;
        return ok ? n : 0;
    }
    void Floats(std::vector<float>& out, uint64_t count)
    {
        if (!Has(count)) {
            ok = false;
            return;
        }
        out.resize(count);
        if (count > 0) std::memcpy(out.data(), p, count * 4);  // an empty list has no data to copy into
        p += count * 4;
        left -= count * 4;
    }
    // 16-bit values, one per word.
    void Indices(std::vector<uint16_t>& out, uint64_t count)
    {
        if (!Has(count)) {
            ok = false;
            return;
        }
        out.resize(count);
        for (uint64_t i = 0; i < count; ++i) out[i] = uint16_t(U32());
    }
};

// What a gradient's texture keeps: its texels (64 x 64 radial, 256 x 1
// linear), the device's copy of them, and the records of both (some
// kilobytes).
uint64_t GradientTextureBytes(int32_t kind)
{
    // A radial gradient counts 4096 * 4 * 2 + 4096 = 36864 bytes, a linear one 256 * 4 * 2 + 4096
    // = 6144. Other kinds count nothing, in step with VectorGradient_Texels, which makes no texels
    // for them.
    const uint64_t texels = kind == 1 ? 64 * 64 : kind == 0 ? 256 : 0;
    return texels > 0 ? texels * 4 * 2 + 4096 : 0;
}

uint32_t ColourWord(uint32_t rgba)
{
    // Bytes red, green, blue, alpha held as 0xAARRGGBB.
    const uint32_t r = rgba & 0xFF, g = (rgba >> 8) & 0xFF, b = (rgba >> 16) & 0xFF, a = rgba >> 24;
    // The word 0x80332211 has red 0x11, green 0x22, blue 0x33 and alpha 0x80, and becomes
    // 0x80112233.
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The words arrive in the order a, c, tx, b, d, ty. Each read advances the cursor, so reordering
// these lines would mix up the coefficients.
VectorMatrix Matrix6(Cursor& c)
{
    VectorMatrix m;
    m.a = c.F32();
    m.c = c.F32();
    m.tx = c.F32();
    m.b = c.F32();
    m.d = c.F32();
    m.ty = c.F32();
    return m;
}

// An empty list passes even when count is 0, so a path with only a fill or only a line can still
// be valid.
bool IndicesBelow(const std::vector<uint16_t>& indices, size_t count)
{
    for (uint16_t i : indices)
        if (i >= count) return false;
    return true;
}

// Returns false only when the cursor failed, which refuses the block. Indices out of range merely
// leave path.valid false, and reading goes on with the next path.
bool ReadPath(Cursor& c, uint32_t version, VectorPath& path)
{
    c.U32();
    path.fill = c.I32();
    path.line = c.I32();
    const uint32_t nv = c.U32(), pairs = c.U32(), nt = c.U32(), nlv = c.U32(), nlt = c.U32();
    // These counts are in the block only from version 5 (fill fringe) and version 6 (line fringe).
    // For older blocks they must not be read, or every later field would shift; a count of 0
    // leaves the lists empty.
    const uint32_t ffe = version >= 5 ? c.U32() : 0, ffv = version >= 5 ? c.U32() : 0;
    const uint32_t lfe = version >= 6 ? c.U32() : 0, lfv = version >= 6 ? c.U32() : 0;
    if (!c.ok) return false;
    path.fill_vertex_count = nv;
    c.Floats(path.fill_vertices, uint64_t(nv) * 2);
    // Two words for each pair are stepped over and not kept; without this the triangle indices
    // would be read from the wrong place.
    c.Skip(uint64_t(pairs) * 2 * 4);
    c.Indices(path.fill_triangles, uint64_t(nt) * 3);
    c.Floats(path.line_vertices, uint64_t(nlv) * 2);
    c.Indices(path.line_triangles, uint64_t(nlt) * 3);
    c.Indices(path.fill_fringe_edges, uint64_t(ffe) * 2);
    c.Floats(path.fill_fringe_vectors, uint64_t(ffv) * 2);
    c.Indices(path.line_fringe_edges, uint64_t(lfe) * 2);
    c.Floats(path.line_fringe_vectors, uint64_t(lfv) * 2);
    if (!c.ok) return false;
    // Fringe edges join a vertex to its fringe vertex: both must exist.
    const size_t fill_fringe = std::min<size_t>(nv, ffv), line_fringe = std::min<size_t>(nlv, lfv);
    // Triangles are checked against their own vertex count. Fringe edges use the smaller of the
    // two counts: with 10 vertices and 8 fringe vectors, an edge index of 8 makes the path
    // invalid.
    path.valid = IndicesBelow(path.fill_triangles, nv) && IndicesBelow(path.line_triangles, nlv) &&
                 IndicesBelow(path.fill_fringe_edges, fill_fringe) && IndicesBelow(path.line_fringe_edges, line_fringe);
    return true;
}

bool ReadFillStyle(Cursor& c, uint32_t version, const std::vector<VectorItem>& items, VectorFillStyle& s)
{
    s.type = c.I32();
    switch (s.type) {
    case 1: s.colour = ColourWord(c.U32()); break;
    case 2: {
        s.gradient.kind = c.I32();
        // Blocks before version 8 have no entry word. The -1 put in its place sends the gradient
        // down the path of a texture of its own, which the budget then counts.
        s.gradient.entry = version >= 8 ? c.I32() : -1;
        // A gradient of no texture-page entry gets a texture of its own,
        // counted at what it keeps.
        if (s.gradient.entry < 0 && !c.Hold(1, GradientTextureBytes(s.gradient.kind))) return false;
        s.gradient.matrix = Matrix6(c);
        c.Skip(12);
        // A stop is two words, ratio then colour. Both lists grow together, so ratios[i] and
        // colours[i] belong to the same stop.
        const uint32_t stops = c.Count(2);
        for (uint32_t i = 0; i < stops && c.ok; ++i) {
            s.gradient.ratios.push_back(c.U32());
            s.gradient.colours.push_back(ColourWord(c.U32()));
        }
        break;
    }
    case 3: {
        s.bitmap_kind = c.I32();
        const int32_t id = c.I32();
        // The style keeps the item's index in the table, not its id. The first item with that id
        // wins, and -1 stays when there is none.
        s.bitmap_item = -1;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].id == id) {
                s.bitmap_item = int32_t(i);
                break;
            }
        s.matrix = Matrix6(c);
        c.Skip(12);
        break;
    }
    default: break;
    }
    return c.ok;
}

// A false return always comes with the cursor's ok cleared, which is why VectorData_Read can
// ignore the result and test the cursor.
bool ReadShape(Cursor& c, uint32_t version, const std::vector<VectorItem>& items, VectorItem& item)
{
    c.Skip(16);  // bounds
    // The smallest subshape is three words, its three counts.
    const uint32_t subshapes = c.Count(3);
    if (!c.Hold(subshapes, sizeof(VectorSubshape))) return false;
    item.subshapes.resize(subshapes);
    for (VectorSubshape& sub : item.subshapes) {
        const uint32_t fills = c.U32(), lines = c.U32(), paths = c.U32();
        // A fill and a line take at least one word each and a path at least eight: three leading
        // words and five counts. The sum is made in 64 bits so that large counts cannot wrap and
        // pass.
        if (!c.Has(uint64_t(fills) + lines + uint64_t(paths) * 8)) return c.ok = false;
        if (!c.Hold(fills, sizeof(VectorFillStyle)) || !c.Hold(lines, sizeof(uint32_t)) ||
            !c.Hold(paths, sizeof(VectorPath)))
            return false;
        sub.fills.resize(fills);
        for (VectorFillStyle& f : sub.fills)
            if (!ReadFillStyle(c, version, items, f)) return false;
        sub.lines.resize(lines);
        for (uint32_t& l : sub.lines) l = ColourWord(c.U32());
        sub.paths.resize(paths);
        for (VectorPath& path : sub.paths)
            if (!ReadPath(c, version, path)) return false;
    }
    return c.ok;
}

bool ReadBitmap(Cursor& c, uint32_t version, VectorItem& item)
{
    item.image_type = c.I32();
    item.width = c.I32();
    item.height = c.I32();
    // From version 8 a bitmap record holds an entry number instead of image bytes, so the blobs
    // stay empty.
    if (version >= 8) {
        item.entry = c.I32();
        return c.ok;
    }
    // A braced list is evaluated left to right, so the three lengths are read in block order.
    // Their 64-bit sum cannot wrap.
    const uint64_t lengths[3] = {c.U32(), c.U32(), c.U32()};
    const uint64_t total = lengths[0] + lengths[1] + lengths[2];
    if (!c.ok || total > c.left) return c.ok = false;
    const uint8_t* at = c.p;
    for (int k = 0; k < 3; ++k) {
        item.blobs[k].assign(at, at + lengths[k]);
        at += lengths[k];
    }
    // The blobs lie back to back and only their total is padded to a word: lengths 5, 3 and 2 make
    // 10 bytes, and 12 are skipped.
    return c.Skip((total + 3) & ~uint64_t(3));
}

}  // namespace

VectorData* VectorData_Read(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr || size < 4) return nullptr;
    Cursor c{bytes, size};
    auto* v = new VectorData;
    const uint32_t h = c.U32();
    uint64_t tables = h;
    // The top bit of the first word says that a version word follows, and the other 31 bits are
    // the size of the shared tables. 0x8000000A means a version and 10 bytes of tables, which take
    // 12 with padding. Without the bit, the version keeps its default.
    if (h & 0x80000000u) {
        tables = h & 0x7FFFFFFFu;
        v->version = c.U32();
    }
    if (tables > 0 && c.ok && tables <= c.left) {
        v->shared_tables.assign(c.p, c.p + tables);
        c.Skip((tables + 3) & ~uint64_t(3));
    } else if (tables > 0) {
        c.ok = false;
    }
    // An item is at least two words, kind and id. An item of a kind not handled below takes just
    // those two.
    uint32_t items = c.Count(2);
    if (!c.Hold(items, sizeof(VectorItem))) items = 0;
    v->items.resize(items);
    for (uint32_t i = 0; i < items && c.ok; ++i) {
        VectorItem& item = v->items[i];
        item.kind = c.I32();
        item.id = c.I32();
        if (item.kind == kVectorShape) ReadShape(c, v->version, v->items, item);
        else if (item.kind == kVectorBitmap) ReadBitmap(c, v->version, item);
    }
    c.U32();
    uint32_t frames = c.Count(5);
    if (!c.Hold(frames, sizeof(VectorFrame))) frames = 0;
    // Bounds are stored in twentieths of a pixel: 2000 becomes 100. The limit test that follows is
    // written as a negated "<=" so that NaN, which fails every comparison, is refused too.
    v->left = c.F32() * 0.05f;
    v->right = c.F32() * 0.05f;
    v->top = c.F32() * 0.05f;
    v->bottom = c.F32() * 0.05f;
    // The bounds become the sprite's whole-pixel size and box.
    for (const float bound : {v->left, v->right, v->top, v->bottom})
        if (!(std::fabs(bound) <= kVectorMaxBound)) c.ok = false;
    const uint32_t masks = c.U32();
    const int32_t mw = c.I32(), mh = c.I32();
    v->frames.resize(frames);
    for (VectorFrame& f : v->frames) {
        // An object is 25 words, all of them consumed below. The 16 bytes skipped next belong to
        // the frame; with this count they make up the five words asked for each frame.
        uint32_t objects = c.Count(25);
        if (!c.Hold(objects, sizeof(VectorObject))) objects = 0;
        c.Skip(16);
        f.objects.resize(objects);
        for (VectorObject& o : f.objects) {
            o.draw = c.U32() != 0;
            o.item = c.I32();
            o.depth = c.I32();
            o.clip_depth = c.I32();
            for (int32_t& m : o.mult) m = c.I32();
            for (int32_t& a : o.add) a = c.I32();
            c.Skip(16);
            o.matrix = Matrix6(c);
            c.Skip(12);
            // An object naming an item outside the table is kept but not drawn; the block is not
            // refused for it.
            if (o.item < 0 || o.item >= int32_t(items)) o.draw = false;
        }
        if (!c.ok) break;
    }
    if (masks > 0 && c.ok) {
        // Masks are images of the sprite's size: no side past an image's,
        // and all of them together no larger than the mask budget.
        if (mw < 1 || mh < 1 || mw > kImageMaxSide || mh > kImageMaxSide || !c.Has(masks) ||
            uint64_t(mw) * uint64_t(mh) * masks > kVectorMaxMaskBytes)
            c.ok = false;
        v->mask_width = mw;
        v->mask_height = mh;
        // Worked out only once the sizes have passed: a negative side cast to size_t would be
        // enormous.
        const size_t area = c.ok ? size_t(mw) * size_t(mh) : 0;
        for (uint32_t m = 0; m < masks && c.ok; ++m) {
            const uint32_t n = c.U32();
            if (!c.ok || n > c.left) {
                c.ok = false;
                break;
            }
            // Runs fill the mask in order; runs past its end are dropped.
            std::vector<uint8_t> mask(area, 0);
            size_t at = 0;
            for (uint32_t i = 0; i < n && at < area; ++i) {
                const uint8_t run = c.p[i];
                // The low seven bits hold the run's length less one and the top bit its value.
                // 0x85 writes six ones; 0x03 passes over four pixels, which are already zero.
                const size_t length = std::min<size_t>(size_t(run & 0x7F) + 1, area - at);
                if (run & 0x80) std::memset(mask.data() + at, 1, length);
                at += length;
            }
            c.Skip((uint64_t(n) + 3) & ~uint64_t(3));
            v->masks.push_back(std::move(mask));
        }
    }
    if (!c.ok) {
        // A plain delete is enough here, because reading creates no textures.
        delete v;
        return nullptr;
    }
    return v;
}

// Null is accepted. A negative texture id means that none was made. The ids live only in the tree,
// so they must be released before it is deleted.
void VectorData_Free(VectorData* data)
{
    if (data == nullptr) return;
    for (VectorItem& item : data->items) {
        if (item.texture >= 0) GR_Texture_Free(item.texture);
        for (VectorSubshape& sub : item.subshapes)
            for (VectorFillStyle& f : sub.fills)
                if (f.gradient.texture >= 0) GR_Texture_Free(f.gradient.texture);
    }
    delete data;
}

namespace {

// Copies the decoder's pixels into a vector and frees the decoder's buffer. An empty result means
// failure; callers should test that and not the width and height, which may still hold earlier
// values.
std::vector<uint32_t> Decoded(const uint8_t* data, size_t size, int* width, int* height)
{
    std::vector<uint32_t> out;
    uint32_t* pixels = size > 0 ? Image_Decode(data, size, width, height) : nullptr;
    if (pixels == nullptr) return out;
    if (*width > 0 && *height > 0) out.assign(pixels, pixels + size_t(*width) * size_t(*height));
    MM_FREE(pixels);
    return out;
}

uint32_t FromRGBA(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

}  // namespace

// Width and height start as the item's own and are passed to the decoder for the compressed kinds,
// whose image may differ in size. An empty result means no picture.
std::vector<uint32_t> VectorBitmap_Pixels(const VectorItem& item, const std::vector<uint8_t>& tables, int* width,
                                          int* height)
{
    std::vector<uint32_t> out;
    const std::vector<uint8_t>& a = item.blobs[0];
    const std::vector<uint8_t>& b = item.blobs[1];
    const std::vector<uint8_t>& c = item.blobs[2];
    *width = item.width;
    *height = item.height;
    // Used for the uncompressed kinds, whose size comes straight from the record. The 64-bit
    // product cannot overflow, and the limit of 2^26 pixels equals 8192 x 8192.
    const bool sized = item.width > 0 && item.height > 0 && int64_t(item.width) * item.height <= (int64_t(1) << 26);
    switch (item.image_type) {
    case 0: {  // JPEG after the shared tables
        std::vector<uint8_t> joined = tables;
        joined.insert(joined.end(), a.begin(), a.end());
        return Decoded(joined.data(), joined.size(), width, height);
    }
    case 1:
    case 3:
    case 4: return Decoded(a.data(), a.size(), width, height);
    case 2: {  // JPEG with its alpha inflated from the second blob
        out = Decoded(a.data(), a.size(), width, height);
        if (out.empty() || b.empty()) return out;
        // A byte a pixel is all that is read of it: a blob of kilobytes may
        // inflate to gigabytes.
        CStream source, alpha;
        source.Write(b.data(), int64_t(b.size()));
        source.SetPosition(0);
        const auto pixels = int64_t(out.size());
        // A failed or short inflate gives no picture at all, so the loop below can read one alpha
        // byte for each pixel.
        if (CStream::Inflate(&source, &alpha, pixels) != 0 || alpha.GetPosition() < pixels) return {};
        for (size_t i = 0; i < out.size(); ++i) out[i] = (out[i] & 0x00FFFFFFu) | uint32_t(alpha.GetBuffer()[i]) << 24;
        return out;
    }
    case 5:
    case 8: {  // 8-bit indices in rows padded to 4 bytes, and a palette of RGBA entries
        if (!sized) return out;
        // A width of 5 gives rows of 8 bytes, so pixel (1, 2) is read from a[17] and written to
        // out[11]. Trailing palette bytes that do not fill an entry are ignored, and an index past
        // the palette gives a transparent pixel.
        const size_t pitch = (size_t(item.width) + 3) & ~size_t(3), colours = c.size() / 4;
        if (a.size() < pitch * size_t(item.height)) return out;
        out.resize(size_t(item.width) * size_t(item.height));
        for (int y = 0; y < item.height; ++y)
            for (int x = 0; x < item.width; ++x) {
                const size_t index = a[size_t(y) * pitch + size_t(x)];
                out[size_t(y) * size_t(item.width) + size_t(x)] = index < colours ? FromRGBA(&c[index * 4]) : 0u;
            }
        return out;
    }
    case 6:
    case 7:
    case 9: {  // RGBA pixels
        if (!sized || a.size() < size_t(item.width) * size_t(item.height) * 4) return out;
        out.resize(size_t(item.width) * size_t(item.height));
        for (size_t i = 0; i < out.size(); ++i) out[i] = FromRGBA(&a[i * 4]);
        return out;
    }
    default: return out;
    }
}

// Memory the item's texels would take, found without decoding them. A 100 x 50 item of type 6
// gives 20000. The answer is 0 when the size is not positive or the image check does not allow it.
uint64_t VectorBitmap_DeclaredBytes(const VectorItem& item, const std::vector<uint8_t>& tables)
{
    if (item.image_type >= 5 && item.image_type <= 9)
        return item.width > 0 && item.height > 0 ? uint64_t(item.width) * uint64_t(item.height) * 4 : 0;
    int64_t width = 0, height = 0;
    // The kind decoded after the shared tables is judged as it is decoded:
    // the tables alone may hold a whole image, for each such item to decode.
    std::vector<uint8_t> joined;
    if (item.image_type == 0) {
        joined = tables;
        joined.insert(joined.end(), item.blobs[0].begin(), item.blobs[0].end());
    }
    const std::vector<uint8_t>& image = item.image_type == 0 ? joined : item.blobs[0];
    if (Image_CheckDeclared(image.data(), image.size(), &width, &height) != ImageDeclared::kAllowed) return 0;
    // A JPEG with an alpha blob: a byte a pixel more while the two are joined.
    const uint64_t texel = item.image_type == 2 && !item.blobs[1].empty() ? 5 : 4;
    return uint64_t(width) * uint64_t(height) * texel;
}

// Mixes the two stops around a ratio, which is first clamped to 0..255. The search relies on stops
// in ascending order of ratio. Before the first stop and after the last, the end colours hold.
uint32_t VectorGradient_ColourAt(const VectorGradient& g, int ratio)
{
    const size_t n = g.ratios.size();
    if (n == 0) return 0;
    if (ratio < 0) ratio = 0;
    if (ratio > 255) ratio = 255;
    if (uint32_t(ratio) < g.ratios[0]) return g.colours[0];
    size_t k = 1;
    while (k < n && g.ratios[k] < uint32_t(ratio)) ++k;
    if (k >= n) return g.colours[n - 1];
    const int r0 = int(g.ratios[k - 1]), r1 = int(g.ratios[k]);
    // A weight in 256ths: between stops at 0 and 200, ratio 50 gives t = 64, and a channel going
    // from 100 to 200 becomes 75 + 50 = 125. The test for equal ratios avoids dividing by zero
    // when the first two stops coincide; the first one's colour is then used.
    const int t = r1 == r0 ? 0 : ((ratio - r0) * 256) / (r1 - r0);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t c0 = (g.colours[k - 1] >> shift) & 0xFF, c1 = (g.colours[k] >> shift) & 0xFF;
        const uint32_t channel = (c0 * uint32_t(256 - t)) / 256 + (c1 * uint32_t(t)) / 256;
        out |= (channel & 0xFF) << shift;
    }
    return out;
}

// Linear gradients become a 256 x 1 strip with one texel for each ratio, radial ones a 64 x 64
// square. Any other kind gives an empty list and a size of 0 x 0.
std::vector<uint32_t> VectorGradient_Texels(const VectorGradient& g, int* width, int* height)
{
    std::vector<uint32_t> texels;
    *width = *height = 0;
    if (g.kind == 0) {
        *width = 256;
        *height = 1;
        for (int i = 0; i < 256; ++i) texels.push_back(VectorGradient_ColourAt(g, i));
    } else if (g.kind == 1) {
        *width = *height = 64;
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 64; ++j) {
                // The centre is texel (31, 31), and 31 texels away the ratio reaches 255. Corners
                // lie further out: (63, 63) is about 45.3 away and gives 372, which
                // VectorGradient_ColourAt clamps to 255.
                const float distance = std::sqrt(float((j - 31) * (j - 31) + (i - 31) * (i - 31)));
                texels.push_back(VectorGradient_ColourAt(g, int(distance / 31.0f * 255.0f)));
            }
    }
    return texels;
}
