// The setup data of a skeleton as read from its JSON: bones, slots,
// constraints, skins with their attachments, events and animations. Shared
// by every skeleton posed from it and never changed while they pose (but the
// bone setup values, which scripts may edit). Everything refers to everything
// else by index; lengths and indexes are checked by the reader, so the
// posing code trusts them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "draw/skeleton/atlas.h"

namespace skel {

enum class Inherit : uint8_t { Normal, OnlyTranslation, NoRotationOrReflection, NoScale, NoScaleOrReflection };
enum class BlendMode : uint8_t { Normal, Additive, Multiply, Screen };

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
};

struct BoneData {
    std::string name;
    int index = 0;
    int parent = -1;
    float length = 0, x = 0, y = 0, rotation = 0, scale_x = 1, scale_y = 1, shear_x = 0, shear_y = 0;
    Inherit inherit = Inherit::Normal;
    bool skin_required = false;
};

struct SlotData {
    std::string name;
    int index = 0;
    int bone = 0;
    Color color;
    Color dark;  // alpha unused
    bool has_dark = false;
    std::string attachment;  // setup attachment, empty for none
    BlendMode blend = BlendMode::Normal;
};

enum class ConstraintKind : uint8_t { Ik, Transform, Path };

struct IkConstraintData {
    std::string name;
    int order = 0;
    bool skin_required = false;
    std::vector<int> bones;  // one or two; the second is the first's child
    int target = 0;
    float mix = 1, softness = 0;
    int bend_direction = 1;
    bool compress = false, stretch = false, uniform = false;
};

struct TransformConstraintData {
    std::string name;
    int order = 0;
    bool skin_required = false;
    std::vector<int> bones;
    int target = 0;
    float mix_rotate = 1, mix_x = 1, mix_y = 1, mix_scale_x = 1, mix_scale_y = 1, mix_shear_y = 1;
    float offset_rotation = 0, offset_x = 0, offset_y = 0, offset_scale_x = 0, offset_scale_y = 0,
          offset_shear_y = 0;
    bool local = false, relative = false;
};

enum class PositionMode : uint8_t { Fixed, Percent };
enum class SpacingMode : uint8_t { Length, Fixed, Percent, Proportional };
enum class RotateMode : uint8_t { Tangent, Chain, ChainScale };

struct PathConstraintData {
    std::string name;
    int order = 0;
    bool skin_required = false;
    std::vector<int> bones;
    int target = 0;  // a slot
    PositionMode position_mode = PositionMode::Percent;
    SpacingMode spacing_mode = SpacingMode::Length;
    RotateMode rotate_mode = RotateMode::Tangent;
    float offset_rotation = 0, position = 0, spacing = 0, mix_rotate = 1, mix_x = 1, mix_y = 1;
};

enum class AttachmentType : uint8_t { Region, Mesh, BoundingBox, Path, Point, Clipping };

// One attachment. Vertex attachments (mesh, bounding box, path, clipping)
// hold `vertices`: plain x,y pairs in the slot bone's space, or, when
// `bones` is not empty, weighted: `bones` is per vertex a count then that
// many bone indexes, `vertices` per influence x, y, weight.
struct Attachment {
    AttachmentType type = AttachmentType::Region;
    std::string name;  // the name slots and timelines use
    std::string path;  // the atlas region name
    Color color;
    // Region and point: placement in the bone's space.
    float x = 0, y = 0, rotation = 0, scale_x = 1, scale_y = 1, width = 0, height = 0;
    float offset[8] = {};   // region corners in bone space (BL, TL, TR, BR)
    float region_uvs8[8] = {};  // region corners' page UVs, same order
    const AtlasRegion* region = nullptr;
    int texture = 0;  // the page's texture id (own attachments set it directly)
    bool pma = false;  // the page's texels are premultiplied by their alpha
    // Vertex attachments.
    std::vector<int> bones;
    std::vector<float> vertices;
    int world_vertices_length = 0;  // 2 × vertex count
    // Mesh: UVs within the region, triangles, hull.
    std::vector<float> region_uvs;
    std::vector<uint16_t> triangles;
    int hull_length = 0;
    const Attachment* parent_mesh = nullptr;     // a linked mesh's source of geometry
    const Attachment* deform_source = nullptr;   // whose deform keys apply; null = its own
    // Path.
    bool closed = false, constant_speed = true;
    std::vector<float> lengths;
    // Clipping.
    int end_slot = -1;

    // Geometry of a linked mesh lives on its parent.
    const Attachment& geometry() const { return parent_mesh ? *parent_mesh : *this; }
    bool weighted() const { return !geometry().bones.empty(); }
};

