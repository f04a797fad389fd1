/*
 * Turns image assets into chunks of a data file and builds the byte blocks that vector and
 * skeleton sprites embed. Pages and entries are first collected in a TexturePageWriter, and the
 * indices it returns are what sprite, background and font specs hold. Writing such a record goes
 * through Reference, which leaves a placeholder and notes its offset; WriteTPAG then lays out the
 * entries and patches the noted places. The sprite, background and font chunks therefore have to
 * be written before WriteTPAG, while WriteEMBI works on either side of it. TXTR does not depend on
 * that order, since an entry names its page by index.
 */
#include "image_writers.h"

#include <cstring>
#include <stdexcept>

#include "runner/datafile/data_layout.h"
#include "runner/datafile/skeleton_payload.h"
#include "writer.h"

// Pages are never removed or reordered, so the returned index stays valid and is what
// PageEntrySpec::page refers to.
int TexturePageWriter::AddPage(std::vector<uint8_t> image)
{
    pages_.push_back(std::move(image));
    return (int)pages_.size() - 1;
}

int TexturePageWriter::AddEntry(const PageEntrySpec& entry)
{
    entries_.push_back(entry);
    return (int)entries_.size() - 1;
}

// Source, target and bounding sizes all become the full image size and the offsets stay 0, so the
// entry covers its page untrimmed. Width, height and the page index have to fit in 16 signed bits,
// because they are narrowed here.
int TexturePageWriter::AddImage(std::vector<uint8_t> image, int width, int height)
{
    PageEntrySpec e;
    e.source_width = e.target_width = e.bounding_width = (int16_t)width;
    e.source_height = e.target_height = e.bounding_height = (int16_t)height;
    e.page = (int16_t)AddPage(std::move(image));
    return AddEntry(e);
}

void TexturePageWriter::Reference(DataFileWriter& w, int index)
{
    // A zero offset stands for no entry. Nothing is noted for it, so WriteTPAG leaves the zero
    // alone.
    if (index < 0) {
        w.U32(0);
        return;
    }
    // Checked here because WriteTPAG indexes entry_offsets_ without a check of its own. Entries
    // are never removed, so an index that passes now is still in range then.
    if ((size_t)index >= entries_.size()) throw std::logic_error("texture-page entry " + std::to_string(index) + " does not exist");
    references_.emplace_back(w.Reserve(), index);
}

void TexturePageWriter::WriteTPAG(DataFileWriter& w)
{
    w.BeginChunk(tags::TPAG);
    DataFileWriter::List list = w.BeginList((uint32_t)entries_.size());
    entry_offsets_.assign(entries_.size(), 0);
    for (size_t i = 0; i < entries_.size(); ++i) {
        w.PlaceRecord(list, (uint32_t)i);
        // Taken before the fields are written, so it is the start of the record, which is what
        // references point to.
        entry_offsets_[i] = w.Position();
        const PageEntrySpec& e = entries_[i];
        // Eleven 16-bit values make a record of 22 bytes, so the list can end off a four-byte
        // boundary. The zero bytes after the loop make that up while the chunk is still open.
        for (int16_t v : {e.source_x, e.source_y, e.source_width, e.source_height, e.target_x, e.target_y,
                          e.target_width, e.target_height, e.bounding_width, e.bounding_height, e.page})
            w.I16(v);
    }
    while (w.Position() % 4) w.U8(0);
    w.EndChunk();
    // Patching waits until the loop above has placed all entries, as their offsets are unknown
    // before. Several references to one entry get the same offset.
    for (const auto& [at, index] : references_) w.Patch(at, entry_offsets_[(size_t)index]);
}

void TexturePageWriter::WriteTXTR(DataFileWriter& w, bool second)
{
    w.BeginChunk(tags::TXTR);
    DataFileWriter::List list = w.BeginList((uint32_t)pages_.size());
    // The records come first and the images after them, so each record's image offset is reserved
    // in the first loop and kept here for the second to patch.
    std::vector<uint32_t> image_fields(pages_.size());
    for (size_t i = 0; i < pages_.size(); ++i) {
        w.PlaceRecord(list, (uint32_t)i);
        w.U32(0);             // flags
        if (second) w.U32(0); // mip levels
        image_fields[i] = w.Reserve();
    }
    for (size_t i = 0; i < pages_.size(); ++i) {
        while (w.Position() % 16) w.U8(0);
        // Patched after the padding, so the offset names the image's first byte and not the gap:
        // from position 100, twelve zeros are written and the field gets 112.
        w.Patch(image_fields[i], w.Position());
        w.Bytes(pages_[i].data(), pages_[i].size());
    }
    while (w.Position() % 4) w.U8(0);
    w.EndChunk();
}

