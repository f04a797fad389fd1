// Sprites: runs of equally sized frames with an origin, a collision box and
// masks, kept in one global table by index with a name map. Frames of the
// data file are texture-page entries used in place; frames made at run time
// are CBitmap32 images that get one texture and one own entry each.
// Collision: the per-pixel tests the collision pass calls once boxes overlap.
// Drawing: the plain, transformed, stretched, part, general, four-corner and
// tiled draws, which cull against the visible bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CBitmap32;
class DataReader;
class TBitmap;
struct CSpriteSkeleton;
struct VectorData;
struct TexturePageEntry;
struct TextureRef;

enum SpriteKind : int32_t { kSpriteBitmap = 0, kSpriteVector = 1, kSpriteSkeleton = 2 };
enum : int32_t { kBBoxAutomatic = 0, kBBoxFullImage = 1, kBBoxManual = 2 };
constexpr int32_t kSkeletonFrameCount = 2147483647;

struct SpriteMask {
    int32_t size = 0;
    uint8_t* bytes = nullptr;  // width x height, 1 for a solid pixel
};

// How an image file becomes frames. Keep alpha takes the file's alpha as it
// is (set whenever the background is not removed).
struct SpriteLoadOptions {
    const char* name = nullptr;
    int frames = 1;
    bool precise = false, remove_background = false, smooth = false;
    int origin_x = 0, origin_y = 0;
    bool keep_alpha = true;
};

