// The skeleton JSON reader. It walks the text with a pull cursor, reading
// the top-level sections in the order their references need (bones before
// slots before skins before animations) whatever order the file has them
// in. Everything a later stage indexes is checked here: names resolve,
// parents come first, vertex and weight lists have the lengths they claim,
// numbers are finite and of sane size.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "draw/skeleton/json_cursor.h"
#include "draw/skeleton/skeleton_data.h"

namespace skel {

namespace {

// Larger magnitudes are refused: nothing in a skeleton needs them, and
// they turn every later sum into infinity.
constexpr double kMaxMagnitude = 1e9;
// Upper limit for the count that opens each vertex in a weighted list; SetVertices fails the read
// on a larger one.
constexpr int kMaxBonesPerVertex = 64;
constexpr int kMaxClippingVertices = 256;

// Holds the raw fields of one attachment until its JSON object ends. Members may come in any
// order, so "type" can follow the vertex lists it gives meaning to; ReadAttachment interprets
// nothing before the whole object is in here. An attachment without a type is a region.
struct TempAttachment {
    std::string type = "region", name, path, parent, skin, end;
    // The has_ flags tell a key that was absent from one that was given, which the strings alone
    // could not show.
    bool has_name = false, has_path = false, has_skin = false, inherit_deform = true;
    // A width or height of -1 means not given. Regions then take the atlas size, while meshes
    // clamp it to 0.
    float x = 0, y = 0, rotation = 0, scale_x = 1, scale_y = 1, width = -1, height = -1;
    Color color;
    std::vector<float> vertices, uvs, lengths;
    // Kept as floats because the shared list reader yields floats; ReadAttachment checks that each
    // is a whole, valid index before narrowing it.
    std::vector<float> triangles;
    // A vertex_count of -1 means the key was absent, and the count is then worked out from the
    // length of the vertex list.
    int hull = 0, vertex_count = -1;
    bool closed = false, constant_speed = true;
};

// A mesh that borrows its geometry from another one, noted down while skins are read because the
// parent may sit in a skin further on. ResolveLinkedMeshes settles these once all skins are in.
// The pointer stays good because attachments live on the heap and are owned through unique_ptr, so
// growth of the owning vector does not move them.
struct LinkedMesh {
    Attachment* mesh;
    int slot;
    std::string parent, skin;
};

// The state handed to every section reader: the cursor, the result being filled and the name
// tables. A section fills its table as it appends to the matching vector, and later sections
// resolve names through it. Errors are recorded in the cursor, so readers return nothing and
// callers test failed() before they use an index.
struct Reader {
    JsonCursor c;
    SkeletonData* d = nullptr;
    const Atlas* atlas = nullptr;
    float scale = 1;
    // Both are overwritten by the next read that uses them. A loop whose body reads nested objects
    // therefore keeps its key in a local string, since the inner loops write over key.
    std::string key, text;  // scratch
    // Each maps a name to its position in the matching vector of d, so entries must be added with
    // the size the vector has just before the push.
    std::unordered_map<std::string, int> bone_index, slot_index, ik_index, transform_index, path_index,
        event_index;
    std::vector<LinkedMesh> linked;
    std::unordered_map<std::string, int32_t> strings;  // of the animation being read
    std::unordered_map<std::string, int> animation_index;
    // Holds plain pointers into d->skins, which stay valid as more skins are added because each
    // skin is a separate heap object.
    std::unordered_map<std::string, const Skin*> skin_index;

    bool failed() const { return Json_Failed(c); }
    void fail(const std::string& message) { Json_Fail(c, message); }

