// The duel's sprites as the runner loads them from the data file `duel`
// embeds: the figures the game's logic depends on (indices, sizes, origins,
// collision boxes, frame counts), the sixteen costume families with their
// gaps, the floors the fighters stand on and the mask of a dead body.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "draw/sprites/sprite.h"
#include "duel_run.h"

namespace {

using namespace harness;

// One loaded sprite, copied out while the game runs.
struct Loaded {
    int index = -1;
    int width = 0, height = 0, origin_x = 0, origin_y = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    int frames = 0, bbox_mode = -1;
    bool precise = false;
    int solid_mask_pixels = -1;  // over every stored mask; -1 without masks
};

std::map<std::string, Loaded> g_sprites;
int g_sprite_slots = 0;

int SolidPixels(const CSprite& s)
{
    if (s.file_mask_count <= 0 || s.file_masks == nullptr) return -1;
    const int row_bytes = (s.width + 7) / 8;
    int solid = 0;
    for (int m = 0; m < s.file_mask_count; ++m)
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                solid += (s.file_masks[(m * s.height + y) * row_bytes + x / 8] >> (7 - x % 8)) & 1;
    return solid;
}

// First frame: the whole sprite table, while the loaded file is still in use.
void SnapshotSprites()
{
    g_sprite_slots = Sprite_Count();
    for (int i = 0; i < g_sprite_slots; ++i) {
        if (!Sprite_Exists(i)) continue;
        const CSprite& s = *Sprite_Get(i);
        Loaded l;
        l.index = i;
        l.width = s.width;
        l.height = s.height;
        l.origin_x = s.origin_x;
        l.origin_y = s.origin_y;
        l.left = s.box_left;
        l.top = s.box_top;
        l.right = s.box_right;
        l.bottom = s.box_bottom;
        l.frames = s.frame_count;
        l.bbox_mode = s.bbox_mode;
        l.precise = s.precise;
        l.solid_mask_pixels = SolidPixels(s);
        g_sprites[Sprite_GetName(i)] = l;
    }
}

struct DuelSprites : ::testing::Test {
    static void SetUpTestSuite()
    {
        g_sprites.clear();
        g_sprite_slots = 0;
        status = Duel_Run(1, SnapshotSprites);
        Duel_Stop();
    }

    void SetUp() override { ASSERT_EQ(status, 0) << Duel_FirstError(); }

    static const Loaded* Find(const std::string& name)
    {
        auto it = g_sprites.find(name);
        return it == g_sprites.end() ? nullptr : &it->second;
    }