void TexturePageWriter::WriteEMBI(DataFileWriter& w, const std::vector<std::pair<std::string, int>>& images)
{
    w.BeginChunk(tags::EMBI);
    w.U32(1);
    w.U32((uint32_t)images.size());
    for (const auto& [name, entry] : images) {
        w.Str(name);
        // Once WriteTPAG has run, a new placeholder would never be patched, so the known offset is
        // written directly. Before that entry_offsets_ is empty and the reference is noted as
        // usual. A negative entry reaches Reference in both cases and becomes 0.
        if (entry >= 0 && (size_t)entry < entry_offsets_.size() && entry_offsets_[(size_t)entry]) w.U32(entry_offsets_[(size_t)entry]);
        else Reference(w, entry);
    }
    w.EndChunk();
}

// Builds the block in memory as little-endian 32-bit words, with padded byte runs for blobs and
// masks. The caller stores the result in SpriteSpec::vector_block, and the same version has to be
// given in vector_version, since the record's own layout depends on it.
std::vector<uint8_t> VectorBlock(const VectorBlockSpec& block)
{
    std::vector<uint8_t> out;
    auto word = [&out](uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
    };
    auto real = [&word](float f) {
        uint32_t u;
        // Copies the bit pattern instead of converting the value: 1.0f is stored as 0x3F800000.
        std::memcpy(&u, &f, 4);
        word(u);
    };
    // Held 0xAARRGGBB, stored as the bytes red, green, blue, alpha.
    auto colour = [&word](uint32_t c) {
        // Red and blue trade places and word() then puts the low byte first: 0x80FF4020 becomes
        // 0x802040FF, stored as FF 40 20 80.
        word(((c >> 16) & 0xFF) | (((c >> 8) & 0xFF) << 8) | ((c & 0xFF) << 16) | (c & 0xFF000000u));
    };
    // Without a version word the layout is that of version 4, whatever block.version holds, so the
    // fields tied to versions 5, 6 and 8 below are left out.
    const uint32_t v = block.version_word ? block.version : 4;
    if (block.version_word) {
        word(0x80000000u);
        word(block.version);
    } else {
        word(0);
    }
    word(uint32_t(block.items.size()));
    for (const VectorItemSpec& item : block.items) {
        word(uint32_t(item.kind));
        word(uint32_t(item.id));
        if (item.kind == 2) {
            for (int32_t x : {item.image_type, item.width, item.height}) word(uint32_t(x));
            // From version 8 a bitmap names an entry and carries no image bytes; the blobs are
            // then ignored.
            if (v >= 8) {
                word(uint32_t(item.entry));
                continue;
            }
            // All three sizes come before the bytes, and the blobs follow each other without gaps.
            // Only their sum is padded: 5, 0 and 2 bytes make 7, so one zero follows.
            for (const std::vector<uint8_t>& blob : item.blobs) word(uint32_t(blob.size()));
            for (const std::vector<uint8_t>& blob : item.blobs) out.insert(out.end(), blob.begin(), blob.end());
            while (out.size() % 4) out.push_back(0);
            continue;
        }
        // An item of any other kind consists of its kind and id words alone.
        if (item.kind != 1) continue;
        for (int k = 0; k < 4; ++k) real(0);
        word(uint32_t(item.subshapes.size()));
        for (const VectorSubshapeSpec& sub : item.subshapes) {
            word(uint32_t(sub.fills.size()));
            word(uint32_t(sub.lines.size()));
            word(uint32_t(sub.paths.size()));
            for (const VectorFillSpec& f : sub.fills) {
                word(uint32_t(f.type));
                // What follows the type word depends on the type, so a fill of a type other than
                // 1, 2 or 3 is that one word.
                if (f.type == 1) colour(f.colour);
                if (f.type == 2) {
                    word(uint32_t(f.gradient_kind));
                    if (v >= 8) word(uint32_t(f.entry));
                    for (float m : f.matrix) real(m);
                    // Six matrix values and three zero words make nine words; bitmap fills and
                    // placed objects store their matrix the same way.
                    for (int k = 0; k < 3; ++k) word(0);
                    word(uint32_t(f.stops.size()));
                    for (const auto& stop : f.stops) {
                        word(stop.first);
                        colour(stop.second);
                    }
                }
                if (f.type == 3) {
                    word(uint32_t(f.bitmap_kind));
                    word(uint32_t(f.bitmap_id));
                    for (float m : f.matrix) real(m);
                    for (int k = 0; k < 3; ++k) word(0);
                }
            }
            for (uint32_t l : sub.lines) colour(l);
            for (const VectorPathSpec& p : sub.paths) {
                word(0);
                word(uint32_t(p.fill));
                word(uint32_t(p.line));
                // Counts are in vertices and triangles, not array elements: 8 floats are 4
                // vertices, 6 indices are 2 triangles. The loops below write whole arrays, so
                // lengths have to be multiples of 2 and 3, or the counts no longer match the data.
                word(uint32_t(p.fill_vertices.size() / 2));
                word(0);
                word(uint32_t(p.fill_triangles.size() / 3));
                word(uint32_t(p.line_vertices.size() / 2));
                word(uint32_t(p.line_triangles.size() / 3));
                // Fill fringes exist from version 5 and line fringes from version 6. The same
                // tests guard the data further down and have to change together with these.
                if (v >= 5) {
                    word(uint32_t(p.fill_fringe_edges.size() / 2));
                    word(uint32_t(p.fill_fringe_vectors.size() / 2));
                }
                if (v >= 6) {
                    word(uint32_t(p.line_fringe_edges.size() / 2));
                    word(uint32_t(p.line_fringe_vectors.size() / 2));
                }
                for (float f : p.fill_vertices) real(f);
                // Each 16-bit index takes a full word, so the path data needs no padding.
                for (uint16_t i : p.fill_triangles) word(i);
                for (float f : p.line_vertices) real(f);
                for (uint16_t i : p.line_triangles) word(i);
                if (v >= 5) {
                    for (uint16_t i : p.fill_fringe_edges) word(i);
                    for (float f : p.fill_fringe_vectors) real(f);
                }
                if (v >= 6) {
                    for (uint16_t i : p.line_fringe_edges) word(i);
                    for (float f : p.line_fringe_vectors) real(f);
                }
            }
        }
    }
    word(0);
    word(uint32_t(block.frames.size()));
    // These same bounds are repeated for each frame and each placed object below; no tighter box
    // is worked out.
    for (float b : block.bounds) real(b);
    word(uint32_t(block.masks.size()));
    word(uint32_t(block.mask_width));
    word(uint32_t(block.mask_height));
    for (const std::vector<VectorObjectSpec>& frame : block.frames) {
        word(uint32_t(frame.size()));
        for (float b : block.bounds) real(b);
        for (const VectorObjectSpec& o : frame) {
            word(o.draw ? 1 : 0);
            word(uint32_t(o.item));
            word(uint32_t(o.depth));
            word(uint32_t(o.clip_depth));
            for (int32_t m : o.mult) word(uint32_t(m));
            for (int32_t a : o.add) word(uint32_t(a));
            for (float b : block.bounds) real(b);
            for (float m : o.matrix) real(m);
            for (int k = 0; k < 3; ++k) word(0);
        }
    }
    for (const std::vector<uint8_t>& runs : block.masks) {
        // The size leaves out the padding: 6 run bytes are stored as the word 6, the bytes, then
        // two zeros.
        word(uint32_t(runs.size()));
        out.insert(out.end(), runs.begin(), runs.end());
        while (out.size() % 4) out.push_back(0);
    }
    return out;
}

