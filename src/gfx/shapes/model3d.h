// 3D models: recorded lists of legacy 3D commands (primitives, vertices and
// shapes) drawn many times at a position with a texture. The first draw with
// a texture replays the commands into a recorder that keeps the geometry as
// point, line and triangle lists in device buffers; later draws only bind
// them, recolouring the vertices that follow the draw colour when it changed.
// Models are kept in a table of small handles and saved as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum Model3DKind : int32_t {
    kModelPrimitiveBegin = 0,
    kModelPrimitiveEnd = 1,
    kModelVertex = 2,
    kModelVertexColour = 3,
    kModelVertexTexture = 4,
    kModelVertexTextureColour = 5,
    kModelVertexNormal = 6,
    kModelVertexNormalColour = 7,
    kModelVertexNormalTexture = 8,
    kModelVertexNormalTextureColour = 9,
    kModelBlock = 10,
    kModelCylinder = 11,
    kModelCone = 12,
    kModelEllipsoid = 13,
    kModelWall = 14,
    kModelFloor = 15,
};

// One command: its kind and values 1 to 10 (index 0 to 9). Integer fields
// (colours, closed, steps) are kept as whole numbers in the same slots.
struct Model3DCommand {
    int32_t kind = 0;
    double values[10] = {};
};

struct GraphicsRecorder;

struct Model3D {
    std::vector<Model3DCommand> commands;
    std::vector<GraphicsRecorder*> recorders;
};

int Model3D_Create();
// Null for an index out of range or an empty slot.
Model3D* Model3D_Get(int64_t index);
bool Model3D_Destroy(int64_t index);
void Model3D_Clear(Model3D* model);
void Model3D_AddCommand(Model3D* model, int32_t kind, const double values[10]);
// texture: a script texture value (id, entry handle, or -1).
void Model3D_Draw(Model3D* model, float x, float y, float z, int64_t texture);

// The text form: "100", the count, one line per command; file lines use
// " %10.4f" fields, buffer lines " %.4f". Always in the C locale.
std::vector<std::string> Model3D_TextLines(const Model3D* model, bool file_form);
// Clears the model, then reads a text (lines end at "\n", "\r" or a zero
// byte). False, leaving the model empty, when the first line is not "100".
// Commands past the element bound are not read (with a line).
bool Model3D_LoadText(Model3D* model, const uint8_t* text, size_t size);
// The same a piece at a time, so that a file costs its commands alone: a
// line may go on from one piece to the next (its first kLineBytes count).
class Model3DText {
public:
    explicit Model3DText(Model3D* model);
    // False once nothing more is wanted: the first line is not "100", or
    // the commands the count asks for are read.
    bool Feed(const char* piece, size_t size);
    // The text ended; the answer of Model3D_LoadText.
    bool Finish();

private:
    static constexpr size_t kLineBytes = 4096;
    void Line(const char* begin, const char* end);
    Model3D* model_;
    std::string line_;
    int64_t lines_ = 0, count_ = 0;
    bool model_text_ = false, done_ = false;
};

// Recorders of a model (tests).
int Model3D_RecorderCount(const Model3D* model);  // [for tests]
// Triangle, line and point vertex counts of recorder i.
void Model3D_RecorderCounts(const Model3D* model, int i, int* triangles, int* lines, int* points);  // [for tests]
// Colour words of recorder i's triangle vertices.
std::vector<uint32_t> Model3D_RecorderTriangleColours(const Model3D* model, int i);  // [for tests]

// Releases every recorder's device buffers (graphics shutdown); they are
// made again at the next draw.
void Model3D_ReleaseAllDevice();
// Frees every model (releasing device buffers) and the table.
void Model3D_Reset();