// An instance's integer box in room coordinates, inclusive.
struct BBox {
    int32_t left, top, right, bottom;
};

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    void Clear();
    // One SPRT record at file offset `record`, into a sprite just made;
    // false when it does not fit the file.
    bool Load(DataReader& reader, uint64_t record, bool second_generation);
    // Frames below `kept` keep the textures they have.
    void CreateTextures(int kept = 0);
    void BuildOwnEntries();
    void FreeTextures();
    TextureRef GetTexture(int frame) const;
    void GetFrameBounds(int frame, int out[4]) const;
    bool HasFileEntries() const { return !entries.empty() && !own_entries; }
    void ComputeRotationRadius();

    // Collision boxes and masks.
    void UnpackMasks();
    void FreeMasks();
    // Masks from the frames' pixels; those of frames below `kept` stay when
    // they were made so and still follow their frames.
    void ComputeMasks(int kept = 0);
    void SetPrecise(bool on);
    void SetCollisionMask(bool separate, int mode, const int32_t rect[4], int shape, uint32_t tolerance);
    void SetBBoxMode(uint32_t mode);
    void SetBBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void ComputeBoundingBox();
    bool CollisionPoint(int frame, const BBox& box, int x, int y, float xscale, float yscale, float angle, int px,
                        int py);
    bool CollisionRectangle(int frame, const BBox& box, int x, int y, float xscale, float yscale, float angle,
                            const BBox& rect);
    bool CollisionEllipse(int frame, const BBox& box, int x, int y, float xscale, float yscale, float angle,
                          const BBox& rect);
    bool CollisionLine(int frame, const BBox& box, int x, int y, float xscale, float yscale, float angle, int x1, int y1,
                       int x2, int y2);

    // Drawing (angles in degrees, script colours, alpha 0..1).
    void Draw(int frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    void DrawSimple(int frame, float x, float y);
    void DrawStretched(int frame, float x, float y, float width, float height, uint32_t colour, float alpha);
    void DrawPart(int frame, float left, float top, float width, float height, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha);
    void DrawGeneral(int frame, float left, float top, float width, float height, float x, float y, float xscale,
                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    void DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha);
    void DrawTiled(int frame, float x, float y, float xscale, float yscale, bool tile_x, bool tile_y, float left,
                   float top, float width, float height, uint32_t colour, float alpha);

    int32_t bbox_mode = kBBoxAutomatic;
    int32_t box_left = 0, box_top = 0, box_right = 0, box_bottom = 0;
    int32_t frame_count = 0;
    int32_t width = 1, height = 1;
    int32_t origin_x = 0, origin_y = 0;
    int32_t rotation_radius = 0;
    bool precise = true;
    bool masks_unpacked = false;
    bool masks_from_frames = false;  // masks made by ComputeMasks, one per frame
    bool transparent = true, smooth = false, preload = true;
    bool own_entries = false;
    std::vector<SpriteMask> masks;
    std::vector<CBitmap32*> bitmaps;           // frames made at run time
    std::vector<int32_t> textures;             // texture id per bitmap frame
    std::vector<TexturePageEntry*> entries;    // one per frame
    const char* name = nullptr;                // owned by the table's name column
    int32_t index = 0;
    int32_t file_mask_count = 0;
    const uint8_t* file_masks = nullptr;       // packed, in the loaded file
    float playback_speed = 30.0f;
    int32_t speed_type = 0;
    int32_t kind = kSpriteBitmap;
    bool vector_from_file = false;
    CSpriteSkeleton* skeleton = nullptr;  // kind 2: the kept record, never valid
    VectorData* vector = nullptr;         // kind 1

    // Vector sprites (draw/sprite_vector_draw.cpp). LoadVector reads a block
    // (false when it is malformed) and sets frames, size, box and masks.
    bool LoadVector(const uint8_t* block, size_t size, int origin_x, int origin_y);
    // A vector file (".kxs") from the save area or the bundle.
    bool LoadVectorFile(const char* name, int origin_x, int origin_y);
    void FreeVectorData();
    void DrawVector(int frame, float origin_x, float origin_y, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha);
    // Repeats a vector frame over the area (left, top, w, h) in the directions asked.
    void DrawVectorTiled(int frame, float x, float y, float xscale, float yscale, bool tile_x, bool tile_y, float left,
                         float top, float w, float h, uint32_t colour, float alpha);
    // Whether a point lies in a fill triangle of the shape item with that id.
    bool CollisionShape(int32_t id, float x, float y, float angle, float xscale, float yscale, float px,
                        float py) const;
    // id -1 begins a run of shapes, -2 ends it and takes out its masks.
    void DrawShape(int32_t id, int32_t depth, int32_t clip_depth, float x, float y, float xscale, float yscale,
                   float angle, uint32_t colour, uint32_t additive, float alpha);

    // Frames made at run time (draw/sprite_runtime.cpp). Each change ends
    // with Refresh: textures, own entries, box and masks made again, except
    // the textures and masks of the frames below `kept`, which it left as
    // they were (frames added one at a time cost their own pixels only).
    void Refresh(int kept = 0);
    // An image file (PNG, JPEG or GIF) from the save area or the game's folder.
    bool LoadFile(const SpriteLoadOptions& options);
    // The images given to these are taken (freed or kept as frames).
    bool CreateFromImage(CBitmap32* image, const SpriteLoadOptions& options);
    // Cuts the image into `frames` frames side by side; leftover columns are
    // dropped. One frame is the image itself.
    void LoadStrip(CBitmap32* image, bool remove_background, bool smooth, int frames, bool keep_alpha);
    // A copy of a bitmap sprite; frames of data-file entries are shared.
    void Copy(const CSprite& source);
    // Reads the data-file frames back from their texture pages as bitmaps.
    bool BitmapsFromEntries();
    void CreateFromBitmap(CBitmap32* image, bool precise_mask, bool remove_background, bool smooth_edges,
                          bool preload_texture, int x_origin, int y_origin, bool keep_alpha);
    // False (reported, naming the caller) for a sprite drawn from data-file entries.
    bool AddFrameFromBitmap(CBitmap32* image, bool remove_background, bool smooth_edges, bool keep_alpha,
                            const char* caller);
    void Merge(const CSprite& source);
    void SetAlphaFromSprite(const CSprite& source);

private:
    int WrapFrame(int frame) const;
    int MaskIndex(int frame) const;
    bool FrameVisible(float x, float y, float radius, bool check_3d) const;
    void BuildFrameMask(int frame, SpriteMask& mask, int shape, uint32_t tolerance, const int32_t box[4]);
};

bool PreciseCollision(CSprite* a, int frame_a, const BBox& box_a, int xa, int ya, float xscale_a, float yscale_a,
                      float angle_a, CSprite* b, int frame_b, const BBox& box_b, int xb, int yb, float xscale_b,
                      float yscale_b, float angle_b);

// The sprite table.
bool Sprite_Load(DataReader& chunk);
void Sprite_FreeAll();
// At the end of the run: every sprite's textures, then the table.
void Sprite_Shutdown();
void Sprite_DeleteAll();
int Sprite_Count();
bool Sprite_Exists(int index);
CSprite* Sprite_Get(int index);
const char* Sprite_GetName(int index);
int Sprite_Find(const char* name);
bool Sprite_Delete(int index);
void Sprite_InitTextures();
// Appends a slot holding `sprite` (ownership taken) under `name`; the index.
int Sprite_Append(CSprite* sprite, const char* name);
// The sprite of a slot inside the table; an empty slot gets a new sprite
// named "__newsprite<index>". Null outside the table.
CSprite* Sprite_Slot(int index);
