// Backgrounds: one image each, from the data file's BGND chunk (a texture-page
// entry, plus tile-set data in second-generation files) or made at run time
// (colour, gradient, a copy of another background, an image), kept in a
// table by index with names. The draws wrap the textured quads.
#pragma once

#include <cstdint>
#include <vector>

class CBitmap32;
class DataReader;
struct TexturePageEntry;
struct TextureRef;

class CBackground {
public:
    CBackground();
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    void Clear();
    // One BGND record at file offset `record`.
    bool Load(DataReader& reader, uint64_t record, bool second_generation);
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    // The page entry when there is one, else the own texture id.
    TextureRef GetTexturePageEntry() const;
    void RebuildTexture();
    void CreatePageEntry();
    // Takes the image (freed, or kept as the background's own). plain32:
    // its alpha stays as it is.
    void CreateFromImage(CBitmap32* image, bool transparent, bool smooth, bool preload, bool plain32);
    void CreateColour(int width, int height, uint32_t colour, bool preload);
    void CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind, bool preload);
    void Assign(const CBackground& other);
    bool MakeBitmapFromPage();
    void SetAlphaFrom(const CBackground& other);

    bool Draw(float x, float y);
    bool DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    bool DrawStretched(float x, float y, float w, float h, uint32_t colour, float alpha);
    bool DrawPart(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                  uint32_t colour, float alpha);
    bool DrawGeneral(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                     float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    bool DrawTiled(float x, float y, float xscale, float yscale, bool tile_x, bool tile_y, float left, float top,
                   float w, float h, uint32_t colour, float alpha);

    int32_t width = 0, height = 0;
    bool transparent = false, smooth = false, preload = false;
    int32_t texture = -1;
    CBitmap32* bitmap = nullptr;
    TexturePageEntry* entry = nullptr;
    bool owns_entry = false;
    // Tile set (second-generation data).
    int32_t tile_width = 0, tile_height = 0, border_x = 0, border_y = 0, columns = 0;
    int32_t frames_per_tile = 0, tile_count = 0;
    int64_t frame_time = 0;
    const uint32_t* frame_table = nullptr;  // tile_count x frames_per_tile cells, in the loaded file
};

bool Background_Load(DataReader& chunk);
void Background_FreeAll();
void Background_InitTextures();
int Background_Count();
bool Background_Exists(int index);
CBackground* Background_Get(int index);
const char* Background_GetName(int index);
int Background_Find(const char* name);
int Background_AddEmpty();
bool Background_Delete(int index);
int Background_Duplicate(int index);
bool Background_Assign(int destination, int source);
// At the end of the run: every background's texture, then the table.
void Background_Shutdown();
