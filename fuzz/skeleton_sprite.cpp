// Skeleton sprites: the payload of a sprite record (read with every length
// checked, texts unscrambled) or, for inputs that are not one, plain text
// (the skeleton JSON, a NUL, the atlas), so mutations work on the texts
// themselves. What reads is built as the engine builds a sprite (its pages
// made textures on the recording device), then posed and drawn as an
// instance's skeleton is: every animation on two mixing tracks, the draw,
// the bounds' lines, the collision tests, a copy, the drawing built-ins'
// forms; and posed by the runtime alone for what the engine does not call.
// The mutator works on the JSON's structure half the time: numbers swapped
// for awkward ones, names for other names of the file or the format's
// keys, elements repeated, dropped or nested.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "draw/skeleton/animation_state.h"
#include "draw/skeleton/skeleton_bounds.h"
#include "draw/skeleton/skeleton_clipping.h"
#include "draw/sprites/instance_skeleton.h"
#include "draw/sprites/instance_skeleton_collision.h"
#include "draw/sprites/sprite_skeleton.h"
#include "fuzz_support.h"
#include "gfx/device/graphics_device.h"
#include "gfx/fake/fake_device.h"
#include "gfx/images/image_codecs.h"
#include "core/memory/memory.h"
#include "runner/datafile/data_layout.h"

