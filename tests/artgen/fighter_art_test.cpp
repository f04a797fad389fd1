// The fighters' art on the duel's own sprite list: every costume pose and
// body part is drawn inside its sprite with ink in its box, carries the
// cloth and blade colours the colour-replace drawing keys on (and no other
// colour it would catch), and costumes and poses are told apart by their pixels.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fighter.h"
#include "manifest_load.h"

namespace {

// Collects the manifest sprites that the fighter art code says it draws. Keys absent from an entry
// leave the SpriteJob defaults in place. Without a "sprites" array the list is empty; the frame
// loops below would then check nothing, so only the counts in the first test would fail.
std::vector<SpriteJob> FighterJobs()
{
    std::vector<SpriteJob> jobs;
    json_object* root = Manifest_LoadMerged(ARTGEN_DUEL_MANIFEST);
    json_object* sprites = nullptr;
    if (json_object_object_get_ex(root, "sprites", &sprites)) {
        for (size_t i = 0; i < json_object_array_length(sprites); ++i) {
            json_object* s = json_object_array_get_idx(sprites, i);
            json_object *name = nullptr, *v = nullptr;
            // The order matters: name is still null when the key is missing, and the short circuit
            // keeps it from being read.
            if (!json_object_object_get_ex(s, "name", &name) || !FighterArt_Draws(json_object_get_string(name))) continue;
            SpriteJob j;
            j.name = json_object_get_string(name);
            // Reads a two-element array and leaves a and b alone when the key is absent. It
            // borrows s and v from the loop, so v holds whatever was looked up last.
            auto pair = [&](const char* key, int32_t& a, int32_t& b) {
                if (json_object_object_get_ex(s, key, &v))
                    a = json_object_get_int(json_object_array_get_idx(v, 0)), b = json_object_get_int(json_object_array_get_idx(v, 1));
            };
            pair("size", j.width, j.height);
            pair("origin", j.origin_x, j.origin_y);
            if (json_object_object_get_ex(s, "frame_count", &v)) j.frame_count = json_object_get_int(v);
            if (json_object_object_get_ex(s, "bbox", &v))
                for (size_t k = 0; k < 4; ++k) j.bbox[k] = json_object_get_int(json_object_array_get_idx(v, k));
            jobs.push_back(j);
        }
    }
    // Frees the whole tree, including each s, name and v, which are only borrowed from root. The
    // jobs hold copies of strings and numbers, so they outlive it.
    json_object_put(root);
    return jobs;
}

// Loads the manifest on the first call and keeps the list unchanged for the rest of the run, so
// the references JobNamed returns stay valid.
const std::vector<SpriteJob>& Jobs()
{
    static const std::vector<SpriteJob> jobs = FighterJobs();
    return jobs;
}

const SpriteJob& JobNamed(const std::string& name)
{
    for (const SpriteJob& j : Jobs())
        if (j.name == name) return j;
    // A misspelt name marks the test failed but does not stop it. The caller still needs a
    // reference, so it gets an empty static job.
    ADD_FAILURE() << "no fighter sprite " << name;
    static const SpriteJob none;
    return none;
}

// Draws one frame on a canvas of exactly the sprite's size. It uses EXPECT because gtest's ASSERT
// macros only work in functions returning void.
Canvas DrawFrame(const SpriteJob& j, int f)
{
    Canvas c(j.width, j.height);
    EXPECT_TRUE(Art_DrawFighterFrame(j, f, c)) << j.name;
    return c;
}

// The shader's HSV and its tolerance test with the fighter's settings.
struct Hsv {
    float h, s, v;
};
// Hue comes out in 0 to 1, saturation and value too. Pure blue gives (0 - 0) / 1 + 4 = 4, then 4 /
// 6 = 0.667. When two channels tie for the maximum a later branch overwrites an earlier one, but
// both give the same hue: yellow is 1 from red and -1 + 2 = 1 from green.
Hsv ToHsv(Rgba c)
{
    const float r = c.r / 255.0f, g = c.g / 255.0f, b = c.b / 255.0f;
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), ch = mx - mn;
    float h = 0;
    if (ch > 0) {
        // fmod keeps the sign of its first argument, so magenta's -1 needs the added 6 to become
        // 5.
        if (mx == r) h = std::fmod(std::fmod((g - b) / ch, 6.0f) + 6.0f, 6.0f);
        if (mx == g) h = (b - r) / ch + 2;
        if (mx == b) h = (r - g) / ch + 4;
        h /= 6;
    }
    return {h, ch > 0 ? ch / mx : 0.0f, mx};
}
bool Recoloured(Rgba c)
{
    const Hsv t = ToHsv(c), k = ToHsv(kFighterCloth);
    float dh = t.h - k.h;
    // Hue is a circle, so the shorter way round counts: 0.95 against 0.05 gives 0.9, which wraps
    // to -0.1.
    if (std::fabs(dh) > 0.5f) dh -= dh > 0 ? 1.0f : -1.0f;
    return std::fabs(dh) <= 0.1f && std::fabs(t.s - k.s) <= 0.9f && std::fabs(t.v - k.v) <= 0.9f;
}

}  // namespace