    static inline int status = -1;
};

constexpr int kAny = INT_MIN;  // a figure the game does not fix

struct Figure {
    const char* name;
    int index;
    int width, height, origin_x, origin_y;
    int left, top, right, bottom;
    int frames;
};

void ExpectFigure(const Figure& f, const Loaded& s)
{
    auto check = [&](const char* what, int want, int got) {
        if (want != kAny) {
            EXPECT_EQ(got, want) << f.name << " " << what;
        }
    };
    check("index", f.index, s.index);
    check("width", f.width, s.width);
    check("height", f.height, s.height);
    check("origin x", f.origin_x, s.origin_x);
    check("origin y", f.origin_y, s.origin_y);
    check("box left", f.left, s.left);
    check("box top", f.top, s.top);
    check("box right", f.right, s.right);
    check("box bottom", f.bottom, s.bottom);
    check("frames", f.frames, s.frames);
}

TEST_F(DuelSprites, HoldEveryFigureTheGameFixes)
{
    const int A = kAny;
    const Figure figures[] = {
        // Fighter masks and the preview walker.
        {"spr_pmid", 15, 41, 39, 11, 13, 2, 0, 34, 38, A},
        {"spr_pmidb", 17, 30, 44, 11, 19, 3, 0, 19, 43, A},
        {"spr_pwalkm1", 27, 41, 40, 11, 15, A, A, A, A, 8},
        {"spr_pturnmid", 12, A, A, A, A, A, A, A, A, 2},
        {"spr_pturnhigh", 13, A, A, A, A, A, A, A, A, 2},
        {"spr_pturnlow", 14, A, A, A, A, A, A, A, A, 2},
        // Strokes and blocked strokes.
        {"spr_lows", 838, 44, 71, 18, 42, 0, 0, 43, 70, 3},
        {"spr_lowsb", 840, 38, 18, 18, -11, 0, 0, 37, 17, 3},
        {"spr_mids", 842, 76, 22, 29, 8, 0, 0, 75, 21, 3},
        {"spr_midsb", 844, 96, 78, 48, 39, 19, 46, 77, 52, 3},
        {"spr_highsb", 846, 44, 14, 19, 32, 0, 0, 43, 13, 3},
        {"spr_highs", 848, 61, 56, 27, 32, 0, 0, 60, 55, 3},
        // Dismemberment parts and thrown pieces.
        {"spr_oneleg", 825, A, A, A, A, A, A, A, A, A},
        {"spr_armless", 827, A, A, A, A, A, A, A, A, A},
        {"spr_torso", 829, A, A, A, A, A, A, A, A, A},
        {"spr_headlesstorso", 830, A, A, A, A, A, A, A, A, A},
        {"spr_noheadnoarm", 831, A, A, A, A, A, A, A, A, A},
        {"spr_sheath", A, 18, 3, 7, 1, A, A, A, A, 1},
        // Blood.
        {"spr_blood", A, 7, 3, 3, 2, A, A, A, A, 5},
        {"spr_blood2", A, 7, 3, 3, 2, A, A, A, A, 5},
        {"spr_blood3", A, 7, 3, 3, 2, A, A, A, A, 5},
        {"spr_shineblood", A, 7, 3, 3, 2, A, A, A, A, 5},
        {"spr_bloodgeneric", A, 119, 126, 63, 62, A, A, A, A, 1},
        {"spr_stain", A, 8, 4, 4, 2, A, A, A, A, 5},
        {"spr_shine", A, 235, 235, 115, 117, A, A, A, A, 1},
        // Weather and ambience.
        {"spr_rain", A, 10, 47, 2, 46, A, A, A, A, 3},
        {"spr_bloodrain", A, 10, 47, 2, 46, A, A, A, A, 3},
        {"spr_snow", A, 11, 11, 2, 2, A, A, A, A, 2},
        {"spr_wind", A, 16, 64, 0, 0, 0, 0, 15, 164, A},
        {"spr_wind2", A, 391, 228, 196, 114, A, A, A, A, 1},
        {"spr_cloud", A, 179, 51, 89, 25, A, A, A, A, 2},
        {"spr_breath", A, 8, 8, 4, 4, A, A, A, A, 1},
        {"spr_river2", A, 288, 101, 0, 3, A, A, A, A, 4},
        {"spr_rainwall", A, 288, 97, 0, 0, A, A, A, A, 1},
        // Floor and side blocks of the duel room: 32-pixel tiles.
        {"spr_wall", A, 32, 32, A, A, A, A, A, A, A},
        {"spr_wall2", A, 32, 32, A, A, A, A, A, A, A},
        // Grass: every tuft collides through the mask of spr_grass.
        {"spr_grass", A, 16, 12, 8, 12, 0, 4, 15, 11, 2},
        {"spr_grass2", A, 16, 12, A, A, A, A, A, A, 2},
        {"spr_dgrass", A, 16, 12, A, A, A, A, A, A, 2},
        {"spr_dgrass2", A, 16, 12, A, A, A, A, A, A, 2},
        {"spr_ngrass", A, 16, 12, A, A, A, A, A, A, 2},
        {"spr_ngrass2", A, 16, 12, A, A, A, A, A, A, 2},
        {"spr_sgrass", A, 16, 12, A, A, A, A, A, A, 2},
        {"spr_sgrass2", A, 16, 12, A, A, A, A, A, A, 2},
        {"spr_grasscut", A, 16, 6, A, A, A, A, A, A, 1},
        {"spr_grasscut2", A, 16, 5, A, A, A, A, A, A, 1},
        {"spr_dgrasscut", A, 16, 5, A, A, A, A, A, A, 1},
        {"spr_dgrasscut2", A, 16, 5, A, A, A, A, A, A, 1},
        {"spr_ngrasscut", A, 16, 5, A, A, A, A, A, A, 1},
        {"spr_ngrasscut2", A, 16, 5, A, A, A, A, A, A, 1},
        {"spr_sgrasscut", A, 16, 5, A, A, A, A, A, A, 1},
        {"spr_sgrasscut2", A, 16, 5, A, A, A, A, A, A, 1},
        {"spr_grassblade", A, 1, 5, A, A, A, A, A, A, 1},
        {"spr_fgrass", A, 32, 23, A, A, A, A, A, A, 1},
        // Menus, cursor and pause.
        {"spr_hsv1", 853, 85, 10, 42, 0, A, A, A, A, 1},
        {"spr_hsv3", 857, 75, 10, 42, 0, A, A, A, A, 1},
        {"spr_ui", 908, 4, 7, 2, 3, A, A, A, A, 1},
        {"spr_ui2", 910, 3, 5, 1, 2, A, A, A, A, 1},
        {"spr_mouse", A, 8, 14, 2, 3, A, A, A, A, 3},
        {"spr_uiarrow", A, 8, 8, 0, 0, A, A, A, A, 1},
        {"sPaused", 920, A, A, A, A, A, A, A, A, A},
    };
    for (const Figure& f : figures) {
        const Loaded* s = Find(f.name);
        if (s == nullptr) {
            ADD_FAILURE() << f.name << " is missing";
            continue;
        }
        ExpectFigure(f, *s);
    }

    // The fighter's masks are boxes set by hand and tested as rectangles.
    for (const char* mask : {"spr_pmid", "spr_pmidb"}) {
        const Loaded* s = Find(mask);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->bbox_mode, kBBoxManual) << mask;
        EXPECT_FALSE(s->precise) << mask;
    }