    // Reads a number and fails the reader when its magnitude is above kMaxMagnitude. That limit
    // lies well inside the range of float, so the closing cast cannot overflow, though it may
    // round.
    float number(float fallback) {
        double v = Json_ReadNumber(c, fallback);
        if (std::fabs(v) > kMaxMagnitude) {
            fail("number out of range");
            return fallback;
        }
        return float(v);
    }
    // Reads a whole number within low and high, both included. The value is tested as a double,
    // which holds every int exactly, and the range is checked before the cast because converting a
    // double that does not fit an int is undefined. So 3.0 gives 3, while 3.5 fails.
    int integer(int fallback, int low, int high) {
        double v = Json_ReadNumber(c, fallback);
        if (v != std::floor(v) || v < low || v > high) {
            fail("integer out of range");
            return fallback;
        }
        return int(v);
    }
    // Returns the shared scratch string, not a copy. The text lasts until the next call, so
    // callers that need it longer assign it to a string of their own.
    std::string& string() {
        Json_ReadString(c, &text);
        return text;
    }
    // Turns hex pairs into channels from 0 to 1. For "ff8000" the pairs are 255, 128 and 0, giving
    // 1, about 0.502 and 0, and alpha stays 1 because no fourth pair exists. Upper and lower case
    // digits both work; on failure a default Color comes back.
    Color color() {
        Color out;
        std::string& s = string();
        // If the string could not be read, the length test below would be judging text that does
        // not belong to this value.
        if (failed()) return out;
        if (s.size() != 8 && s.size() != 6) {
            fail("colour must be RRGGBBAA or RRGGBB");
            return out;
        }
        // Alpha starts at 1 so that the six-digit form comes out opaque.
        float channel[4] = {1, 1, 1, 1};
        for (size_t i = 0; i < s.size() / 2; ++i) {
            int v = 0;
            for (int k = 0; k < 2; ++k) {
                char h = s[i * 2 + size_t(k)];
                int digit = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                            : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
                if (digit < 0) {
                    fail("colour must be hexadecimal");
                    return out;
                }
                // The first digit of a pair is the high one: "8f" gives 8, then 8 * 16 + 15 = 143.
                v = v * 16 + digit;
            }
            channel[i] = float(v) / 255.0f;
        }
        return Color{channel[0], channel[1], channel[2], channel[3]};
    }
    // Replaces the content of out with a JSON list, each number multiplied by the given factor. A
    // null counts as an empty list. Lists that mix coordinates with counts or weights must be read
    // with a factor of 1 and scaled afterwards.
    void floats(std::vector<float>& out, float multiply) {
        out.clear();
        if (Json_Peek(c) == JsonKind::Null) {
            Json_Skip(c);
            return;
        }
        out.reserve(Json_CountElements(c));
        Json_EnterArray(c);
        while (Json_NextElement(c)) out.push_back(number(0) * multiply);
    }
    // Finds a name in one of the index tables. An unknown name fails the reader and gives -1, so a
    // caller must test either the result or failed() before indexing with it. The last argument
    // only serves the message.
    int lookup(const std::unordered_map<std::string, int>& map, const std::string& name, const char* what) {
        auto it = map.find(name);
        if (it == map.end()) {
            fail(std::string(what) + " \"" + name + "\" not found");
            return -1;
        }
        return it->second;
    }
    // Reads a list of bone names.
    void bone_list(std::vector<int>& out) {
        // Clearing first means that a list key given twice in one object replaces the earlier list
        // instead of adding to it.
        out.clear();
        Json_EnterArray(c);
        while (Json_NextElement(c)) {
            int b = lookup(bone_index, string(), "bone");
            // An unknown name is left out, so the list never holds -1 even though the reader has
            // already failed.
            if (b >= 0) out.push_back(b);
        }
    }
};

// Matches the mode names exactly, case included. The Normal returned for an unknown name only
// fills the return value: the reader has failed, and ReadBones stops before it stores the bone.
Inherit ParseInherit(Reader& r, const std::string& s) {
    if (s == "normal") return Inherit::Normal;
    if (s == "onlyTranslation") return Inherit::OnlyTranslation;
    if (s == "noRotationOrReflection") return Inherit::NoRotationOrReflection;
    if (s == "noScale") return Inherit::NoScale;
    if (s == "noScaleOrReflection") return Inherit::NoScaleOrReflection;
    r.fail("unknown bone transform mode \"" + s + "\"");
    return Inherit::Normal;
}

void ReadSkeletonHeader(Reader& r) {
    Json_EnterObject(r.c);
    while (Json_NextKey(r.c, &r.key)) {
        if (r.key == "hash") r.d->hash = r.string();
        else if (r.key == "spine") r.d->version = r.string();
        else if (r.key == "x") r.d->x = r.number(0);
        else if (r.key == "y") r.d->y = r.number(0);
        else if (r.key == "width") r.d->width = r.number(0);
        else if (r.key == "height") r.d->height = r.number(0);
        else if (r.key == "fps") r.d->fps = r.number(30);
        else Json_Skip(r.c);
    }
    // Only the leading digits count: "3.8.99" parses as 3 and passes, "4.0.1" parses as 4 and is
    // refused. A version that is missing or does not begin with a digit is let through. As the
    // header is read first, a refused format stops the read before any bone.
    const std::string& v = r.d->version;
    if (!v.empty() && std::isdigit(static_cast<unsigned char>(v[0])) && std::atoi(v.c_str()) >= 4)
        r.fail("skeleton format " + v + " is not read (2.1 and 3.0 to 3.8 are)");
}

// Appends the bones in file order. A parent has to be defined already, so its index is below that
// of its child and one forward pass over the vector meets parents first. Only the first bone may
// lack a parent, and it cannot have one either, since the name table is still empty then, so index
// 0 is the root.
void ReadBones(Reader& r) {
    Json_EnterArray(r.c);
    while (Json_NextElement(r.c)) {
        BoneData bone;
        bone.index = int(r.d->bones.size());
        std::string parent;
        // The two switches are kept apart until the object ends, because a mode key that overrules
        // them may come after them.
        bool has_parent = false, inherit_rotation = true, inherit_scale = true, has_mode = false;
        Json_EnterObject(r.c);
        while (Json_NextKey(r.c, &r.key)) {
            const std::string& k = r.key;
            if (k == "name") bone.name = r.string();
            else if (k == "parent") {
                parent = r.string();
                has_parent = true;
            } else if (k == "length") bone.length = r.number(0) * r.scale;
            else if (k == "x") bone.x = r.number(0) * r.scale;
            else if (k == "y") bone.y = r.number(0) * r.scale;
            else if (k == "rotation") bone.rotation = r.number(0);
            else if (k == "scaleX") bone.scale_x = r.number(1);
            else if (k == "scaleY") bone.scale_y = r.number(1);
            else if (k == "shearX") bone.shear_x = r.number(0);
            else if (k == "shearY") bone.shear_y = r.number(0);
            else if (k == "transform" || k == "inherit") {
                bone.inherit = ParseInherit(r, r.string());
                has_mode = true;
            } else if (k == "inheritRotation") inherit_rotation = Json_ReadBool(r.c, true);
            else if (k == "inheritScale") inherit_scale = Json_ReadBool(r.c, true);
            else if (k == "skin") bone.skin_required = Json_ReadBool(r.c, false);
            else Json_Skip(r.c);
        }
        if (r.failed()) return;
        // An explicit mode wins over the switches. Without one, rotation and scale both off means
        // OnlyTranslation, rotation off alone means NoRotationOrReflection, scale off alone means
        // NoScale, and with both on the bone keeps its default.
        if (!has_mode) {  // the older pair of switches
            if (!inherit_rotation && !inherit_scale) bone.inherit = Inherit::OnlyTranslation;
            else if (!inherit_rotation) bone.inherit = Inherit::NoRotationOrReflection;
            else if (!inherit_scale) bone.inherit = Inherit::NoScale;
        }
        if (bone.name.empty()) return r.fail("a bone without a name");
        // The flag is tested instead of the text, so a parent that is given but blank is looked up
        // and refused, not taken for a root.
        if (has_parent) {
            auto it = r.bone_index.find(parent);
            if (it == r.bone_index.end())
                return r.fail("bone \"" + bone.name + "\": parent \"" + parent + "\" is not defined before it");
            bone.parent = it->second;
        } else if (!r.d->bones.empty()) {
            return r.fail("bone \"" + bone.name + "\" has no parent but is not the first (the root)");
        }
        // The name has to be registered before the bone is moved into the vector, as the move may
        // empty the string. emplace leaves an existing entry alone and reports false, which is how
        // a repeated name shows.
        if (!r.bone_index.emplace(bone.name, bone.index).second)
            return r.fail("bone \"" + bone.name + "\" is defined twice");
        r.d->bones.push_back(std::move(bone));
    }
}

BlendMode ParseBlend(Reader& r, const std::string& s) {
    if (s == "normal") return BlendMode::Normal;
    if (s == "additive") return BlendMode::Additive;
    if (s == "multiply") return BlendMode::Multiply;
    if (s == "screen") return BlendMode::Screen;
    r.fail("unknown blend mode \"" + s + "\"");
    return BlendMode::Normal;
}

// Appends the slots in file order. That position is also the basis of draw order keys, whose
// offsets ReadDrawOrder adds to the slot index. The attachment is stored by name and not checked
// here, since skins are read later.
void ReadSlots(Reader& r) {
    Json_EnterArray(r.c);
    while (Json_NextElement(r.c)) {
        SlotData slot;
        slot.index = int(r.d->slots.size());
        std::string bone;
        Json_EnterObject(r.c);
        while (Json_NextKey(r.c, &r.key)) {
            const std::string& k = r.key;
            if (k == "name") slot.name = r.string();
            else if (k == "bone") bone = r.string();
            else if (k == "color") slot.color = r.color();
            else if (k == "dark") {
                // The dark tint has no use for an alpha here: one given as a fourth pair is read
                // and then overwritten with 1.
                slot.dark = r.color();
                slot.dark.a = 1;
                slot.has_dark = true;
            } else if (k == "attachment") slot.attachment = r.string();
            else if (k == "blend") slot.blend = ParseBlend(r, r.string());
            else if (k == "additive") {
                // A false value leaves the blend mode as it stands, so it does not undo a "blend"
                // key read earlier in the same object.
                if (Json_ReadBool(r.c, false)) slot.blend = BlendMode::Additive;
            } else Json_Skip(r.c);
        }
        if (r.failed()) return;
        if (slot.name.empty()) return r.fail("a slot without a name");
        // A slot without a bone key ends up here with a blank name. That is never found, because
        // ReadBones refuses nameless bones, so the bone key is in effect required.
        slot.bone = r.lookup(r.bone_index, bone, "slot bone");
        if (r.failed()) return;
        if (!r.slot_index.emplace(slot.name, slot.index).second)
            return r.fail("slot \"" + slot.name + "\" is defined twice");
        r.d->slots.push_back(std::move(slot));
    }
}

// Reads the IK constraints, each moving one bone or a parent and its direct child. Softness is a
// distance and is scaled; mix is a ratio and is not. "bendPositive" becomes a sign, 1 or -1.
void ReadIk(Reader& r) {
    Json_EnterArray(r.c);
    while (Json_NextElement(r.c)) {
        IkConstraintData ik;
        // Without an "order" key a constraint takes its place in the list; the key, when present,
        // overwrites this.
        ik.order = int(r.d->ik.size());
        std::string target;
        Json_EnterObject(r.c);
        while (Json_NextKey(r.c, &r.key)) {
            const std::string& k = r.key;
            if (k == "name") ik.name = r.string();
            else if (k == "order") ik.order = r.integer(0, 0, 1 << 24);
            else if (k == "skin") ik.skin_required = Json_ReadBool(r.c, false);
            else if (k == "bones") r.bone_list(ik.bones);
            else if (k == "target") target = r.string();
            else if (k == "mix") ik.mix = r.number(1);
            else if (k == "softness") ik.softness = r.number(0) * r.scale;
            else if (k == "bendPositive") ik.bend_direction = Json_ReadBool(r.c, true) ? 1 : -1;
            else if (k == "compress") ik.compress = Json_ReadBool(r.c, false);
            else if (k == "stretch") ik.stretch = Json_ReadBool(r.c, false);
            else if (k == "uniform") ik.uniform = Json_ReadBool(r.c, false);
            else Json_Skip(r.c);
        }
        if (r.failed()) return;
        ik.target = r.lookup(r.bone_index, target, "IK target bone");
        // The size is tested before the next check reads bones[1]. An empty list fails here too,
        // which covers a missing "bones" key.
        if (ik.bones.empty() || ik.bones.size() > 2)
            return r.fail("IK constraint \"" + ik.name + "\" must have one or two bones");
        // For the pair [upper, lower], lower must name upper as its own parent; a grandchild is
        // refused, and so is the pair in reverse order.
        if (ik.bones.size() == 2 && r.d->bones[size_t(ik.bones[1])].parent != ik.bones[0])
            return r.fail("IK constraint \"" + ik.name + "\": the second bone must be the first one's child");
        // Catches an unknown target, whose index is still -1 at this point, before the constraint
        // is stored.
        if (r.failed()) return;
        if (!r.ik_index.emplace(ik.name, int(r.d->ik.size())).second)
            return r.fail("IK constraint \"" + ik.name + "\" is defined twice");
        r.d->ik.push_back(std::move(ik));
    }
}

// Reads the transform constraints. The x and y offsets are distances and take the scale, while
// rotation, scale and shear offsets do not. The format has one mix for both axes of translation
// and of scale, so a single value such as translateMix 0.5 sets mix_x and mix_y alike.
void ReadTransform(Reader& r) {
    Json_EnterArray(r.c);
    while (Json_NextElement(r.c)) {
        TransformConstraintData t;
        // The default order continues after the IK constraints: with two of those read, the first
        // transform constraint gets 2. This is why the sections are read in the sequence IK,
        // transform, path.
        t.order = int(r.d->ik.size() + r.d->transform.size());
        std::string target;
        Json_EnterObject(r.c);
        while (Json_NextKey(r.c, &r.key)) {
            const std::string& k = r.key;
            if (k == "name") t.name = r.string();
            else if (k == "order") t.order = r.integer(0, 0, 1 << 24);
            else if (k == "skin") t.skin_required = Json_ReadBool(r.c, false);
            else if (k == "bones") r.bone_list(t.bones);
            else if (k == "target") target = r.string();
            else if (k == "rotation") t.offset_rotation = r.number(0);
            else if (k == "x") t.offset_x = r.number(0) * r.scale;
            else if (k == "y") t.offset_y = r.number(0) * r.scale;
            else if (k == "scaleX") t.offset_scale_x = r.number(0);
            else if (k == "scaleY") t.offset_scale_y = r.number(0);
            else if (k == "shearY") t.offset_shear_y = r.number(0);
            else if (k == "rotateMix") t.mix_rotate = r.number(1);
            else if (k == "translateMix") t.mix_x = t.mix_y = r.number(1);
            else if (k == "scaleMix") t.mix_scale_x = t.mix_scale_y = r.number(1);
            else if (k == "shearMix") t.mix_shear_y = r.number(1);
            else if (k == "local") t.local = Json_ReadBool(r.c, false);
            else if (k == "relative") t.relative = Json_ReadBool(r.c, false);
            else Json_Skip(r.c);
        }
        if (r.failed()) return;
        t.target = r.lookup(r.bone_index, target, "transform target bone");
        if (r.failed()) return;
        if (!r.transform_index.emplace(t.name, int(r.d->transform.size())).second)
            return r.fail("transform constraint \"" + t.name + "\" is defined twice");
        r.d->transform.push_back(std::move(t));
    }
}

// Reads the path constraints, whose target is a slot and not a bone. The meaning of position and
// spacing depends on the modes, so the numbers are converted only after the object has ended.
void ReadPath(Reader& r) {
    Json_EnterArray(r.c);
    while (Json_NextElement(r.c)) {
        PathConstraintData p;
        // Counts on from the IK and transform constraints: with two and three of them, the first
        // path constraint defaults to order 5.
        p.order = int(r.d->ik.size() + r.d->transform.size() + r.d->path.size());
        // The strings start with the mode names that apply when a key is missing, and the two
        // numbers are held unscaled, since a mode may follow the value it governs.
        std::string target, position_mode = "percent", spacing_mode = "length", rotate_mode = "tangent";
        float position = 0, spacing = 0;
        Json_EnterObject(r.c);
        while (Json_NextKey(r.c, &r.key)) {
            const std::string& k = r.key;
            if (k == "name") p.name = r.string();
            else if (k == "order") p.order = r.integer(0, 0, 1 << 24);
            else if (k == "skin") p.skin_required = Json_ReadBool(r.c, false);
            else if (k == "bones") r.bone_list(p.bones);
            else if (k == "target") target = r.string();
            else if (k == "positionMode") position_mode = r.string();
            else if (k == "spacingMode") spacing_mode = r.string();
            else if (k == "rotateMode") rotate_mode = r.string();
            else if (k == "rotation") p.offset_rotation = r.number(0);
            else if (k == "position") position = r.number(0);
            else if (k == "spacing") spacing = r.number(0);
            else if (k == "rotateMix") p.mix_rotate = r.number(1);
            else if (k == "translateMix") p.mix_x = p.mix_y = r.number(1);
            else Json_Skip(r.c);
        }
        if (r.failed()) return;
        p.target = r.lookup(r.slot_index, target, "path target slot");
        // "percent" matches no assignment and leaves the field at its default; the other two modes
        // handle their default name in the same way. Anything else is an error.
        if (position_mode == "fixed") p.position_mode = PositionMode::Fixed;
        else if (position_mode != "percent") return r.fail("unknown position mode \"" + position_mode + "\"");
        if (spacing_mode == "fixed") p.spacing_mode = SpacingMode::Fixed;
        else if (spacing_mode == "percent") p.spacing_mode = SpacingMode::Percent;
        else if (spacing_mode == "proportional") p.spacing_mode = SpacingMode::Proportional;
        else if (spacing_mode != "length") return r.fail("unknown spacing mode \"" + spacing_mode + "\"");
        if (rotate_mode == "chain") p.rotate_mode = RotateMode::Chain;
        else if (rotate_mode == "chainScale") p.rotate_mode = RotateMode::ChainScale;
        else if (rotate_mode != "tangent") return r.fail("unknown rotate mode \"" + rotate_mode + "\"");
        // A fixed position is a distance and takes the scale, a percentage does not. At scale 0.5
        // a fixed 100 becomes 50, while a percent position of 0.25 stays 0.25.
        // ReadConstraintTimelines applies the same rule to keys, and the two must stay in step.
        p.position = position * (p.position_mode == PositionMode::Fixed ? r.scale : 1);
        // Length and fixed spacing are distances; percent and proportional spacing are ratios and
        // stay as given.
        p.spacing = spacing *
                    (p.spacing_mode == SpacingMode::Length || p.spacing_mode == SpacingMode::Fixed ? r.scale : 1);
        // An unknown target slot was noted above but not acted on; this stops the constraint from
        // being stored with a target of -1.
        if (r.failed()) return;
        if (!r.path_index.emplace(p.name, int(r.d->path.size())).second)
            return r.fail("path constraint \"" + p.name + "\" is defined twice");
        r.d->path.push_back(std::move(p));
    }
}

// Fills a vertex attachment's bones and vertices from the JSON list; false
// (failing the reader) when the list does not have the shape it claims.
bool SetVertices(Reader& r, Attachment& a, std::vector<float>& raw, int vertex_count, bool weighted) {
    const std::string what = "attachment \"" + a.name + "\": ";
    // The plain form is x, y per vertex and must match the count exactly. The list is scaled in
    // place and moved into the attachment, so the caller's copy must not be used afterwards.
    if (!weighted) {
        if (raw.size() != size_t(vertex_count) * 2) {
            r.fail(what + "vertex list length does not match its vertex count");
            return false;
        }
        for (float& v : raw) v *= r.scale;
        a.vertices = std::move(raw);
        // Counts floats, not vertices: two for each vertex once it is posed, whichever form the
        // list has.
        a.world_vertices_length = vertex_count * 2;
        return true;
    }
    // The weighted form gives each vertex a bone count and then, for each bone, an index, x, y and
    // a weight. One vertex written as 2, 0, 10, 0, 0.5, 3, -4, 0, 0.5 puts 2, 0, 3 into bones and,
    // at scale 1, 10, 0, 0.5, -4, 0, 0.5 into vertices.
    size_t i = 0, n = raw.size(), bone_count = r.d->bones.size();
    // In a well-formed list every bone takes four numbers, so n / 4 bounds the indices, and one
    // count is added per vertex. The vertices get three floats for each bone.
    a.bones.reserve(n / 4 + size_t(vertex_count));
    a.vertices.reserve(n / 4 * 3);
    for (int v = 0; v < vertex_count; ++v) {
        if (i >= n) {
            r.fail(what + "weighted vertex list is shorter than its vertex count");
            return false;
        }
        // Converting to int and back exposes a fraction, as 2.5 becomes 2 and no longer matches.
        // The conversion itself fits, since the numbers were read through number() and stay within
        // its limit.
        float count_f = raw[i++];
        int count = int(count_f);
        // The range of the count is tested before it is widened to size_t, where a negative one
        // would turn into a huge value. The last test makes sure that all four numbers of every
        // bone are present, so the inner loop needs no bounds checks of its own.
        if (float(count) != count_f || count < 1 || count > kMaxBonesPerVertex || i + size_t(count) * 4 > n) {
            r.fail(what + "bad bone count of a weighted vertex");
            return false;
        }
        a.bones.push_back(count);
        double sum = 0;
        for (int k = 0; k < count; ++k) {
            float index_f = raw[i];
            int index = int(index_f);
            if (float(index) != index_f || index < 0 || size_t(index) >= bone_count) {
                r.fail(what + "bone index out of range");
                return false;
            }
            a.bones.push_back(index);
            // The position is relative to the bone and takes the scale; the weight is a share and
            // must not.
            a.vertices.push_back(raw[i + 1] * r.scale);
            a.vertices.push_back(raw[i + 2] * r.scale);
            a.vertices.push_back(raw[i + 3]);
            sum += raw[i + 3];
            i += 4;
        }
        // The tolerance allows for rounding in the file: three weights of 0.333 add up to 0.999
        // and pass, while 0.5 and 0.4 give 0.9 and fail.
        if (std::fabs(sum - 1) > 0.01) {
            r.fail(what + "the weights of a vertex do not add up to 1");
            return false;
        }
    }
    // Numbers left over mean that the count and the list disagree, even though every vertex read
    // so far looked valid.
    if (i != n) {
        r.fail(what + "weighted vertex list is longer than its vertex count");
        return false;
    }
    a.world_vertices_length = vertex_count * 2;
    return true;
}

// Without an atlas this returns null and does not fail, so a skeleton can be read with no images.
// With an atlas a missing region is an error. Callers may thus take null without a failure to mean
// that there is no atlas. The path must be set before the call.
const AtlasRegion* FindRegion(Reader& r, const Attachment& a) {
    if (!r.atlas) return nullptr;
    const AtlasRegion* region = Atlas_FindRegion(*r.atlas, a.path);
    if (!region) r.fail("region \"" + a.path + "\" of attachment \"" + a.name + "\" not found in the atlas");
    return region;
}

// Reads one attachment in two steps: all fields go into a TempAttachment, then the type decides
// how they are checked and converted. The result is entered in the skin under slot and key, and
// ownership passes to the skeleton data. Early returns leave the reader failed and the half-built
// attachment is freed.
void ReadAttachment(Reader& r, Skin& skin, int slot, const std::string& key_name) {
    // The vertex list is read unscaled because it may be weighted, with counts, indices and
    // weights among the coordinates; SetVertices scales the right ones. Path lengths are plain
    // distances and are scaled as they are read.
    TempAttachment t;
    Json_EnterObject(r.c);
    while (Json_NextKey(r.c, &r.key)) {
        const std::string& k = r.key;
        if (k == "type") t.type = r.string();
        else if (k == "name") {
            t.name = r.string();
            t.has_name = true;
        } else if (k == "path") {
            t.path = r.string();
            t.has_path = true;
        } else if (k == "x") t.x = r.number(0);
        else if (k == "y") t.y = r.number(0);
        else if (k == "rotation") t.rotation = r.number(0);
        else if (k == "scaleX") t.scale_x = r.number(1);
        else if (k == "scaleY") t.scale_y = r.number(1);
        else if (k == "width") t.width = r.number(0);
        else if (k == "height") t.height = r.number(0);
        else if (k == "color") t.color = r.color();
        else if (k == "vertices") r.floats(t.vertices, 1);
        else if (k == "uvs") r.floats(t.uvs, 1);
        else if (k == "triangles") r.floats(t.triangles, 1);
        else if (k == "hull") t.hull = r.integer(0, 0, 1 << 24);
        else if (k == "vertexCount") t.vertex_count = r.integer(0, 0, 1 << 24);
        else if (k == "lengths") r.floats(t.lengths, r.scale);
        else if (k == "closed") t.closed = Json_ReadBool(r.c, false);
        else if (k == "constantSpeed") t.constant_speed = Json_ReadBool(r.c, true);
        else if (k == "end") t.end = r.string();
        else if (k == "parent") t.parent = r.string();
        else if (k == "skin") {
            t.skin = r.string();
            t.has_skin = true;
        } else if (k == "deform" || k == "ffd") t.inherit_deform = Json_ReadBool(r.c, true);
        else Json_Skip(r.c);
    }
    if (r.failed()) return;
    // On the heap so that its address stays the same when ownership moves to the data at the end;
    // the skin, the list of linked meshes and deform_source all keep that address.
    auto owned = std::make_unique<Attachment>();
    Attachment& a = *owned;
    // Slots and timelines know it by its key; its own name (when given)
    // stands in for a missing path when the region is looked up.
    a.name = key_name;
    // With key "arm" and name "img/arm" but no path, the region looked up is "img/arm"; with
    // neither name nor path it is "arm".
    a.path = t.has_path ? t.path : t.has_name ? t.name : key_name;
    a.color = t.color;
    const std::string& type = t.type;
    if (type == "region") {
        a.type = AttachmentType::Region;
        a.x = t.x * r.scale;
        a.y = t.y * r.scale;
        a.rotation = t.rotation;
        a.scale_x = t.scale_x;
        a.scale_y = t.scale_y;
        a.region = FindRegion(r, a);
        if (r.failed()) return;
        // Without a size the region's own (before trimming) is the size.
        float region_w = a.region ? float(a.region->original_width) : 0;
        float region_h = a.region ? float(a.region->original_height) : 0;
        // A size of 0 counts as given. With no width, a region originally 64 wide and a scale of
        // 0.5, the width becomes 32; without an atlas as well it becomes 0.
        a.width = (t.width >= 0 ? t.width : region_w) * r.scale;
        a.height = (t.height >= 0 ? t.height : region_h) * r.scale;
        if (a.region) SetPage(a, r.atlas->pages[size_t(a.region->page)]);
        RegionAttachment_UpdateOffset(a);
    } else if (type == "mesh" || type == "skinnedmesh" || type == "weightedmesh") {
        a.type = AttachmentType::Mesh;
        // The vertex count is taken from the UVs, two per vertex, because the length of the vertex
        // list depends on how many bones each vertex has.
        if (t.uvs.size() % 2 != 0) return r.fail("attachment \"" + a.name + "\": odd UV list length");
        int vertex_count = int(t.uvs.size() / 2);
        // An unweighted mesh has as many vertex numbers as UV numbers, while a weighted one needs
        // at least five per vertex. With four vertices that is 8 against 20 or more, so a longer
        // list marks a plain "mesh" as weighted. The other two type names always mean weighted.
        bool weighted = type != "mesh" || t.vertices.size() > t.uvs.size();
        if (!SetVertices(r, a, t.vertices, vertex_count, weighted)) return;
        a.region_uvs = std::move(t.uvs);
        if (t.triangles.size() % 3 != 0) return r.fail("attachment \"" + a.name + "\": triangle list not in threes");
        a.triangles.reserve(t.triangles.size());
        for (float v : t.triangles) {
            // Refuses fractions, negative values and anything at or past the vertex count, so the
            // indices kept all point at a vertex of this mesh.
            if (v != std::floor(v) || v < 0 || v >= vertex_count)
                return r.fail("attachment \"" + a.name + "\": triangle index out of range");
            a.triangles.push_back(uint16_t(v));
        }
        if (vertex_count > 65535) return r.fail("attachment \"" + a.name + "\": too many vertices");
        // The file counts hull vertices, the field counts floats. A hull of 10 in a mesh of 4
        // vertices is cut to 4 and stored as 8.
        a.hull_length = std::min(t.hull, vertex_count) * 2;
        // Turns the -1 that stands for a missing size into 0, as a mesh does not fall back on the
        // region's size.
        a.width = std::max(0.0f, t.width) * r.scale;
        a.height = std::max(0.0f, t.height) * r.scale;
        a.region = FindRegion(r, a);
        if (a.region) SetPage(a, r.atlas->pages[size_t(a.region->page)]);
    } else if (type == "linkedmesh") {
        // Only the size, the image and the name of the parent are kept; any vertex lists given for
        // a linked mesh are ignored, since the geometry comes from the parent.
        a.type = AttachmentType::Mesh;
        a.width = std::max(0.0f, t.width) * r.scale;
        a.height = std::max(0.0f, t.height) * r.scale;
        a.region = FindRegion(r, a);
        if (a.region) SetPage(a, r.atlas->pages[size_t(a.region->page)]);
        if (r.failed()) return;
        // Resolved later by skin, slot and parent key. A blank skin name stands for the default
        // skin.
        r.linked.push_back(LinkedMesh{&a, slot, t.parent, t.has_skin ? t.skin : std::string()});
        // Pointing at itself marks a mesh that has deform keys of its own. ResolveLinkedMeshes
        // tests for exactly this and otherwise puts the parent here.
        if (!t.inherit_deform) a.deform_source = &a;
    } else if (type == "boundingbox" || type == "clipping" || type == "path") {
        a.type = type == "boundingbox" ? AttachmentType::BoundingBox
                 : type == "clipping"  ? AttachmentType::Clipping
                                       : AttachmentType::Path;
        // Without a vertexCount key the list is taken as plain x, y pairs, so a weighted list
        // needs the key to be read properly.
        int vertex_count = t.vertex_count >= 0 ? t.vertex_count : int(t.vertices.size() / 2);
        // With a vertexCount of 3, six numbers are the plain form, while fifteen are weighted with
        // one bone per vertex.
        bool weighted = t.vertices.size() > size_t(vertex_count) * 2;
        if (!SetVertices(r, a, t.vertices, vertex_count, weighted)) return;
        if (a.type == AttachmentType::Path) {
            a.closed = t.closed;
            a.constant_speed = t.constant_speed;
            a.lengths = std::move(t.lengths);
            // A path carries one length for every three vertices, so 12 vertices need exactly 4
            // lengths.
            if (a.lengths.size() != size_t(vertex_count / 3))
                return r.fail("path \"" + a.name + "\": the lengths do not match its vertices");
        }
        if (a.type == AttachmentType::Clipping) {
            // Clipping cuts its polygon into triangles every frame, in time
            // that grows with the cube of its corners.
            if (vertex_count > kMaxClippingVertices)
                return r.fail("clipping \"" + a.name + "\" has more than " + std::to_string(kMaxClippingVertices) +
                              " corners");
            // The slot table is complete by now, so the name can be resolved at once. Without an
            // "end" key the field keeps its default.
            if (!t.end.empty()) a.end_slot = r.lookup(r.slot_index, t.end, "clipping end slot");
        }
    } else if (type == "point") {
        a.type = AttachmentType::Point;
        a.x = t.x * r.scale;
        a.y = t.y * r.scale;
        a.rotation = t.rotation;
    } else {
        return r.fail("unknown attachment type \"" + type + "\"");
    }
    if (r.failed()) return;
    // The same key may appear under other slots or in other skins, but once only for this pair.
    // The skin stores a plain pointer, which stays valid when ownership moves on the last line.
    if (!skin.attachments.emplace(std::make_pair(slot, key_name), &a).second)
        return r.fail("attachment \"" + key_name + "\" is defined twice for one slot");
    r.d->attachments.push_back(std::move(owned));
}

// { slotName: { attachmentKey: {...} } }
void ReadSkinAttachments(Reader& r, Skin& skin) {
    Json_EnterObject(r.c);
    // Local strings are needed because ReadAttachment reads its fields through r.key, which would
    // overwrite the names still in use here.
    std::string slot_name, attachment_name;
    while (Json_NextKey(r.c, &slot_name)) {
        int slot = r.lookup(r.slot_index, slot_name, "skin slot");
        if (slot < 0) return;
        Json_EnterObject(r.c);
        while (Json_NextKey(r.c, &attachment_name)) {
            ReadAttachment(r, skin, slot, attachment_name);
            if (r.failed()) return;
        }
    }
}

// Appends a skin and returns a reference that survives later additions, since the vector holds
// pointers to skins and not the skins themselves.
Skin& NewSkin(Reader& r, const std::string& name) {
    r.d->skins.push_back(std::make_unique<Skin>());
    Skin& skin = *r.d->skins.back();
    skin.name = name;
    return skin;
}

void ReadSkins(Reader& r) {
    // The kind of the value tells the two layouts apart: an object has the skin names as keys, an
    // array has them inside each entry.
    if (Json_Peek(r.c) == JsonKind::Object) {  // 2.1 to 3.7: { name: attachments }
        Json_EnterObject(r.c);
        std::string name;
        while (Json_NextKey(r.c, &name)) {
            Skin& skin = NewSkin(r, name);
            if (!r.skin_index.emplace(name, &skin).second) return r.fail("skin \"" + name + "\" is defined twice");
            ReadSkinAttachments(r, skin);
        }
        return;
    }
    Json_EnterArray(r.c);  // 3.8: [ { name, bones, ik, transform, path, attachments } ]
    while (Json_NextElement(r.c)) {
        // Starts without a name, as "name" may come after the attachments. The skin is entered in
        // skin_index only when its object has ended and the name is known.
        Skin& skin = NewSkin(r, "");
        Json_EnterObject(r.c);
        std::string key;
        while (Json_NextKey(r.c, &key)) {
            if (key == "name") skin.name = r.string();
            else if (key == "attachments") ReadSkinAttachments(r, skin);
            else if (key == "bones") r.bone_list(skin.bones);
            else if (key == "ik" || key == "transform" || key == "path") {
                ConstraintKind kind = key == "ik" ? ConstraintKind::Ik
                                      : key == "transform" ? ConstraintKind::Transform
                                                           : ConstraintKind::Path;
                // Each kind of constraint has its own table, so an IK and a path constraint may
                // share a name. The kind is stored beside the index because the index alone does
                // not say which list it belongs to.
                auto& index = key == "ik" ? r.ik_index : key == "transform" ? r.transform_index : r.path_index;
                Json_EnterArray(r.c);
                while (Json_NextElement(r.c)) {
                    int found = r.lookup(index, r.string(), "skin constraint");
                    if (found >= 0) skin.constraints.emplace_back(kind, found);
                }
            } else Json_Skip(r.c);
            if (r.failed()) return;
        }
        if (!r.skin_index.emplace(skin.name, &skin).second)
            return r.fail("skin \"" + skin.name + "\" is defined twice");
    }
}

// Connects each linked mesh with its parent once every skin has been read, then gives each
// remaining attachment a deform source. It must run before animations, because DeformLength
// measures a linked mesh through its geometry.
void ResolveLinkedMeshes(Reader& r) {
    for (LinkedMesh& link : r.linked) {
        auto found = r.skin_index.find(link.skin.empty() ? std::string("default") : link.skin);
        const Skin* skin = found == r.skin_index.end() ? nullptr : found->second;
        if (!skin) return r.fail("linked mesh \"" + link.mesh->name + "\": skin \"" + link.skin + "\" not found");
        // The parent is looked up under the slot of the linked mesh itself, so a parent in another
        // slot is not found. Only a mesh will do.
        const Attachment* parent = Skin_GetAttachment(*skin, link.slot, link.parent);
        if (!parent || parent->type != AttachmentType::Mesh)
            return r.fail("linked mesh \"" + link.mesh->name + "\": parent mesh \"" + link.parent + "\" not found");
        if (parent->parent_mesh) parent = parent->parent_mesh;
        if (parent == link.mesh) return r.fail("linked mesh \"" + link.mesh->name + "\" is its own parent");
        link.mesh->parent_mesh = parent;
        // The vertex, UV and triangle lists are not copied; just these two lengths are, and the
        // lists are reached through parent_mesh.
        link.mesh->world_vertices_length = parent->world_vertices_length;
        link.mesh->hull_length = parent->hull_length;
        // Deform keys for the parent then apply to this mesh too, unless ReadAttachment marked it
        // as having its own.
        if (link.mesh->deform_source != link.mesh) link.mesh->deform_source = parent;
    }
    // Meshes not linked (and linked ones whose keys are their own) use their own deform keys.
    for (auto& a : r.d->attachments)
        if (!a->deform_source) a->deform_source = a.get();
}

// Reads the named events and their default values. ReadEventKeys copies the number defaults into
// keys that do not set their own, so this section has to be read before the animations.
void ReadEvents(Reader& r) {
    Json_EnterObject(r.c);
    std::string name;
    while (Json_NextKey(r.c, &name)) {
        EventData e;
        e.name = name;
        Json_EnterObject(r.c);
        while (Json_NextKey(r.c, &r.key)) {
            if (r.key == "int") e.int_value = r.integer(0, -2147483647, 2147483647);
            else if (r.key == "float") e.float_value = r.number(0);
            else if (r.key == "string") e.string_value = r.string();
            else if (r.key == "audio") e.audio_path = r.string();
            else if (r.key == "volume") e.volume = r.number(1);
            else if (r.key == "balance") e.balance = r.number(0);
            else Json_Skip(r.c);
        }
        if (r.failed()) return;
        if (!r.event_index.emplace(name, int(r.d->events.size())).second)
            return r.fail("event \"" + name + "\" is defined twice");
        r.d->events.push_back(std::move(e));
    }
}

// --- Animations -------------------------------------------------------------

// Reads a key's curve: linear, stepped, or a Bézier added to the timeline.
int32_t ReadCurve(Reader& r, Timeline& t, float* split, bool* has_split) {
    // The result is a curve constant or the position of a Bézier in the timeline's list. The kind
    // of the value picks the form: a word, an array of four numbers, or a single number whose
    // partners are separate keys. Other kinds are skipped and count as linear.
    JsonKind kind = Json_Peek(r.c);
    if (kind == JsonKind::String) {
        std::string& s = r.string();
        if (s == "stepped") return kCurveStepped;
        if (s != "linear") r.fail("unknown curve \"" + s + "\"");
    } else if (kind == JsonKind::Array) {
        float v[4] = {0, 0, 1, 1};
        int n = 0;
        Json_EnterArray(r.c);
        while (Json_NextElement(r.c)) {
            float x = r.number(0);
            // Numbers past the fourth are counted but not stored, so a list that is too long stays
            // within v and is then refused by its count.
            if (n < 4) v[n] = x;
            ++n;
        }
        if (n != 4) {
            r.fail("a Bézier curve needs four numbers");
            return kCurveLinear;
        }
        // Every Bézier takes four floats, so the third one brings the list to 12 and gets the
        // index 12 / 4 - 1 = 2.
        t.beziers.insert(t.beziers.end(), v, v + 4);
        return int32_t(t.beziers.size() / 4 - 1);
    } else if (kind == JsonKind::Number) {  // cx1 here; cy1, cx2, cy2 in c2, c3, c4
        // Nothing is added to the timeline yet, because the other three numbers may still follow.
        // ReadKeys appends the curve when the key has ended.
        split[0] = r.number(0);
        *has_split = true;
    } else {
        Json_Skip(r.c);
    }
    return kCurveLinear;
}

// Of three keys at one time only the first and last can ever show: the
// middle one (the last but one key) is dropped, so a file of keys that do
// not move in time costs nothing.
void DropMiddleKey(Timeline& t) {
    // Moves the last key over the one before it and shortens the list. With stride 2 the frames 1,
    // a, 1, b, 1, c become 1, a, 1, c. The caller must have at least two keys in the timeline;
    // ReadKeys calls this with three or more.
    size_t n = size_t(t.frame_count());
    size_t stride = size_t(t.stride);
    std::copy(t.frames.begin() + long((n - 1) * stride), t.frames.end(), t.frames.begin() + long((n - 2) * stride));
    t.frames.resize((n - 1) * stride);
    // These lists run parallel to the keys: one either has an entry per key or is empty in this
    // kind of timeline, and an empty one is left alone.
    auto drop = [](auto& v) {
        if (v.size() < 2) return;
        v[v.size() - 2] = v.back();
        v.pop_back();
    };
    // Curves are stored only from the first key that needs one, so they are treated as parallel
    // only when their count equals the number of keys.
    if (t.curves.size() == n) drop(t.curves);
    drop(t.names);
    // The starts are absolute positions in deform_values or order_pairs. The values of the dropped
    // key stay in place there, so the starts of the keys that remain are still right.
    drop(t.deform_start);
    drop(t.deform_offset);
    drop(t.deform_count);
    drop(t.order_start);
    drop(t.order_count);
}

// The keys of one timeline: `value` reads the other fields of a key.
template <typename ValueReader>
void ReadKeys(Reader& r, Timeline& t, Animation& animation, ValueReader value) {
    // Storage grows with what is kept, not with the keys the text lists.
    t.frames.reserve(std::min<size_t>(Json_CountElements(r.c), 4096) * size_t(t.stride));
    // Dropping keys also touches only lists shared by the other timelines; the events and the list
    // that ReadEventKeys keeps beside them would fall out of step.
    const bool collapse = t.type != TimelineType::Event;  // events at one time all fire
    float last_time = -1;
    Json_EnterArray(r.c);
    while (Json_NextElement(r.c)) {
        // The offset and number of the new key are taken from the current size, not from a running
        // counter, so they remain right after DropMiddleKey has shortened the list.
        size_t base = t.frames.size();
        size_t index = base / size_t(t.stride);
        // New fields start at zero, and the value reader only sets the defaults that differ.
        // Growing may move the storage, so no pointer into frames may be kept from one key to the
        // next.
        t.frames.resize(base + size_t(t.stride), 0.0f);
        float split[4] = {0, 0, 1, 1};
        bool has_split = false;
        int32_t curve = kCurveLinear;
        // The value reader has two uses. Called here with true and no key, it sets defaults and
        // adds one entry to each parallel list. Called below with a key, it returns true if it
        // took the value; it must return false without reading anything if not, because the value
        // is then skipped.
        value(base, true, nullptr);  // defaults
        Json_EnterObject(r.c);
        while (Json_NextKey(r.c, &r.key)) {
            if (r.key == "time") t.frames[base] = r.number(0);
            else if (r.key == "curve") curve = ReadCurve(r, t, split, &has_split);
            else if (r.key == "c2") split[1] = r.number(0);
            else if (r.key == "c3") split[2] = r.number(1);
            else if (r.key == "c4") split[3] = r.number(1);
            else if (!value(base, false, &r.key)) Json_Skip(r.c);
            if (r.failed()) return;
        }
        // The separate numbers are complete only now. Those that were missing keep their starting
        // values, 0 for the second and 1 for the third and fourth.
        if (has_split) {
            t.beziers.insert(t.beziers.end(), split, split + 4);
            curve = int32_t(t.beziers.size() / 4 - 1);
        }
        // Curves are kept only once a key has one that is not linear.
        if (curve != kCurveLinear || !t.curves.empty()) {
            // Fills in the keys before the first curved one. If key 3 is the first with a curve,
            // the list grows to three linear entries and then gets this one; later keys find it
            // already at the right length.
            t.curves.resize(index, kCurveLinear);
            t.curves.push_back(curve);
        }
        // Read after the object has ended, since "time" need not come first. A key without it is
        // at 0.
        float time = t.frames[base];
        // Equal times are allowed, so 0, 0.5, 0.5 passes, while 0.5 followed by 0.2 fails.
        // Searches by time depend on this order.
        if (time < 0 || time < last_time) return r.fail("keys out of time order");
        last_time = time;
        animation.duration = std::max(animation.duration, time);
        // Looks at this key and the two before it. Because it runs after each key, no more than
        // two keys at one time ever remain in the list.
        if (collapse && index >= 2 && t.frames[base - size_t(t.stride)] == time &&
            t.frames[base - 2 * size_t(t.stride)] == time)
            DropMiddleKey(t);
    }
    // The last key's curve is never used.
    if (t.curves.size() == size_t(t.frame_count()) && !t.curves.empty()) t.curves.pop_back();
    // The lists grew by doubling or by a guessed reserve, and the spare room would otherwise stay
    // for the life of the skeleton.
    t.frames.shrink_to_fit();
    t.curves.shrink_to_fit();
    t.beziers.shrink_to_fit();
    t.names.shrink_to_fit();
    t.deform_start.shrink_to_fit();
    t.deform_offset.shrink_to_fit();
    t.deform_count.shrink_to_fit();
    t.order_start.shrink_to_fit();
    t.order_count.shrink_to_fit();
}

// Reads { bone: { type: [keys] } } and adds one timeline for each bone and type. An unknown bone
// gives a target of -1, but the reader has failed by then and the timeline is not stored.
void ReadBoneTimelines(Reader& r, Animation& animation) {
    Json_EnterObject(r.c);
    std::string bone_name, type;
    while (Json_NextKey(r.c, &bone_name)) {
        int bone = r.lookup(r.bone_index, bone_name, "animated bone");
        Json_EnterObject(r.c);
        while (Json_NextKey(r.c, &type)) {
            Timeline t;
            t.target = bone;
            if (type == "rotate") {
                t.type = TimelineType::Rotate;
                t.stride = 2;
                ReadKeys(r, t, animation, [&](size_t base, bool init, const std::string* k) {
                    // The zero that ReadKeys filled in is already the right default for an angle.
                    if (init) return true;
                    if (*k != "angle" && *k != "value") return false;
                    t.frames[base + 1] = r.number(0);
                    return true;
                });
            } else if (type == "translate" || type == "scale" || type == "shear") {
                t.type = type == "translate" ? TimelineType::Translate
                         : type == "scale"   ? TimelineType::Scale
                                             : TimelineType::Shear;
                t.stride = 3;
                // A missing axis must leave the bone as it is, which is 1 for a scale and 0 for
                // the others. Only translation is a distance: at scale 0.5 a key with just x 10 is
                // stored as 5, 0.
                float fallback = type == "scale" ? 1 : 0;
                float multiply = type == "translate" ? r.scale : 1;
                ReadKeys(r, t, animation, [&](size_t base, bool init, const std::string* k) {
                    if (init) {
                        t.frames[base + 1] = t.frames[base + 2] = fallback;
                        return true;
                    }
                    if (*k == "x") t.frames[base + 1] = r.number(fallback) * multiply;
                    else if (*k == "y") t.frames[base + 2] = r.number(fallback) * multiply;
                    else return false;
                    return true;
                });
            } else {
                Json_Skip(r.c);  // 2.1 flips and later forms are not read
                continue;
            }
            if (r.failed()) return;
            animation.timelines.push_back(std::move(t));
        }
    }
}

// Gives each distinct text one index within the animation. emplace offers the next free index and
// keeps the old one if the text is known, so "a", "b", "a" give 0, 1, 0. The table must be cleared
// whenever a new animation starts, as its indices refer to that animation's own list.
int32_t InternString(Reader& r, Animation& animation, const std::string& s) {
    auto found = r.strings.emplace(s, int32_t(animation.strings.size()));
    if (found.second) animation.strings.push_back(s);
    return found.first->second;
}

void ReadSlotTimelines(Reader& r, Animation& animation) {
    Json_EnterObject(r.c);
    std::string slot_name, type;
    while (Json_NextKey(r.c, &slot_name)) {
        int slot = r.lookup(r.slot_index, slot_name, "animated slot");
        Json_EnterObject(r.c);
        while (Json_NextKey(r.c, &type)) {
            Timeline t;
            t.target = slot;
            if (type == "attachment") {
                t.type = TimelineType::Attachment;
                t.stride = 1;
                ReadKeys(r, t, animation, [&](size_t, bool init, const std::string* k) {
                    if (init) {
                        // An index of -1 means no attachment. It stays when the name is null or
                        // missing, which is how a key hides the slot's image.
                        t.names.push_back(-1);
                        return true;
                    }
                    if (*k != "name") return false;
                    if (Json_Peek(r.c) == JsonKind::Null) Json_Skip(r.c);
                    else t.names.back() = InternString(r, animation, r.string());
                    return true;
                });
            } else if (type == "color") {
                t.type = TimelineType::Color;
                // Time, then red, green, blue and alpha. A key without a colour is opaque white.
                t.stride = 5;
                ReadKeys(r, t, animation, [&](size_t base, bool init, const std::string* k) {
                    if (init) {
                        std::fill(t.frames.begin() + long(base) + 1, t.frames.begin() + long(base) + 5, 1.0f);
                        return true;
                    }
                    if (*k != "color") return false;
                    Color c = r.color();
                    float v[4] = {c.r, c.g, c.b, c.a};
                    std::copy(v, v + 4, t.frames.begin() + long(base) + 1);
                    return true;
                });
            } else if (type == "twoColor") {
                t.type = TimelineType::TwoColor;
                // Time, four floats for the light colour and three for the dark one, whose alpha
                // is dropped as it has no place here.
                t.stride = 8;
                ReadKeys(r, t, animation, [&](size_t base, bool init, const std::string* k) {
                    if (init) {
                        std::fill(t.frames.begin() + long(base) + 1, t.frames.begin() + long(base) + 8, 1.0f);
                        return true;
                    }
                    if (*k == "light") {
                        Color c = r.color();
                        float v[4] = {c.r, c.g, c.b, c.a};
                        std::copy(v, v + 4, t.frames.begin() + long(base) + 1);
                    } else if (*k == "dark") {
                        Color c = r.color();
                        float v[3] = {c.r, c.g, c.b};
                        std::copy(v, v + 3, t.frames.begin() + long(base) + 5);
                    } else return false;
                    return true;
                });
            } else {
                Json_Skip(r.c);
                continue;
            }
            if (r.failed()) return;
            animation.timelines.push_back(std::move(t));
        }
    }
}

// Reads the keys of one kind of constraint. IK and transform constraints have their keys directly
// under the name and give one timeline each, while a path constraint has a further level of
// position, spacing and mix, and gives one timeline per entry.
void ReadConstraintTimelines(Reader& r, Animation& animation, ConstraintKind kind) {
    Json_EnterObject(r.c);
    std::string name, type;
    while (Json_NextKey(r.c, &name)) {
        Timeline t;
        if (kind == ConstraintKind::Ik) {
            t.target = r.lookup(r.ik_index, name, "animated IK constraint");
            t.type = TimelineType::Ik;
            t.stride = 6;  // time, mix, softness, bend, compress, stretch
            ReadKeys(r, t, animation, [&](size_t base, bool init, const std::string* k) {
                // Taken anew on every call, because the frames may have moved when this key was
                // added.
                float* f = &t.frames[base];
                if (init) {
                    // Mix and bend direction start at 1; softness, compress and stretch stay at
                    // the zero they were filled with.
                    f[1] = 1;
                    f[3] = 1;
                    return true;
                }
                if (*k == "mix") f[1] = r.number(1);
                else if (*k == "softness") f[2] = r.number(0) * r.scale;
                else if (*k == "bendPositive") f[3] = Json_ReadBool(r.c, true) ? 1.0f : -1.0f;
                else if (*k == "compress") f[4] = Json_ReadBool(r.c, false) ? 1.0f : 0.0f;
                else if (*k == "stretch") f[5] = Json_ReadBool(r.c, false) ? 1.0f : 0.0f;
                else return false;
                return true;
            });
            if (r.failed()) return;
            animation.timelines.push_back(std::move(t));
        } else if (kind == ConstraintKind::Transform) {
            t.target = r.lookup(r.transform_index, name, "animated transform constraint");
            t.type = TimelineType::Transform;
            t.stride = 7;  // time, rotate, x, y, scale x, scale y, shear y
            ReadKeys(r, t, animation, [&](size_t base, bool init, const std::string* k) {
                float* f = &t.frames[base];
                if (init) {
                    // Every mix defaults to full strength. One key in the file may set two fields,
                    // as translateMix does for x and y.
                    std::fill(f + 1, f + 7, 1.0f);
                    return true;
                }
                if (*k == "rotateMix") f[1] = r.number(1);
                else if (*k == "translateMix") f[2] = f[3] = r.number(1);
                else if (*k == "scaleMix") f[4] = f[5] = r.number(1);
                else if (*k == "shearMix") f[6] = r.number(1);
                else return false;
                return true;
            });
            if (r.failed()) return;
            animation.timelines.push_back(std::move(t));
        } else {
            int target = r.lookup(r.path_index, name, "animated path constraint");
            // Tested before the index is used on the next line, where -1 would read outside the
            // vector.
            if (r.failed()) return;
            const PathConstraintData& data = r.d->path[size_t(target)];
            Json_EnterObject(r.c);
            while (Json_NextKey(r.c, &type)) {
                Timeline p;
                p.target = target;
                if (type == "position" || type == "spacing") {
                    p.type = type == "position" ? TimelineType::PathPosition : TimelineType::PathSpacing;
                    p.stride = 2;
                    float multiply = 1;
                    // Keys must be in the same unit as the constraint's own values, so the choice
                    // follows the modes ReadPath stored. At scale 0.5 a fixed position of 40
                    // becomes 20, and a percent position is left alone.
                    if (type == "position" && data.position_mode == PositionMode::Fixed) multiply = r.scale;
                    if (type == "spacing" &&
                        (data.spacing_mode == SpacingMode::Length || data.spacing_mode == SpacingMode::Fixed))
                        multiply = r.scale;
                    // Inside a key the value has the same name as its timeline: a "spacing"
                    // timeline holds keys with a "spacing" field.
                    const std::string field = type;
                    ReadKeys(r, p, animation, [&](size_t base, bool init, const std::string* k) {
                        if (init) return true;
                        if (*k != field) return false;
                        p.frames[base + 1] = r.number(0) * multiply;
                        return true;
                    });
                } else if (type == "mix") {
                    p.type = TimelineType::PathMix;
                    p.stride = 4;  // time, rotate, x, y
                    ReadKeys(r, p, animation, [&](size_t base, bool init, const std::string* k) {
                        float* f = &p.frames[base];
                        if (init) {
                            f[1] = f[2] = f[3] = 1;
                            return true;
                        }
                        if (*k == "rotateMix") f[1] = r.number(1);
                        else if (*k == "translateMix") f[2] = f[3] = r.number(1);
                        else return false;
                        return true;
                    });
                } else {
                    Json_Skip(r.c);
                    continue;
                }
                if (r.failed()) return;
                animation.timelines.push_back(std::move(p));
            }
        }
        if (r.failed()) return;
    }
}

// The number of floats a full deform key has: x and y per vertex, or x and y per bone of each
// vertex when weighted. Weighted vertices are stored as x, y, weight, so two thirds remain: four
// vertices with two bones each store 24 floats and deform with 16.
int DeformLength(const Attachment& a) {
    const Attachment& g = a.geometry();
    return g.bones.empty() ? int(g.vertices.size()) : int(g.vertices.size() / 3 * 2);
}

// deform (ffd): { skin: { slot: { attachment: [keys] } } }
void ReadDeform(Reader& r, Animation& animation) {
    Json_EnterObject(r.c);
    std::string skin_name, slot_name, attachment_name;
    while (Json_NextKey(r.c, &skin_name)) {
        auto found = r.skin_index.find(skin_name);
        if (found == r.skin_index.end()) return r.fail("deformed skin \"" + skin_name + "\" not found");
        const Skin* skin = found->second;
        Json_EnterObject(r.c);
        while (Json_NextKey(r.c, &slot_name)) {
            int slot = r.lookup(r.slot_index, slot_name, "deformed slot");
            if (slot < 0) return;
            Json_EnterObject(r.c);
            while (Json_NextKey(r.c, &attachment_name)) {
                const Attachment* a = Skin_GetAttachment(*skin, slot, attachment_name);
                // Regions and points have no vertex list to deform.
                if (!a || a->type == AttachmentType::Region || a->type == AttachmentType::Point)
                    return r.fail("deformed attachment \"" + attachment_name + "\" not found");
                Timeline t;
                t.type = TimelineType::Deform;
                t.target = slot;
                t.attachment = a;
                // Only the time is kept in the frames. The offsets of all keys lie end to end in
                // deform_values, and the parallel lists say where each key's run begins, how long
                // it is and at which float of the shape it applies.
                t.stride = 1;
                const int length = DeformLength(*a);
                std::vector<float> values;
                ReadKeys(r, t, animation, [&](size_t, bool init, const std::string* k) {
                    if (init) {
                        t.deform_start.push_back(int32_t(t.deform_values.size()));
                        t.deform_offset.push_back(0);
                        // A count of -1 marks a key without a vertex list, as distinct from a list
                        // with nothing in it.
                        t.deform_count.push_back(-1);
                        return true;
                    }
                    if (*k == "offset") {
                        t.deform_offset.back() = r.integer(0, 0, length);
                    } else if (*k == "vertices") {
                        r.floats(values, r.scale);
                        t.deform_count.back() = int32_t(values.size());
                        t.deform_values.insert(t.deform_values.end(), values.begin(), values.end());
                    } else return false;
                    return true;
                });
                if (r.failed()) return;
                // The offset and the list may come in either order, so their sum can only be
                // judged after the keys are read. For a length of 8, an offset of 4 with 6 values
                // reaches 10 and is refused. Counts of -1 have nothing to check.
                for (size_t f = 0; f < t.deform_count.size(); ++f) {
                    if (t.deform_count[f] >= 0 && int64_t(t.deform_offset[f]) + t.deform_count[f] > length)
                        return r.fail("deform keys of \"" + attachment_name + "\" run past its vertices");
                }
                t.deform_values.shrink_to_fit();
                animation.timelines.push_back(std::move(t));
            }
        }
    }
}

// Reads the draw order keys, each a list of slots with the distance they move from their setup
// place. Every key is checked in full here, so that the stored moves name each slot once and send
// no two of them to one place.
void ReadDrawOrder(Reader& r, Animation& animation) {
    Timeline t;
    t.type = TimelineType::DrawOrder;
    t.stride = 1;
    const int slot_count = int(r.d->slots.size());
    std::vector<std::pair<int, int>> pairs;
    std::vector<int> targets;
    ReadKeys(r, t, animation, [&](size_t, bool init, const std::string* k) {
        if (init) {
            t.order_start.push_back(int32_t(t.order_pairs.size()));
            // Stays -1 when the key has no offsets or a null, which sets it apart from a key with
            // an empty list.
            t.order_count.push_back(-1);
            return true;
        }
        if (*k != "offsets") return false;
        if (Json_Peek(r.c) == JsonKind::Null) {
            Json_Skip(r.c);
            return true;
        }
        pairs.clear();
        Json_EnterArray(r.c);
        while (Json_NextElement(r.c)) {
            std::string slot;
            int offset = 0;
            Json_EnterObject(r.c);
            // This overwrites the string that k points to, so k must not be looked at again after
            // this loop begins.
            while (Json_NextKey(r.c, &r.key)) {
                if (r.key == "slot") slot = r.string();
                else if (r.key == "offset") offset = r.integer(0, -slot_count, slot_count);
                else Json_Skip(r.c);
            }
            int s = r.lookup(r.slot_index, slot, "draw order slot");
            // Returns true even on failure: the value has been partly read, and false would make
            // ReadKeys skip it as an unknown field. ReadKeys sees the failure straight after the
            // call.
            if (r.failed()) return true;
            pairs.emplace_back(s, offset);
        }
        // Sorting by slot index brings repeated slots side by side for the check below, and the
        // pairs are stored in that order.
        std::sort(pairs.begin(), pairs.end());
        targets.clear();
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (i > 0 && pairs[i].first == pairs[i - 1].first) {
                r.fail("a draw order key moves one slot twice");
                return true;
            }
            // With four slots, slot 1 moved by 2 lands on place 3, while slot 3 moved by 1 would
            // land on 4 and is refused.
            int to = pairs[i].first + pairs[i].second;
            if (to < 0 || to >= slot_count) {
                r.fail("a draw order offset moves a slot outside the order");
                return true;
            }
            targets.push_back(to);
        }
        // Sorted so that equal places become neighbours. Slot 0 moved by 2 and slot 1 moved by 1
        // both want place 2, which fails.
        std::sort(targets.begin(), targets.end());
        if (std::adjacent_find(targets.begin(), targets.end()) != targets.end()) {
            r.fail("a draw order key puts two slots in one place");
            return true;
        }
        // This counts pairs, whereas order_start counts single integers in order_pairs; each pair
        // takes two.
        t.order_count.back() = int32_t(pairs.size());
        for (auto& p : pairs) {
            t.order_pairs.push_back(p.first);
            t.order_pairs.push_back(p.second);
        }
        return true;
    });
    if (r.failed()) return;
    t.order_pairs.shrink_to_fit();
    animation.timelines.push_back(std::move(t));
}

// Reads the event keys into one timeline. The frames hold the times and t.events holds the values,
// in the same order. Events sharing a time are all kept.
void ReadEventKeys(Reader& r, Animation& animation) {
    Timeline t;
    t.type = TimelineType::Event;
    t.stride = 1;
    t.events.reserve(std::min<size_t>(Json_CountElements(r.c), 4096));
    // Which values the key sets itself; the event's defaults fill the rest.
    enum { kInt = 1, kFloat = 2, kVolume = 4, kBalance = 8 };
    // Runs parallel to t.events, one set of bits per key. It is needed because a value of 0 set by
    // a key could not otherwise be told from a value not set.
    std::vector<uint8_t> own;
    ReadKeys(r, t, animation, [&](size_t, bool init, const std::string* k) {
        if (init) {
            t.events.push_back(Event{});
            t.events.back().data = -1;
            own.push_back(0);
            return true;
        }
        Event& e = t.events.back();
        if (*k == "name") e.data = r.lookup(r.event_index, r.string(), "event");
        else if (*k == "int") {
            e.int_value = r.integer(0, -2147483647, 2147483647);
            own.back() |= kInt;
        } else if (*k == "float") {
            e.float_value = r.number(0);
            own.back() |= kFloat;
        } else if (*k == "string") e.string_value = InternString(r, animation, r.string());
        else if (*k == "volume") {
            e.volume = r.number(1);
            own.back() |= kVolume;
        } else if (*k == "balance") {
            e.balance = r.number(0);
            own.back() |= kBalance;
        } else return false;
        return true;
    });
    if (r.failed()) return;
    // Defaults can be filled in only now, since the name that selects the event may come after the
    // values in a key. A volume of 0 set by the key stays 0, while a missing one takes the event's
    // volume.
    for (size_t i = 0; i < t.events.size(); ++i) {
        Event& e = t.events[i];
        if (e.data < 0) return r.fail("an event key without a name");
        const EventData& data = r.d->events[size_t(e.data)];
        if (!(own[i] & kInt)) e.int_value = data.int_value;
        if (!(own[i] & kFloat)) e.float_value = data.float_value;
        if (!(own[i] & kVolume)) e.volume = data.volume;
        if (!(own[i] & kBalance)) e.balance = data.balance;
        // With a stride of 1 the frame at i is the time of event i.
        e.time = t.frames[i];
    }
    animation.timelines.push_back(std::move(t));
}

// Hands each group to its reader, under either of the spellings that some of them have. Timelines
// are added in the order the file lists the groups, and ReadKeys raises the duration as it goes.
void ReadAnimation(Reader& r, Animation& animation) {
    Json_EnterObject(r.c);
    std::string key;
    while (Json_NextKey(r.c, &key)) {
        if (key == "bones") ReadBoneTimelines(r, animation);
        else if (key == "slots") ReadSlotTimelines(r, animation);
        else if (key == "ik") ReadConstraintTimelines(r, animation, ConstraintKind::Ik);
        else if (key == "transform") ReadConstraintTimelines(r, animation, ConstraintKind::Transform);
        else if (key == "path" || key == "paths") ReadConstraintTimelines(r, animation, ConstraintKind::Path);
        else if (key == "deform" || key == "ffd") ReadDeform(r, animation);
        else if (key == "drawOrder" || key == "draworder") ReadDrawOrder(r, animation);
        else if (key == "events") ReadEventKeys(r, animation);
        else Json_Skip(r.c);
        if (r.failed()) return;
    }
    animation.timelines.shrink_to_fit();
}

// Reads the animations last of all, since their keys name bones, slots, constraints, skins and
// events. The reference passed on stays valid because no animation is added while one is being
// read.
void ReadAnimations(Reader& r) {
    Json_EnterObject(r.c);
    std::string name;
    while (Json_NextKey(r.c, &name)) {
        if (!r.animation_index.emplace(name, int(r.d->animations.size())).second)
            return r.fail("animation \"" + name + "\" is defined twice");
        // The table's indices refer to the previous animation's strings and would be wrong in this
        // one.
        r.strings.clear();
        r.d->animations.emplace_back();
        r.d->animations.back().name = name;
        ReadAnimation(r, r.d->animations.back());
        if (r.failed()) return;
    }
}

}  // namespace