TEST(FighterArt, EveryCostumeBaseAndPartOfTheDuelIsDrawn)
{
    // 54 bases over 16 families less the ones some families lack, and the eight body parts.
    int costume = 0, parts = 0;
    // A prefix test picks which counter to raise. The count is 54 x 16 = 864 less 42 missing
    // combinations, which is 822.
    for (const SpriteJob& j : Jobs()) (j.name.rfind("spr_p", 0) == 0 ? costume : parts)++;
    EXPECT_EQ(costume, 822);
    EXPECT_EQ(parts, 8);
    // Near misses matter here: a bare prefix, a costume number of 16 when the four flags 1, 2, 4
    // and 8 reach only 15, and a number with trailing text.
    for (const char* other : {"spr_sword", "spr_hat1", "spr_blood", "spr_paused", "spr_p", "spr_pmid_16", "spr_pmid_01x", "spr_pwalkm3"})
        EXPECT_FALSE(FighterArt_Draws(other)) << other;
}

TEST(FighterArt, FramesStayInsideTheSpriteWithInkInTheBoxAndKeyColours)
{
    // Extra canvas on each side, so that ink past the sprite's edge lands on pixels the loop can
    // count. Only spill within these 12 pixels is seen.
    constexpr int kMargin = 12;
    for (const SpriteJob& j : Jobs()) {
        const bool head_only = j.name.rfind("spr_phead", 0) == 0;
        for (int f = 0; f < j.frame_count; ++f) {
            Canvas c(j.width + 2 * kMargin, j.height + 2 * kMargin);
            ASSERT_TRUE(FighterArt_DrawAt(j, f, c, kMargin, kMargin)) << j.name;
            int outside = 0, in_box = 0, cloth = 0, edge = 0, back = 0, caught = 0;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const Rgba p = c.Get(x, y);
                    if (p.a == 0) continue;
                    const int sx = x - kMargin, sy = y - kMargin;
                    if (sx < 0 || sy < 0 || sx >= j.width || sy >= j.height) ++outside;
                    // The box holds left, top, right and bottom, with both ends included.
                    if (sx >= j.bbox[0] && sx <= j.bbox[2] && sy >= j.bbox[1] && sy <= j.bbox[3]) ++in_box;
                    cloth += p == kFighterCloth;
                    edge += p == kFighterBladeEdge;
                    back += p == kFighterBladeBack;
                    // Only cloth may fall inside the shader's tolerance: skin, hair,
                    // hakama and steel must keep their colours in every costume.
                    const Hsv h = ToHsv(p), k = ToHsv(kFighterCloth);
                    // A shade of the cloth has its hue and saturation but may differ in
                    // brightness, so value is not compared.
                    const bool cloth_shade = std::fabs(h.h - k.h) < 0.01f && std::fabs(h.s - k.s) < 0.03f;
                    // Counts mismatches both ways: another colour that the shader would recolour,
                    // and a cloth shade that it would miss.
                    caught += Recoloured(p) != cloth_shade;
                }
            const std::string where = j.name + " frame " + std::to_string(f);
            EXPECT_EQ(outside, 0) << where;
            EXPECT_GT(in_box, 40) << where;
            EXPECT_EQ(caught, 0) << where;
            if (!head_only) {
                EXPECT_GT(cloth, 0) << where;
            }
            // FighterArt_HoldsSword must agree with the pixels frame by frame: both blade colours
            // when it says yes, neither when it says no.
            if (FighterArt_HoldsSword(j, f)) {
                EXPECT_TRUE(edge > 3 && back > 0) << where;
            } else {
                EXPECT_EQ(edge + back, 0) << where;
            }
        }
    }
}