    // The preview walkers: the topknot families stand a row taller.
    for (int family = 1; family <= 15; ++family) {
        const bool topknot = family >= 12;
        const Figure f{"", A, 41, topknot ? 41 : 40, 11, topknot ? 16 : 15, A, A, A, A, 8};
        const std::string name = "spr_pwalkm1_" + std::to_string(family);
        const Loaded* s = Find(name);
        ASSERT_NE(s, nullptr) << name;
        SCOPED_TRACE(name);
        ExpectFigure(f, *s);
    }
}

// The 54 pose bases, with the frame count the game fixes for every costume (0: not fixed).
struct Base {
    const char* name;
    int frames;
};
const Base kBases[] = {
    {"spr_phighmid", 0},     {"spr_phighmidwalk", 0},  {"spr_pmidlow", 0},      {"spr_pmidlowwalk", 0},
    {"spr_phighmid2", 0},    {"spr_pmidlow2", 0},      {"spr_pmid", 0},         {"spr_phigh", 0},
    {"spr_plow", 0},         {"spr_pwalkm1", 8},       {"spr_pwalkl1", 8},      {"spr_pwalkh1", 8},
    {"spr_pwalkm2", 8},      {"spr_pwalkl2", 8},       {"spr_pwalkh2", 8},      {"spr_pmids", 4},
    {"spr_phighs", 4},       {"spr_plows", 4},         {"spr_pwalkmid1", 8},    {"spr_pwalklow1", 8},
    {"spr_pwalkhigh1", 8},   {"spr_pwalkmid2", 8},     {"spr_pwalklow2", 8},    {"spr_pwalkhigh2", 8},
    {"spr_pstand", 0},       {"spr_pwalk", 0},         {"spr_pwait", 0},        {"spr_pmidb", 0},
    {"spr_phighb", 0},       {"spr_plowb", 0},         {"spr_pmidb2", 0},       {"spr_phighb2", 0},
    {"spr_plowb2", 0},       {"spr_pdodge", 3},        {"spr_pdodgehigh", 3},   {"spr_pdodgelow", 3},
    {"spr_pbackstep", 3},    {"spr_pbackstephigh", 3}, {"spr_pbacksteplow", 3}, {"spr_pdodge2", 3},
    {"spr_pdie", 0},         {"spr_pdie2", 0},         {"spr_pdie3", 0},        {"spr_pdie4", 0},
    {"spr_pdie5", 0},        {"spr_pdie6", 0},         {"spr_ptop", 0},         {"spr_phead", 0},
    {"spr_pshove", 5},       {"spr_pturnmid", 2},      {"spr_pturnhigh", 2},    {"spr_pturnlow", 2},
    {"spr_pturn", 2},        {"spr_pdraw", 5},
};

// Which families draw a base themselves; the others borrow another family's.
bool FamilyHas(const std::string& base, int family)
{
    if (base == "spr_pdie2" || base == "spr_pdie5") return family >= 8 || (family & 2) == 0;  // no hat bit
    if (base == "spr_pdie3") return family <= 1;
    if (base == "spr_ptop") return (family & 1) == 0;  // no hak bit
    if (base == "spr_phead") return family == 0 || family == 2 || family == 8 || family == 12;
    return true;
}