// Checks the syntax of the whole text, notes where each top-level section begins, then reads the
// sections in a fixed order. It returns the finished data, or null with a message in error when
// that is not null; a partly filled skeleton is never handed out.
std::unique_ptr<SkeletonData> SkeletonJson_Read(const char* text, size_t length, const Atlas* atlas,
                                                std::string* error, float scale) {
    // A UTF-8 byte-order mark some editors write is not JSON; it is passed over.
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3, length -= 3;
    std::string message;
    if (!Json_Validate(text, length, &message)) {
        if (error) *error = "bad JSON " + message;
        return nullptr;
    }
    auto data = std::make_unique<SkeletonData>();
    Reader r;
    r.c = Json_Open(text, length);
    r.d = data.get();
    r.atlas = atlas;
    // A scale that is zero, negative or not finite is replaced by 1 and does not fail the read.
    r.scale = std::isfinite(scale) && scale > 0 ? scale : 1;
    // Where each section starts; they are read in the order references need.
    const char* const names[] = {"skeleton", "bones", "slots", "ik", "transform", "path", "skins", "events",
                                 "animations"};
    // The names, the positions and the reader functions share one index, and the loop below also
    // knows skins by its number, 6. A new section has to be put into both tables at the same
    // place.
    constexpr int kSections = 9;
    // Null marks a section that the file does not have. When a top-level key is repeated, the last
    // one is used.
    const char* at[kSections] = {};
    Json_EnterObject(r.c);
    std::string key;
    while (Json_NextKey(r.c, &key)) {
        for (int i = 0; i < kSections; ++i)
            if (key == names[i]) at[i] = r.c.p;
        // The position was noted before this moves past the value, so the cursor can later be set
        // back to the start of the section.
        Json_Skip(r.c);
    }
    void (*const readers[kSections])(Reader&) = {ReadSkeletonHeader, ReadBones, ReadSlots, ReadIk, ReadTransform,
                                                 ReadPath, ReadSkins, ReadEvents, ReadAnimations};
    for (int i = 0; i < kSections && !r.failed(); ++i) {
        if (!at[i]) continue;
        r.c.p = at[i];
        // A section that is null is treated like one that is absent.
        if (Json_Peek(r.c) == JsonKind::Null) continue;
        readers[i](r);
        if (i == 6 && !r.failed()) {  // skins are complete: the default skin, then linked meshes
            // The lookup takes and returns const, but the skin belongs to the data being built
            // here, which is not const.
            data->default_skin = const_cast<Skin*>(SkeletonData_FindSkin(*data, "default"));
            ResolveLinkedMeshes(r);
        }
    }
    if (!r.failed()) {
        for (auto& a : data->attachments)
            if (!a->deform_source) a->deform_source = a.get();
    }
    if (!r.failed() && data->bones.empty()) Json_Fail(r.c, "a skeleton without bones");
    // Ordering the constraints costs up to constraints × bones.
    const double constraints = double(data->ik.size() + data->transform.size() + data->path.size());
    if (!r.failed() && constraints * double(data->bones.size()) > 1e8)
        Json_Fail(r.c, "too many constraints for its bones");
    if (r.failed()) {
        if (error) *error = r.c.error;
        return nullptr;
    }
    return data;
}