TEST(FighterArt, CostumesAndPosesDifferAtAGlance)
{
    // Counts differing pixels over the larger of the two sizes. The shorter picture is shifted
    // down by the height difference: at heights 64 and 65, row 0 of the first meets row 1 of the
    // second. Columns are lined up on the left.
    auto differ = [](const std::string& a, int fa, const std::string& b, int fb) {
        const Canvas x = DrawFrame(JobNamed(a), fa), y = DrawFrame(JobNamed(b), fb);
        int n = 0;
        for (int py = 0; py < std::max(x.height, y.height); ++py)
            for (int px = 0; px < std::max(x.width, y.width); ++px) {
                // Line the floor lines up: topknot sprites are a row taller.
                const Rgba p = x.Get(px, py - std::max(0, y.height - x.height)), q = y.Get(px, py - std::max(0, x.height - y.height));
                n += !(p == q);
            }
        return n;
    };
    // at_least is the smallest number of differing pixels that passes, set per pair because a hat
    // or topknot changes fewer pixels than a stance.
    struct Pair {
        const char *a, *b;
        int fa, fb, at_least;
    };
    const Pair pairs[] = {
        // One costume flag apart: hakama, hat, robe, long hair, topknot.
        {"spr_pmid", "spr_pmid_1", 0, 0, 20}, {"spr_pmid", "spr_pmid_2", 0, 0, 20},   {"spr_pmid", "spr_pmid_4", 0, 0, 15},
        {"spr_pmid", "spr_pmid_8", 0, 0, 8},  {"spr_pmid_8", "spr_pmid_12", 0, 0, 8}, {"spr_pdie", "spr_pdie_2", 15, 15, 15},
        // Stances, and the moves that start from the middle guard.
        {"spr_phigh", "spr_pmid", 0, 0, 60},  {"spr_pmid", "spr_plow", 0, 0, 60},     {"spr_phigh", "spr_plow", 0, 0, 60},
        {"spr_pmid", "spr_pmids", 0, 1, 60},  {"spr_pmid", "spr_pdodge", 0, 1, 40},   {"spr_pmid", "spr_pbackstep", 0, 1, 40},
        {"spr_pmid", "spr_pshove", 0, 2, 40}, {"spr_pmid", "spr_pturnmid", 0, 0, 40}, {"spr_pstand", "spr_pdraw", 0, 2, 40},
        {"spr_pdodge", "spr_pdodgehigh", 1, 1, 40}, {"spr_pdodgehigh", "spr_pdodgelow", 1, 1, 40},
        {"spr_pwalkm1", "spr_pwalkm1", 0, 2, 20},
    };
    for (const Pair& p : pairs) EXPECT_GE(differ(p.a, p.fa, p.b, p.fb), p.at_least) << p.a << " " << p.fa << " vs " << p.b << " " << p.fb;
    // The six deaths end in six different bodies on the floor.
    const std::pair<const char*, int> ends[] = {{"spr_pdie", 15}, {"spr_pdie2", 9}, {"spr_pdie3", 11},
                                                {"spr_pdie4", 9}, {"spr_pdie5", 11}, {"spr_pdie6", 11}};
    // Compares each of the 15 unordered pairs once.
    for (size_t a = 0; a < 6; ++a)
        for (size_t b = a + 1; b < 6; ++b)
            EXPECT_GE(differ(ends[a].first, ends[a].second, ends[b].first, ends[b].second), 40) << ends[a].first << " vs " << ends[b].first;
}