TEST_F(DuelSprites, CostumeFamiliesHoldTheirPosesAndNoOthers)
{
    static_assert(sizeof kBases / sizeof kBases[0] == 54);
    int costume = 0;
    for (int family = 0; family < 16; ++family)
        for (const Base& base : kBases) {
            const std::string name = family == 0 ? base.name : std::string(base.name) + "_" + std::to_string(family);
            const Loaded* s = Find(name);
            if (!FamilyHas(base.name, family)) {
                EXPECT_EQ(s, nullptr) << name << " should be borrowed from another family";
                continue;
            }
            if (s == nullptr) {
                ADD_FAILURE() << name << " is missing";
                continue;
            }
            ++costume;
            if (base.frames != 0) {
                EXPECT_EQ(s->frames, base.frames) << name;
            }
            EXPECT_GT(s->frames, 0) << name;
        }
    EXPECT_EQ(costume, 822);

    // The sprites the costume alarm names in its examples.
    for (const char* name : {"spr_pmid_6", "spr_pdie2_4", "spr_pdie3_1", "spr_ptop_6", "spr_ptop_14", "spr_phead_2",
                             "spr_phead_12", "spr_pdie_14", "spr_pmid_15"})
        EXPECT_NE(Find(name), nullptr) << name;

    // Death sprites stay long enough for their bleeding windows and restarts.
    struct Death {
        const char* name;
        int more_than;  // the highest frame the fighter's code refers to
    };
    const Death deaths[] = {{"spr_pdie", 12}, {"spr_pdie2", 7}, {"spr_pdie3", 8}, {"spr_pdie4", 5},
                            {"spr_pdie5", 8}, {"spr_pdie6", 8}};
    for (const Death& d : deaths) {
        const Loaded* s = Find(d.name);
        ASSERT_NE(s, nullptr) << d.name;
        EXPECT_GT(s->frames, d.more_than) << d.name;
    }
}

// A box of `s` placed at (x, y) with the given scale, in room pixels (right and bottom inclusive).
struct RoomBox {
    double left, top, right, bottom;
};
RoomBox Placed(const Loaded& s, double x, double y, double xscale, double yscale)
{
    return {x + (s.left - s.origin_x) * xscale, y + (s.top - s.origin_y) * yscale,
            x + (s.right + 1 - s.origin_x) * xscale - 1, y + (s.bottom + 1 - s.origin_y) * yscale - 1};
}

TEST_F(DuelSprites, FloorsAndWallsCoverTheDuelRoom)
{
    // The floor: `obj_wall` at (0, 160), 9 x 2 on outdoor stages, 1 x 1 with the indoor floors.
    struct Floor {
        const char* name;
        double xscale, yscale;
    };
    const Floor floors[] = {{"spr_wall", 9, 2},     {"spr_wall3", 9, 2},    {"spr_wall4", 9, 2},
                            {"spr_wall5", 9, 2},    {"spr_wall6", 9, 2},    {"spr_bgfloor", 1, 1},
                            {"spr_bgfloor2", 1, 1}, {"spr_bgfloor3", 1, 1}};
    for (const Floor& f : floors) {
        const Loaded* s = Find(f.name);
        ASSERT_NE(s, nullptr) << f.name;
        const RoomBox b = Placed(*s, 0, 160, f.xscale, f.yscale);
        EXPECT_LE(b.left, 0) << f.name;
        EXPECT_GE(b.right, 287) << f.name;
        EXPECT_EQ(b.top, 160) << f.name;  // the fighters' floor line
        EXPECT_GE(b.bottom, 215) << f.name;
    }
    // The side blocks: `obj_solid` and `obj_boundary` at x -16 and 272, 1 x 5, from y 0 to the floor.
    const Loaded* side = Find("spr_wall2");
    ASSERT_NE(side, nullptr);
    for (double x : {-16.0, 272.0}) {
        const RoomBox b = Placed(*side, x, 0, 1, 5);
        EXPECT_EQ(b.top, 0);
        EXPECT_GE(b.bottom, 159);
    }
}

TEST_F(DuelSprites, ADeadBodysMaskCollidesWithNothing)
{
    const Loaded* empty = Find("spr_empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_GE(empty->frames, 1);
    // Box tests always meet a box, so only a precise mask with no solid pixel keeps the body out of the collision pass.
    EXPECT_TRUE(empty->precise);
    EXPECT_EQ(empty->solid_mask_pixels, 0);
}

TEST_F(DuelSprites, EverySpriteHasFrames)
{
    EXPECT_GT(g_sprite_slots, 920);  // up to sPaused
    for (const auto& [name, s] : g_sprites) {
        EXPECT_GT(s.frames, 0) << name;
        EXPECT_GT(s.width, 0) << name;
        EXPECT_GT(s.height, 0) << name;
    }
}

}  // namespace