// Six header words, then the JSON, the atlas and the page image back to back. The sizes in the
// header are the means of telling them apart, as no padding lies between them.
std::vector<uint8_t> SkeletonBody(const SpriteSpec& s)
{
    std::vector<uint8_t> out;
    auto word = [&out](uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
    };
    word(1);  // version
    word(uint32_t(s.skeleton_json.size()));
    word(uint32_t(s.skeleton_atlas.size()));
    word(uint32_t(s.skeleton_page.size()));
    word(uint32_t(s.skeleton_page_width));
    word(uint32_t(s.skeleton_page_height));
    for (const std::string* text : {&s.skeleton_json, &s.skeleton_atlas}) {
        // An offset and not a pointer, because the insert may move the buffer. Scrambling works on
        // the copy in `out`, each text from its own start, and leaves the spec's strings as they
        // were.
        const size_t at = out.size();
        out.insert(out.end(), text->begin(), text->end());
        Skeleton_Scramble(out.data() + at, text->size());
    }
    out.insert(out.end(), s.skeleton_page.begin(), s.skeleton_page.end());
    return out;
}

void WriteSpriteChunk(DataFileWriter& w, const std::vector<std::optional<SpriteSpec>>& sprites,
                      TexturePageWriter& pages, bool second)
{
    w.BeginChunk(tags::SPRT);
    DataFileWriter::List list = w.BeginList((uint32_t)sprites.size());
    for (size_t i = 0; i < sprites.size(); ++i) {
        // An empty slot gets no record but still counts in the list, so later sprites keep their
        // indices.
        if (!sprites[i]) continue;
        const SpriteSpec& s = *sprites[i];
        w.PlaceRecord(list, (uint32_t)i);
        w.Str(s.name);
        for (int32_t v : {s.width, s.height, s.box_left, s.box_right, s.box_bottom, s.box_top}) w.I32(v);
        w.U32(s.transparent);
        w.U32(s.smooth);
        w.U32(s.preload);
        w.I32(s.bbox_mode);
        w.U32(s.precise);
        w.I32(s.origin_x);
        w.I32(s.origin_y);
        if (s.extended) {
            // Stands where a plain record has its frame count; a negative count is how a reader
            // tells the extended form.
            w.I32(-1);
            w.U32(1);  // version of the extended form
            w.I32(s.kind);
            if (second) {
                w.F32(s.playback_speed);
                w.I32(s.speed_type);
            }
            if (s.kind == 1) {
                w.U32(s.vector_version);
                if (s.vector_version >= 8) {
                    w.U32((uint32_t)s.frames.size());
                    for (int frame : s.frames) pages.Reference(w, frame);
                }
                w.Bytes(s.vector_block.data(), s.vector_block.size());
                while (w.Position() % 4) w.U8(0);
                // Vector and skeleton records end with their body, so neither the frame list nor
                // the masks of the spec are written for them.
                continue;
            }
            if (s.kind == 2) {
                const std::vector<uint8_t> body = SkeletonBody(s);
                w.Bytes(body.data(), body.size());
                while (w.Position() % 4) w.U8(0);
                continue;
            }
            if (second) w.U32((uint32_t)s.frames.size());
        } else {
            w.I32((int32_t)s.frames.size());
            if (second && s.frames.empty()) w.U32(0);  // the reader then takes the next word as the count
        }
        // This form has no word for a frame count, so frames written here could not be told from
        // the mask data after them.
        if (s.extended && !second && !s.frames.empty())
            throw std::logic_error("sprite " + s.name + ": an extended first-generation record has no frames");
        for (int frame : s.frames) pages.Reference(w, frame);
        w.U32((uint32_t)s.masks.size());
        // Rows are rounded up to whole bytes: a width of 10 takes 2 bytes.
        const size_t row_bytes = (size_t)(s.width + 7) / 8;
        for (const std::vector<uint8_t>& mask : s.masks) {
            if (mask.size() != (size_t)s.width * s.height)
                throw std::logic_error("sprite " + s.name + ": a mask needs width x height bytes");
            // One bit per pixel with the leftmost in the top bit, any non-zero byte counting as
            // solid. For width 10, x = 9 sets 0x40 in the row's second byte, and its last six bits
            // stay 0.
            std::vector<uint8_t> packed(row_bytes * s.height, 0);
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x)
                    if (mask[(size_t)y * s.width + x]) packed[(size_t)y * row_bytes + x / 8] |= (uint8_t)(0x80 >> (x % 8));
            w.Bytes(packed.data(), packed.size());
        }
        while (w.Position() % 4) w.U8(0);
    }
    w.EndChunk();
}