// Searches the bones one by one and gives -1 if none has the name. The comparison is exact, and
// names are unique, so the first match is the only one.
int SkeletonData_FindBone(const SkeletonData& data, std::string_view name) {
    for (const BoneData& b : data.bones)
        if (b.name == name) return b.index;
    return -1;
}

int SkeletonData_FindSlot(const SkeletonData& data, std::string_view name) {
    for (const SlotData& s : data.slots)
        if (s.name == name) return s.index;
    return -1;
}

// The position serves as the result here, as the animations are given no index field while they
// are read.
int SkeletonData_FindAnimation(const SkeletonData& data, std::string_view name) {
    for (size_t i = 0; i < data.animations.size(); ++i)
        if (data.animations[i].name == name) return int(i);
    return -1;
}

// The skin returned still belongs to data; null means that no skin has the name.
const Skin* SkeletonData_FindSkin(const SkeletonData& data, std::string_view name) {
    for (const auto& s : data.skins)
        if (s->name == name) return s.get();
    return nullptr;
}

// Looks in this skin alone, with no fallback to the default skin. The name is the attachment's key
// under the slot, not its path, and null means that there is none.
const Attachment* Skin_GetAttachment(const Skin& skin, int slot, std::string_view name) {
    auto it = skin.attachments.find(std::pair<int, std::string_view>(slot, name));
    return it == skin.attachments.end() ? nullptr : it->second;
}

}  // namespace skel