// The attachment loader: a region attachment over an atlas region (its
// size defaults to the region's original size).
std::unique_ptr<Attachment> RegionAttachment_Create(const std::string& name, const AtlasRegion* region,
                                                    const Atlas* atlas);
// The page an attachment draws from: its texture and how its texels hold alpha.
inline void SetPage(Attachment& a, const AtlasPage& page)
{
    a.texture = page.texture;
    a.pma = page.pma;
}
// Region attachment corners and UVs from its placement and region.
void RegionAttachment_UpdateOffset(Attachment& region);
// Page UVs of a mesh's vertices (2 per vertex) into `out`.
void MeshAttachment_ComputeUvs(const Attachment& mesh, float* out);

// Orders (slot, name) keys; finds them by (slot, string_view) without a copy.
struct SkinKeyLess {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        if (a.first != b.first) return a.first < b.first;
        return std::string_view(a.second) < std::string_view(b.second);
    }
};

struct Skin {
    std::string name;
    std::map<std::pair<int, std::string>, Attachment*, SkinKeyLess> attachments;  // (slot, name)
    std::vector<int> bones;
    std::vector<std::pair<ConstraintKind, int>> constraints;
};

struct EventData {
    std::string name;
    int int_value = 0;
    float float_value = 0;
    std::string string_value, audio_path;
    float volume = 1, balance = 0;
};

struct Event {
    float time = 0;
    int data = 0;  // index into SkeletonData::events
    int int_value = 0;
    float float_value = 0;
    int string_value = -1;  // index into Animation::strings, -1 = the event data's
    float volume = 1, balance = 0;
};

enum class TimelineType : uint8_t {
    Rotate, Translate, Scale, Shear,
    Attachment, Color, TwoColor, Deform, DrawOrder, Event,
    Ik, Transform, PathPosition, PathSpacing, PathMix,
};

// Curves per frame: kCurveLinear, kCurveStepped, or an index into `beziers`
// (four numbers cx1, cy1, cx2, cy2 on the 0..1 square).
constexpr int32_t kCurveLinear = -1;
constexpr int32_t kCurveStepped = -2;

struct Timeline {
    TimelineType type = TimelineType::Rotate;
    int target = 0;  // bone, slot or constraint index
    int stride = 1;  // floats per frame in `frames`: time then values
    std::vector<float> frames;
    std::vector<int32_t> curves;  // per frame but the last
    std::vector<float> beziers;
    // Attachment keys: index into Animation::strings, -1 = none.
    std::vector<int32_t> names;
    // Deform: per frame the start of its values in `deform_values`, the
    // float index they begin at, and their count (the rest are 0); count -1
    // = the setup vertices.
    const Attachment* attachment = nullptr;
    std::vector<int32_t> deform_start, deform_offset, deform_count;
    std::vector<float> deform_values;
    // Draw order: per frame the start and count of its (slot, offset) pairs;
    // count -1 = the setup order.
    std::vector<int32_t> order_start, order_count;
    std::vector<int32_t> order_pairs;
    // Events, sorted by time.
    std::vector<Event> events;

    int frame_count() const { return int(frames.size()) / stride; }
};

struct Animation {
    std::string name;
    float duration = 0;
    std::vector<Timeline> timelines;
    std::vector<std::string> strings;  // attachment names and event strings
};

struct SkeletonData {
    std::string name, hash, version;
    float x = 0, y = 0, width = 0, height = 0, fps = 30;
    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    std::vector<IkConstraintData> ik;
    std::vector<TransformConstraintData> transform;
    std::vector<PathConstraintData> path;
    std::vector<std::unique_ptr<Skin>> skins;
    Skin* default_skin = nullptr;
    std::vector<EventData> events;
    std::vector<Animation> animations;
    std::vector<std::unique_ptr<Attachment>> attachments;  // owner of every attachment
};

// Index of the named item, -1 when there is none.
int SkeletonData_FindBone(const SkeletonData& data, std::string_view name);
int SkeletonData_FindSlot(const SkeletonData& data, std::string_view name);
int SkeletonData_FindAnimation(const SkeletonData& data, std::string_view name);
const Skin* SkeletonData_FindSkin(const SkeletonData& data, std::string_view name);
const Attachment* Skin_GetAttachment(const Skin& skin, int slot, std::string_view name);

// Reads skeleton JSON. Attachments find their regions in `atlas` (which
// must outlive the data; null = no atlas, regions stay unset). Null with
// `error` set when the text is not a skeleton this reader accepts.
std::unique_ptr<SkeletonData> SkeletonJson_Read(const char* text, size_t length, const Atlas* atlas,
                                                std::string* error, float scale = 1);

}  // namespace skel