void WriteBackgroundChunk(DataFileWriter& w, const std::vector<std::optional<BackgroundSpec>>& backgrounds,
                          TexturePageWriter& pages, bool second)
{
    w.BeginChunk(tags::BGND);
    DataFileWriter::List list = w.BeginList((uint32_t)backgrounds.size());
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        if (!backgrounds[i]) continue;
        const BackgroundSpec& b = *backgrounds[i];
        w.PlaceRecord(list, (uint32_t)i);
        w.Str(b.name);
        w.U32(b.transparent);
        w.U32(b.smooth);
        w.U32(b.preload);
        pages.Reference(w, b.entry);
        // A first-generation record ends with its entry reference.
        if (!second) continue;
        w.U32(b.version);
        if (b.version <= 1) continue;
        for (int32_t v : {b.tile_width, b.tile_height, b.border_x, b.border_y, b.columns, b.frames_per_tile, b.tile_count})
            w.I32(v);
        w.U32(0);
        // The 64-bit time goes out low word first. Going through uint64_t makes the shift well
        // defined for negative values: -1 gives two words of 0xFFFFFFFF.
        w.U32((uint32_t)(uint64_t)b.frame_time);
        w.U32((uint32_t)((uint64_t)b.frame_time >> 32));
        // No length is written for the table, so the caller has to size it to agree with the
        // counts above.
        for (uint32_t cell : b.frame_table) w.U32(cell);
    }
    w.EndChunk();
}