namespace {

// Tries up to four skin choices, each with up to six animations of six frames, so one input poses
// at most 4 * 6 * 6 = 144 frames however many skins and animations its data lists.
void Pose(const skel::SkeletonData& data, uint32_t seed)
{
    auto skeleton = skel::Skeleton_Create(data);
    skel::AnimationStateData mixes;
    mixes.skeleton = &data;
    // Bits 0-1 of the seed give a default mix of 0, 0.1, 0.2 or 0.3, so cuts between animations
    // are tried as well as blends.
    mixes.default_mix = 0.1f * float(seed & 3);
    auto state = skel::AnimationState_Create(mixes);
    int events = 0;
    // The listener captures nothing: the counter reaches it through user, so events must stay
    // alive while the state is updated, applied and cleared.
    state->user = &events;
    state->listener = [](skel::AnimationState&, skel::EventType, skel::TrackEntry&, const skel::Event*, void* user) {
        ++*static_cast<int*>(user);
    };
    // Bounds, clipping and the vertex arrays are kept across frames, animations and skins, so
    // later passes run on storage sized and filled by earlier ones.
    skel::SkeletonBounds bounds;
    skel::SkeletonClipping clipping;
    // Two triangles over a region's four corners: 0-1-2 and 2-3-0.
    const uint16_t quad[6] = {0, 1, 2, 2, 3, 0};
    std::vector<float> vertices, uvs;
    const size_t animations = std::min<size_t>(data.animations.size(), 6);
    // The bound is inclusive so that a pass without a skin follows the last one: two skins give
    // skin 0, skin 1, then null. With four or more, all four passes use real skins and the null
    // pass is not reached.
    for (size_t skin = 0; skin <= std::min<size_t>(data.skins.size(), 3); ++skin) {
        skel::Skeleton_SetSkin(*skeleton, skin < data.skins.size() ? data.skins[skin].get() : nullptr);
        skel::Skeleton_SetSlotsToSetupPose(*skeleton);
        // Data with no animations still gets one pass, in the setup pose; the test inside then
        // also keeps the % animations below from dividing by zero.
        for (size_t a = 0; a < std::max<size_t>(animations, 1); ++a) {
            if (a < animations) {
                // Bit a of the seed makes animation a loop: seed 5 loops 0 and 2 but not 1. Track
                // 1 gets the following animation, wrapping to the first, so with a single
                // animation both tracks play the same one.
                skel::AnimationState_SetAnimation(*state, 0, int(a), (seed >> a) & 1);
                skel::AnimationState_AddAnimation(*state, 1, int((a + 1) % animations), true, 0);
            }
            skel::SetYDown((seed >> 3) & 1);
            for (int frame = 0; frame < 6; ++frame) {
                // The step grows with the frame: 0, 0.13, 0.26 up to 0.65, 1.95 in all for each
                // animation. The first step applies the pose with no time passed.
                skel::AnimationState_Update(*state, 0.13f * float(frame));
                // The order matters: applying the state changes the bones' local pose, the world
                // transforms are computed from that, and the vertices, clipping and bounds below
                // read the world transforms.
                skel::AnimationState_Apply(*state, *skeleton);
                skel::Skeleton_UpdateWorldTransform(*skeleton);
                for (int i : skeleton->draw_order) {
                    const skel::Attachment* at = skeleton->slots[size_t(i)].attachment;
                    if (!at) {
                        // A clip ends after a named slot, and that slot may be empty, so the end
                        // is checked here too; otherwise the clip would run on over later slots.
                        skel::SkeletonClipping_EndAfter(clipping, i);
                        continue;
                    }
                    if (at->type == skel::AttachmentType::Clipping) {
                        skel::SkeletonClipping_Begin(clipping, *skeleton, i, *at);
                    } else if (at->type == skel::AttachmentType::Region) {
                        // Four corners of x and y, written with a stride of 2.
                        vertices.resize(8);
                        skel::RegionAttachment_ComputeWorldVertices(*skeleton, skeleton->slots[size_t(i)].bone, *at,
                                                                    vertices.data(), 0, 2);
                        if (clipping.active)
                            skel::SkeletonClipping_ClipTriangles(clipping, vertices.data(), at->region_uvs8, quad, 2);
                    } else if (at->type != skel::AttachmentType::Point) {
                        // Regions, points and clips are handled in other branches, so what comes
                        // here has vertices of its own. The length counts floats, not points, and
                        // is the size the array needs before the call writes into it.
                        vertices.resize(size_t(at->world_vertices_length));
                        skel::VertexAttachment_ComputeWorldVertices(*skeleton, i, *at, 0,
                                                                    at->world_vertices_length, vertices.data(), 0, 2);
                        if (at->type == skel::AttachmentType::Mesh) {
                            uvs.resize(at->geometry().region_uvs.size());
                            skel::MeshAttachment_ComputeUvs(*at, uvs.data());
                            const auto& triangles = at->geometry().triangles;
                            // The index list holds three entries a triangle, and the clipper takes
                            // the number of triangles: 12 indices are passed as 4.
                            if (clipping.active)
                                skel::SkeletonClipping_ClipTriangles(clipping, vertices.data(), uvs.data(),
                                                                     triangles.data(), int(triangles.size() / 3));
                        }
                    } else {
                        float x, y, r;
                        skel::PointAttachment_ComputeWorld(*skeleton, skeleton->slots[size_t(i)].bone, *at, &x, &y, &r);
                    }
                    skel::SkeletonClipping_EndAfter(clipping, i);
                }
                // Closes a clip whose end slot did not come up in the draw order, so it cannot
                // carry over into the next frame.
                skel::SkeletonClipping_End(clipping);
                // The point and segment tests below read the polygons gathered here, so this must
                // come first in each frame.
                skel::SkeletonBounds_Update(bounds, *skeleton, true);
                skel::SkeletonBounds_ContainsPoint(bounds, 1, 2);
                skel::SkeletonBounds_IntersectsSegment(bounds, -50, -50, 50, 60);
                float x0, y0, x1, y1;
                skel::Skeleton_GetBounds(*skeleton, &x0, &y0, &x1, &y1, vertices);
            }
        }
        // Drops the animations queued on track 1 during this skin, so the next skin starts with
        // empty tracks.
        skel::AnimationState_ClearTracks(*state);
    }
    // This setting belongs to no skeleton and outlives the call; without the reset, bit 3 of this
    // input's seed would still act on the next input.
    skel::SetYDown(false);
}

// A 4 x 4 page image for inputs that carry none.
const std::vector<uint8_t>& SmallPage()
{
    static std::vector<uint8_t> png;
    // Encoded on the first call and kept for later inputs. If encoding fails the vector stays
    // empty and the next call tries again.
    if (png.empty()) {
        uint8_t rgba[4 * 4 * 4];
        for (size_t i = 0; i < sizeof rgba; ++i) rgba[i] = uint8_t(i * 37);
        uint8_t* out = nullptr;
        size_t n = 0;
        if (PNG_Encode(rgba, 4, 4, &out, &n)) png.assign(out, out + n);
        MM_FREE(out);
    }
    return png;
}

// The engine's side: the sprite's skeleton posed, drawn and hit as an
// instance's is, by frame, from two placements, and copied.
void Engine(const CSpriteSkeleton& sprite, uint32_t seed)
{
    // Needs a sprite that SpriteSkeleton_Build accepted, since sprite.data is dereferenced below
    // without a test.
    std::unique_ptr<CInstanceSkeleton> s = InstanceSkeleton_Create(sprite);
    if (s == nullptr) return;
    const skel::SkeletonData& data = *sprite.data;
    FakeDevice* device = static_cast<FakeDevice*>(GR_Device());
    // Points into the data's own string, so it is valid as long as the sprite is. With fewer than
    // two animations it stays null, and the draws by name below are then given a null animation.
    const char* second = data.animations.size() > 1 ? data.animations[1].name.c_str() : nullptr;
    if (second != nullptr) {
        InstanceSkeleton_SetMix(*s, data.animations[0].name.c_str(), second, 0.2f);
        InstanceSkeleton_SetAnimation(*s, second, 1);
    }
    if (data.skins.size() > 1) InstanceSkeleton_SetSkin(*s, data.skins[1]->name.c_str());
    const float scale = (seed & 16) ? -1.5f : 1.0f;
    for (int frame = 0; frame < 8; ++frame) {
        // Sets the animation again halfway, with 0 where the first call had 1, so frames 4 to 7
        // pose a skeleton whose animation changed while it was playing.
        if (frame == 4 && second != nullptr) InstanceSkeleton_SetAnimation(*s, second, 0);
        // One place serves both the pose and the collision tests; frame 7, for example, uses image
        // frame 49 and angle 210.
        const SkeletonPlace at{frame * 7, 100, 80, scale, 1, float(frame * 30)};
        InstanceSkeleton_Pose(*s, at.frame, at.x, at.y, at.xscale, at.yscale, at.angle);
        InstanceSkeleton_Draw(*s, 0xFFFFFF, 0.5f);
        InstanceSkeleton_DrawBounds(*s);
        int32_t l, t, r, b;
        // The four edges are set only when this returns true. The tests then aim at the box: its
        // centre, its diagonal, and a rectangle reaching 3 past the left and top and 5 past the
        // right and bottom.
        if (InstanceSkeleton_ComputeBoundingBox(*s, at, &l, &t, &r, &b)) {
            InstanceSkeleton_CollisionPoint(*s, at, float(l + r) / 2, float(t + b) / 2);
            InstanceSkeleton_CollisionLine(*s, at, float(l), float(t), float(r), float(b));
            InstanceSkeleton_CollisionRectangle(*s, at, float(l) - 3, float(t) - 3, float(l) + 5, float(t) + 5);
            InstanceSkeleton_CollisionEllipse(*s, at, 90, 70, 110, 90);
        }
        // Emptied every frame so that the recorded calls do not pile up over a run.
        device->ClearLog();
    }
    std::unique_ptr<CInstanceSkeleton> copy = InstanceSkeleton_Copy(*s);
    if (copy != nullptr) {
        const SkeletonPlace here{3, 100, 80, 1, 1, 0}, there{5, 104, 84, -1, 2, 45};
        InstanceSkeleton_CollisionSkeleton(*s, here, *copy, there);
        InstanceSkeleton_DrawInstanceCopy(*s, second, "", 9, 50, 50, 1, 1, 0, 0xFFFFFF, 1);
    }
    InstanceSkeleton_DrawWithNames(sprite, second, nullptr, int(seed), 10, 10, 2, 2, 90, 0x00FF00, 1, nullptr);
    InstanceSkeleton_DrawAtTime(sprite, nullptr, data.skins.empty() ? "" : data.skins[0]->name.c_str(),
                                0.37f * float(seed & 7), 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    InstanceSkeleton_DrawCollision(sprite, nullptr, 2, 0, 0, 1, 1, 0);
    device->ClearLog();
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    FuzzChunk chunk(data, size, tags::SPRT, false);
    CSpriteSkeleton sprite;
    // The seed is the input's own first byte, not an extra one. In the text form it is '{' (123,
    // bit 32 set) or leading white space such as a newline (10, bit 32 clear), which changes the
    // page and the poses chosen.
    const uint32_t seed = size > 0 ? data[0] : 0;
    if (!SpriteSkeleton_Read(chunk.reader, 0, &sprite)) {
        const char* text = reinterpret_cast<const char*>(data);
        const char* nul = static_cast<const char*>(std::memchr(text, 0, size));
        sprite.json.assign(text, nul ? size_t(nul - text) : size);
        sprite.atlas.clear();
        // The JSON ends at the first NUL, so its size is also the NUL's offset: "{}", a NUL and
        // "ab" make 5 bytes, leaving 5 - 2 - 1 = 2 for the atlas.
        if (nul) sprite.atlas.assign(nul + 1, size - sprite.json.size() - 1);
        sprite.page.clear();
    }
    // Without a page of its own, a small one, or (now and then) none that decodes.
    if (sprite.page.empty()) sprite.page = (seed & 32) ? std::vector<uint8_t>{1, 2, 3} : SmallPage();
    if (SpriteSkeleton_Build(&sprite, "fuzz")) {
        Engine(sprite, seed);
        Pose(*sprite.data, seed);
    } else {
        // When the sprite cannot be built, the JSON is read alone, with null in place of an atlas,
        // so a bad atlas or page does not keep the skeleton from being posed.
        std::string error;
        auto skeleton = skel::SkeletonJson_Read(sprite.json.data(), sprite.json.size(), nullptr, &error);
        if (skeleton) Pose(*skeleton, seed);
    }
    return 0;
}

namespace {

// The format's keys and values, for names swapped in.
const char* const kFormatWords[] = {
    "parent", "transform", "inheritRotation", "inheritScale", "skinnedmesh", "ffd", "deform", "draworder",
    "drawOrder", "mesh", "linkedmesh", "boundingbox", "clipping", "point", "path", "region", "vertices", "uvs",
    "triangles", "hull", "edges", "curve", "stepped", "ik", "bendPositive", "mix", "rotate", "translate", "scale",
    "shear", "attachment", "attachments", "color", "twoColor", "dark", "event", "events", "bones", "slots", "skins",
    "animations", "end", "blend", "additive", "multiply", "screen", "normal", "noRotationOrReflection", "noScale",
    "noScaleOrReflection", "onlyTranslation", "vertexCount", "target", "offset", "offsets", "time", "angle", "x",
    "y", "width", "height", "length", "skin", "default", "name", "type", "order", "rotateMix", "translateMix",
    "scaleMix", "shearMix", "position", "spacing", "positionMode", "spacingMode", "rotateMode", "chain",
    "chainScale", "percent", "fixed", "tangent", "closed", "constantSpeed", "lengths", "int", "float", "string",
    "intValue", "floatValue", "stringValue", "compress", "stretch", "uniform", "softness", "local", "relative"};

// [begin, end) of the JSON value starting at text[at] ('{' or '['), or false.
bool Element(const std::string& text, size_t at, size_t* end)
{
    int depth = 0;
    bool quoted = false;
    for (size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Skips the escaped character, so an escaped quote does not end the text and brackets
            // inside it stay uncounted.
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // Either closing bracket closes either opening one; only the depth counts. From the
            // start of [{},{}] it goes 1, 2, 1, 2, 1, 0, and the end is offset 7.
            if (--depth == 0) {
                *end = i + 1;
                return true;
            }
        }
    }
    return false;
}

// Offsets of every occurrence of a byte class in the text.
template <class Test>
std::vector<size_t> Where(const std::string& text, Test test)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < text.size(); ++i)
        if (test(i)) at.push_back(i);
    return at;
}