void WriteFontChunk(DataFileWriter& w, const std::vector<std::optional<FontSpec>>& fonts, TexturePageWriter& pages,
                    const std::vector<uint16_t>& codes)
{
    w.BeginChunk(tags::FONT);
    DataFileWriter::List list = w.BeginList((uint32_t)fonts.size());
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (!fonts[i]) continue;
        const FontSpec& f = *fonts[i];
        w.PlaceRecord(list, (uint32_t)i);
        w.Str(f.name);
        w.Str(f.display_name);
        w.I32(f.size);
        w.U32(f.bold);
        w.U32(f.italic);
        const uint32_t aa = f.antialias ? f.antialias + 1 : 0;
        // Three fields share one word: first 32, charset 1 and antialias 1 (stored as 2) give
        // 0x02010020. The masks keep a value that is too large from spilling into its neighbour.
        w.U32((f.first & 0xFFFF) | (f.charset & 0xFF) << 16 | (aa & 0xFF) << 24);
        w.U32(f.last);
        pages.Reference(w, f.entry);
        w.F32(f.scale_x);
        w.F32(f.scale_y);
        // A list nested in the font's record, so each glyph may differ in length with its kerning
        // pairs.
        DataFileWriter::List glyphs = w.BeginList((uint32_t)f.glyphs.size());
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            const FontGlyphSpec& s = f.glyphs[g];
            w.PlaceRecord(glyphs, (uint32_t)g);
            w.U16(s.character);
            for (int16_t v : {s.x, s.y, s.width, s.height, s.shift, s.offset}) w.I16(v);
            w.U16((uint16_t)s.kerning.size());
            for (const auto& [other, amount] : s.kerning) {
                w.U16(other);
                w.I16(amount);
            }
        }
    }
    // The table has 256 codes in any case; a `codes` of another size is ignored and each code
    // stands for itself.
    for (int c = 0; c < 256; ++c) w.U16(codes.size() == 256 ? codes[(size_t)c] : (uint16_t)c);
    w.EndChunk();
}

bool PNGHeaderSize(const std::vector<uint8_t>& png, int* width, int* height)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // 24 bytes reach just past the height: signature 8, chunk length 4, type 4, width 4, height 4.
    // The outputs are left untouched when this test fails.
    if (png.size() < 24 || std::memcmp(png.data(), kSignature, 8) != 0 || std::memcmp(png.data() + 12, "IHDR", 4) != 0)
        return false;
    auto be = [&](size_t at) {
        return (uint32_t)png[at] << 24 | (uint32_t)png[at + 1] << 16 | (uint32_t)png[at + 2] << 8 | png[at + 3];
    };
    *width = (int)be(16);
    *height = (int)be(20);
    // A size with its top bit set turns negative as an int and is refused along with zero. The
    // outputs have been written by then, so they mean something only when the result is true.
    return *width > 0 && *height > 0;
}