// Makes one change, or returns false with the text untouched when it has nothing of the kind
// chosen. Three of the five draws go to the element case.
bool MutateJson(std::string& json, std::mt19937& random)
{
    if (json.empty()) return false;
    auto pick = [&](const std::vector<size_t>& v) { return v[random() % v.size()]; };
    switch (random() % 5) {
    case 0: {  // a number swapped for an awkward one
        static const char* const kNumbers[] = {"0", "-1", "1e39", "-1e39", "65535", "65536", "2147483648", "1e-45",
                                               "3", "255", "0.5", "-0", "100000", "7"};
        const std::vector<size_t> at = Where(json, [&](size_t i) {
            // Only a number's first character qualifies, since the one before it must be a
            // separator: in "x":-12.5 the minus is found but not the 1, and the whole of -12.5 is
            // replaced.
            return (std::isdigit(uint8_t(json[i])) || json[i] == '-') &&
                   (i == 0 || std::strchr(":,[ \n", json[i - 1]) != nullptr);
        });
        if (at.empty()) return false;
        const size_t b = pick(at);
        size_t e = b + 1;
        while (e < json.size() && std::strchr("0123456789.eE+-", json[e]) != nullptr) ++e;
        json.replace(b, e - b, kNumbers[random() % std::size(kNumbers)]);
        return true;
    }
    case 1: {  // a quoted text swapped for another of the file's or a format word
        const std::vector<size_t> quotes = Where(json, [&](size_t i) { return json[i] == '"'; });
        if (quotes.size() < 4) return false;
        // Quotes are taken in pairs, the even one opening and the odd one closing. Five quotes
        // make two pairs, so q is 0 or 2 and q + 1 stays in range.
        const size_t q = (random() % (quotes.size() / 2)) * 2;
        const size_t b = quotes[q] + 1, e = quotes[q + 1];
        std::string word;
        if (random() % 2) {
            word = kFormatWords[random() % std::size(kFormatWords)];
        } else {
            const size_t r = (random() % (quotes.size() / 2)) * 2;
            word = json.substr(quotes[r] + 1, quotes[r + 1] - quotes[r] - 1);
        }
        json.replace(b, e - b, word);
        return true;
    }
    default: {  // an element repeated, dropped or nested
        const std::vector<size_t> opens = Where(json, [&](size_t i) { return json[i] == '{' || json[i] == '['; });
        if (opens.empty()) return false;
        const size_t b = pick(opens);
        size_t e = 0;
        if (!Element(json, b, &e)) return false;
        const std::string element = json.substr(b, e - b);
        // On the second {} of [{},{}], 0 gives [{},{},{}], 1 removes it with its comma to leave
        // [{}], and 2 gives [{},[{}]]. An element with no comma before it is nested instead of
        // dropped.
        const uint32_t how = random() % 3;
        if (how == 0 && b > 0) json.insert(e, "," + element);
        else if (how == 1 && b > 0 && json[b - 1] == ',') json.erase(b - 1, e - b + 1);
        else json.replace(b, e - b, "[" + element + "]");
        return true;
    }
    }
}

}  // namespace

// Half the time libFuzzer's own byte mutations; else, on the text form, one
// change to the JSON's structure.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed)
{
    // All choices come from the seed passed in, so the same input and seed give the same change.
    std::mt19937 random(seed);
    // A payload starts with its version word; the text form with the JSON.
    const bool text = size == 0 || std::strchr("{[ \t\r\n", data[0]) != nullptr;
    if (!text || random() % 2 == 0) return LLVMFuzzerMutate(data, size, max_size);
    const char* begin = reinterpret_cast<const char*>(data);
    const char* nul = static_cast<const char*>(std::memchr(begin, 0, size));
    std::string json(begin, nul ? size_t(nul - begin) : size);
    // Starts at the NUL itself, so the separator and the atlas go back unchanged behind the new
    // JSON.
    const std::string rest(nul ? nul : begin + size, begin + size);
    // The change was made on a copy, so data still holds the original input for libFuzzer's
    // mutation when nothing could be changed or the result would not fit.
    if (!MutateJson(json, random) || json.size() + rest.size() > max_size)
        return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, json.data(), json.size());
    std::memcpy(data + json.size(), rest.data(), rest.size());
    return json.size() + rest.size();
}
