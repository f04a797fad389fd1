// The controller's room start: picture size, stage and variant, the stage's
// dressing, the fighters from the spawn records, the start sound, the
// opening delay and the blood-stain layer. Dressing follows the stage
// tables' order of creation and of random draws, which decides the order
// `with` visits the new objects and the order they draw in.
#include <initializer_list>

#include "game/duel_assets.h"
#include "game/match/match_calls.h"
#include "game/match/match_events.h"
#include "game/native.h"
#include "game/script_ids.h"
#include "game/tables.h"
#include "game/vars.h"
#include "runner/builtins/builtins_instance.h"
#include "runner/instances/instance.h"

namespace match {

namespace {

// Rebuilds the room for a new round: it sizes the picture, settles on a stage word, lets that
// stage's function pick a variant and write its backgrounds, floor, sound and weather, and then
// turns spawn records into fighters. The stage functions report back through the controller's
// variables and through the cold flag. Defaults therefore have to be written before the stage
// function runs, while tint and cold can be passed on only once the fighters exist. Small helpers
// create the weather and props and tolerate a creation that returns null.
struct Field {
    int32_t slot;
    double value;
};

// SetBuiltin takes the value before the array index, so slot goes last. The stages fill slots 0
// and 4, and room start fills slot 1 afterwards.
void SetBackground(CInstance* self, int32_t slot, double background)
{
    SetBuiltin(self, "background_index", background, slot);
}

// Blades at x = 8, 24, ..., 280; each new blade may get a random `yset`
// (drawn right after its creation) and a frame.
void GrassRow(float y, bool with_yset = false, int64_t low = 0, int64_t high = 0, bool blood = false)
{
    // Odd values from 1 to 35 give 18 blades, 16 apart. A blade that could not be created also
    // skips its random draw.
    for (int32_t i = 1; i < 36; i += 2) {
        CInstance* blade = Create(asset::obj_grass, float(i * 8), y);
        if (blade == nullptr) continue;
        if (with_yset) SetNum(blade, var::yset, double(Call(blade, "irandom_range", {double(low), double(high)})));
        if (blood) SetBuiltin(blade, "image_index", 1);
    }
}

// Every blade: one of two sprites, then a mark.
void Grass(int32_t a, int32_t b, int32_t slot, double value)
{
    // Restyles only blades that already exist, so GrassRow has to run first. Choose is called once
    // per blade, which means a full row uses 18 random draws.
    With(asset::obj_grass, [&](CInstance* blade) {
        SetBuiltin(blade, "sprite_index", Choose({double(a), double(b)}));
        SetNum(blade, slot, value);
    });
}
void DarkGrass() { Grass(asset::spr_dgrass, asset::spr_dgrass2, var::dark, 1); }
void SnowGrass() { Grass(asset::spr_sgrass, asset::spr_sgrass2, var::snow, 1); }
// Shares the dark slot with DarkGrass but stores 2 instead of 1, so code reading it can tell the
// two apart.
void NightGrass() { Grass(asset::spr_ngrass, asset::spr_ngrass2, var::dark, 2); }
void RedGrass()
{
    With(asset::obj_grass, [&](CInstance* blade) {
        SetBuiltin(blade, "sprite_index", Choose({double(asset::spr_dgrass), double(asset::spr_dgrass2)}));
        // 128 is 0x000080, and with red in the lowest byte that is a half-bright red tint.
        SetBuiltin(blade, "image_blend", 128);
    });
}

// The fields are written after Create returns, so they replace whatever the new object held in
// those slots. The result may be null, and callers that use it must check.
CInstance* Make(int32_t object, std::initializer_list<Field> fields)
{
    CInstance* inst = Create(object, 0, 0);
    if (inst != nullptr)
        for (const Field& f : fields) SetNum(inst, f.slot, f.value);
    return inst;
}
// With no fields given, the controller object keeps its own settings.
void Wind(std::initializer_list<Field> fields = {}) { Make(asset::obj_windcontroller, fields); }
void Rain(std::initializer_list<Field> fields = {}) { Make(asset::obj_raincontroller, fields); }
void Fog(std::initializer_list<Field> fields = {}) { Make(asset::obj_fogcontroller, fields); }
void Snow() { Make(asset::obj_snowcontroller, {}); }

// The defaults mean "leave the object's value alone". They lie outside the values used here: a
// blend of 0 is a real colour, black, so the marker has to be negative, and a depth may itself be
// negative, so its marker is far below any depth in use.
struct PropSpec {
    int32_t sprite;
    double speed = -1;  // below 0: the object's own
    double depth = -1e9;
    double blend = -1;
};
void Prop(const PropSpec& p)
{
    CInstance* inst = Create(asset::obj_sprite, 0, 0);
    if (inst == nullptr) return;
    SetBuiltin(inst, "sprite_index", p.sprite);
    if (p.speed >= 0) SetBuiltin(inst, "image_speed", p.speed);
    // Compares against a limit well above the -1e9 marker, so no exact floating-point match is
    // needed.
    if (p.depth > -1e8) SetBuiltin(inst, "depth", p.depth);
    if (p.blend >= 0) SetBuiltin(inst, "image_blend", p.blend);
}

void Floor(int32_t sprite)
{
    With(asset::obj_wall, [&](CInstance* wall) { SetBuiltin(wall, "sprite_index", sprite); });
}
// Hidden walls stay in the room as instances; room start makes them visible again before the next
// dressing.
void FloorHidden()
{
    With(asset::obj_wall, [&](CInstance* wall) { SetBuiltin(wall, "visible", 0); });
}
void FloorIndoor(int32_t sprite)
{
    With(asset::obj_wall, [&](CInstance* wall) {
        // Resets any stretching of the wall so the floor sprite is drawn at its own size.
        SetBuiltin(wall, "image_xscale", 1);
        SetBuiltin(wall, "image_yscale", 1);
        SetBuiltin(wall, "sprite_index", sprite);
    });
}

// Each stage's dressing; `cold` is set for the cold variants.
void Indoors(CInstance* self)
{
    // The variant is drawn before anything is created. Only variant 1 makes a second draw, for
    // rain, so the number of random draws depends on the branch.
    const int variant = int(Choose({0, 1, 2}));
    double rain = 0;
    if (variant == 0) {
        SetBackground(self, 0, asset::bg_indoors);
        SetNum(self, var::bgs, asset::s_interior);
        FloorIndoor(asset::spr_bgfloor);
    } else if (variant == 1) {
        rain = Choose({0, 1});
        SetBackground(self, 0, asset::bg_interiordawn);
        // The sound follows the rain draw, and the same value later marks the back wall, which
        // keeps what is heard and what is seen in step.
        SetNum(self, var::bgs, rain == 0 ? asset::s_interiornight : asset::s_rainindoors);
        FloorIndoor(asset::spr_bgfloor2);
    } else {
        rain = 1;
        SetBackground(self, 0, asset::bg_interiorrain);
        SetNum(self, var::bgs, asset::s_rainindoors);
        FloorIndoor(asset::spr_bgfloor3);
    }
    CInstance* wall = Create(asset::obj_backwall, 0, 0);
    if (wall == nullptr) return;
    // Written only when it rains; otherwise the wall keeps its own value.
    if (rain == 1) SetNum(wall, var::rain, 1);
    if (variant == 1) {
        SetNum(wall, var::rcolour, Call(self, "make_colour_rgb", {206, 171, 88}));
        SetNum(wall, var::c, kWhite);
    }
}

void Plains(CInstance* self, bool& cold)
{
    SetNum(self, var::waterfloor, 1);
    // This background and the spr_wall3 floor below are what variant 2 keeps; the other two
    // variants replace both.
    SetBackground(self, 0, asset::background6);
    GrassRow(160);
    Floor(asset::spr_wall3);
    const int variant = int(Choose({0, 1, 2}));
    if (variant == 0) {
        // The flag belongs to room start, which passes it to the fighters after they are made.
        // Variant 2 leaves it false.
        cold = true;
        Rain();
        SetNum(self, var::bgs, asset::s_rain);
        SetBackground(self, 0, asset::background7);
        Fog();
        DarkGrass();
        SetBackground(self, 4, asset::bg_grassoverlaydark);
        Floor(asset::spr_wall4);
        Wind({{var::force, 0.5}});
    } else if (variant == 1) {
        cold = true;
        SetNum(self, var::bgs, asset::s_snow);
        Fog();
        Snow();
        SetBackground(self, 0, asset::background11);
        SnowGrass();
        SetBackground(self, 4, asset::bg_grassoverlaysnow);
        Floor(asset::spr_wall6);
        Wind({{var::force, 0.2}, {var::freq, 1}});
    } else {
        SetBackground(self, 4, asset::bg_grassoverlay);
        SetNum(self, var::bgs, asset::s_morning2);
        Wind();
    }
}

void Waterfall(CInstance* self)
{
    SetNum(self, var::waterfloor, 1);
    GrassRow(160);
    // A starting value: variant 0 swaps it for the lighter overlay, variant 1 keeps it.
    SetBackground(self, 4, asset::bg_grassoverlaydark);
    const int variant = int(Choose({0, 1}));
    SetNum(self, var::bgs, asset::s_waterfall);
    if (variant == 0) {
        SetBackground(self, 0, asset::bg_waterfall);
        Prop({asset::spr_waterfall2, 0.2});
        // The -1 keeps the object's animation speed and 100 is the depth. Larger depths are drawn
        // earlier, so this prop ends up behind those with smaller ones.
        Prop({asset::spr_bg2, -1, 100});
        DarkGrass();
        Floor(asset::spr_wall4);
        SetBackground(self, 4, asset::bg_grassoverlay);
        Fog();
        Wind({{var::force, 0.02}, {var::freq, 1}});
    } else {
        SetBackground(self, 0, asset::bg_waterfall2);
        Prop({asset::spr_waterfall3, 0.2});
        // The same prop as in variant 0, but with a blend of 0, which turns it into a black
        // silhouette.
        Prop({asset::spr_bg2, -1, 100, 0});
        DarkGrass();
        Floor(asset::spr_wall4);
        Fog();
        Wind({{var::force, 0.02}, {var::freq, 1}});
        // Rain is a separate draw, made after the grass has used its own, and it replaces the
        // waterfall sound set above.
        if (Choose({0, 1}) == 1) {
            Rain();
            SetNum(self, var::bgs, asset::s_waterfall2);
        }
    }
}

void Pyramid(CInstance* self, bool& cold)
{
    FloorHidden();
    SetBackground(self, 4, asset::bg_field1);
    GrassRow(160, true, -2, 0);
    // Unlike the other stages, this one does not choose its main variant at random: it steps
    // through time. Times 1 and 2 then make one draw between two looks.
    const int time = int(Num(self, var::time));
    if (time == 0) {
        SetBackground(self, 0, asset::background1);
        SetNum(self, var::bgs, asset::s_morning);
        SetBackground(self, 4, asset::bg_field1);
    } else if (time == 1) {
        if (Choose({0, 1}) == 0) {
            SetBackground(self, 0, asset::background4);
            SetBackground(self, 4, asset::bg_field1);
            SetNum(self, var::bgs, asset::s_morning2);
        } else {
            cold = true;
            SetNum(self, var::bgs, asset::s_snow);
            Fog();
            Snow();
            SetBackground(self, 0, asset::background12);
            SetBackground(self, 4, asset::bg_field5);
            SnowGrass();
            Wind({{var::force, 0.2}, {var::freq, 1}});
        }
    } else if (time == 2) {
        if (Choose({0, 1}) == 0) {
            cold = true;
            Rain();
            SetNum(self, var::bgs, asset::s_rain);
            SetBackground(self, 0, asset::background8);
            SetBackground(self, 4, asset::bg_field2);
            Fog();
        } else {
            SetNum(self, var::bgs, asset::s_evening);
            SetBackground(self, 0, asset::background3);
            SetBackground(self, 4, asset::bg_field2);
        }
        // Both looks at time 2 share the dark grass, so it is applied after the inner branch and
        // its random draws come last.
        DarkGrass();
    }
    // Advances once per visit to this stage, giving 0, 1, 2, 0: from 2 it becomes 3, which is over
    // the limit and returns to 0. Room start does not reset it, and that is what lets the sequence
    // continue.
    SetNum(self, var::time, Num(self, var::time) + 1);
    if (Num(self, var::time) > 2) SetNum(self, var::time, 0);
}

void Blood(CInstance* self)
{
    if (Choose({0, 1}) == 0) {
        SetBackground(self, 0, asset::background9);
        SetBackground(self, 4, asset::bg_fieldblood);
        GrassRow(160, true, -2, 0, true);
        RedGrass();
        Create(asset::obj_bloodrain, 0, 0);
        SetNum(self, var::bgs, asset::s_rain);
        FloorHidden();
    } else {
        SetBackground(self, 0, asset::bg_waterfallblood);
        GrassRow(160, true, -2, 0, true);
        RedGrass();
        Prop({asset::spr_waterfallblood2, 0.2});
        Prop({asset::spr_bg2, -1, 100, 0});
        Wind({{var::force, 0.5}, {var::freq, 1}});
        // The waterfall look halves the opacity of the blood rain, while the field look leaves it
        // as created.
        if (CInstance* b = Create(asset::obj_bloodrain, 0, 0)) SetBuiltin(b, "image_alpha", 0.5);
        SetNum(self, var::bgs, asset::s_waterfall2);
        Floor(asset::spr_wall5);
    }
}

// Temple and arena hand their floor reflection to the fighters a step later.
void ReflectiveFloor(CInstance* self)
{
    FloorHidden();
    SetNum(self, var::frandom, 4);
    // The value is 1 and the index is 2: alarm 2 of the controller is set to fire after one step.
    SetBuiltin(self, "alarm", 1, 2);
}

void Temple(CInstance* self, bool& cold)
{
    const int variant = int(Choose({0, 1, 2, 3, 4}));
    // Computed up front although only variants 2 and 3 use it; it makes no random draw, so the
    // stage's sequence is unaffected.
    const double warm = Call(self, "make_colour_rgb", {225, 195, 155});
    switch (variant) {
    case 0:
        Rain({{var::frandom, 30}, {var::floorheight, 176}});
        SetNum(self, var::bgs, asset::s_rain);
        SetNum(self, var::reflection, 0.25);
        SetBackground(self, 0, asset::bg_templerain);
        Fog({{var::frandom, 40}});
        break;
    case 1:
        SetNum(self, var::bgs, asset::s_morning2);
        SetBackground(self, 0, asset::bg_temple);
        SetNum(self, var::reflection, 0.025);
        break;
    case 2:
        SetNum(self, var::bgs, asset::s_evening);
        SetBackground(self, 0, asset::bg_templenight);
        SetNum(self, var::reflection, 0.08);
        // Stored on the controller here and applied as the fighters' image_blend after
        // MakeFighters.
        SetNum(self, var::blend, Call(self, "make_colour_rgb", {255, 225, 195}));
        SetNum(self, var::reflectcolour, warm);
        break;
    case 3:
        SetNum(self, var::blend, Call(self, "make_colour_rgb", {240, 194, 144}));
        SetNum(self, var::reflectcolour, warm);
        Rain({{var::frandom, 30}, {var::floorheight, 176}});
        SetNum(self, var::bgs, asset::s_rain);
        SetNum(self, var::reflection, 0.25);
        SetBackground(self, 0, asset::bg_templenightrain);
        break;
    // Variant 4, the only cold one in the temple.
    default:
        cold = true;
        SetNum(self, var::bgs, asset::s_morning);
        SetBackground(self, 0, asset::bg_templefog);
        SetNum(self, var::reflection, 0.03);
        Fog({{var::frandom, 20}, {var::fdepth, -12}});
        break;
    }
    ReflectiveFloor(self);
}

void Outskirts(CInstance* self, bool& cold)
{
    // The row is 2 lower than on the other grass stages, and yset is drawn from -3 to -1 instead
    // of -2 to 0.
    GrassRow(162, true, -3, -1);
    const int variant = int(Choose({0, 1, 2}));
    if (variant == 0) {
        cold = true;
        NightGrass();
        // The wind settings are the same in all three variants, but their place differs: here they
        // follow the grass draws, while in the rain variant they come before them. Merging the
        // calls would change the order of creation and draws.
        Wind({{var::force, 0.05}, {var::freq, 2}});
        SetBackground(self, 0, asset::bg_field);
        SetNum(self, var::bgs, asset::s_field_night);
    } else if (variant == 1) {
        Wind({{var::force, 0.05}, {var::freq, 2}});
        SetBackground(self, 0, asset::bg_fieldday);
        SetNum(self, var::bgs, asset::s_morning2);
    } else {
        Wind({{var::force, 0.05}, {var::freq, 2}});
        Rain({{var::floorheight, 160}, {var::hspd, 0.8}});
        DarkGrass();
        SetBackground(self, 0, asset::bg_fieldrain);
        SetNum(self, var::bgs, asset::s_rain);
    }
    FloorHidden();
}

void Arena(CInstance* self, bool& cold)
{
    const int variant = int(Choose({0, 1, 2}));
    if (variant == 0) {
        cold = true;
        Rain({{var::frandom, 30}, {var::floorheight, 176}});
        SetNum(self, var::bgs, asset::s_rain);
        SetNum(self, var::reflection, 0.3);
        SetBackground(self, 0, asset::bg_arenarain);
        Fog({{var::frandom, 40}});
    } else if (variant == 1) {
        SetNum(self, var::bgs, asset::s_snow);
        SetBackground(self, 0, asset::bg_arena);
        SetNum(self, var::reflection, 0.15);
    } else {
        SetNum(self, var::bgs, asset::s_evening);
        SetBackground(self, 0, asset::bg_arenasunset);
        SetNum(self, var::reflection, 0.2);
    }
    // Runs after the variant has stored its reflection strength, so the value is in place when the
    // alarm fires.
    ReflectiveFloor(self);
}

void Custom(CInstance* self)
{
    // Both pictures come from the controller's variables and not from the fixed assets the other
    // stages use.
    SetBackground(self, 0, Num(self, var::custombg));
    SetBackground(self, 4, Num(self, var::custombgf));
    With(asset::obj_wall, [&](CInstance* wall) {
        SetBuiltin(wall, "image_xscale", 1);
        SetBuiltin(wall, "image_yscale", 1);
        SetBuiltin(wall, "sprite_index", asset::spr_bgfloor);
        SetBuiltin(wall, "visible", 0);
    });
    SetNum(self, var::bgs, asset::s_interior);
    if (CInstance* wall = Create(asset::obj_backwall, 0, 0)) SetNum(wall, var::screen, -4);
}

void PictureSize(CInstance* self)
{
    const RValue* cropped = Game_GlobalSlot(global_var::cropped);
    const double mode = cropped != nullptr ? Real(*cropped) : 0;
    const double app = Builtin(self, "application_surface");
    struct Band {
        double mode, height, top;
    };
    // Mode 2 shows room rows 26 to 206 and mode 1 rows 36 to 198, both 288 wide, which gives 16:10
    // and 16:9 pictures.
    const Band bands[] = {{2, 180, 26}, {1, 162, 36}};
    for (const Band& b : bands)
        if (Game_RealEqual(mode, b.mode)) {
            SetBuiltin(self, "view_wview", 288, 0);
            SetBuiltin(self, "view_hview", b.height, 0);
            SetBuiltin(self, "view_yview", b.top, 0);
            // Draw End adds this to the counters' y and uses it in the mirror arithmetic, so it
            // must stay equal to the top of the view.
            SetNum(self, var::viewoffset, b.top);
            // The application surface gets the size of the view, so one room unit remains one
            // pixel.
            Call(self, "surface_resize", {app, 288, b.height});
            return;
        }
    // Mode 0, also used when the global is missing, is the full 288 by 216 picture. It resets the
    // offset but leaves the view variables as they are.
    if (Game_RealEqual(mode, 0)) {
        SetNum(self, var::viewoffset, 0);
        Call(self, "surface_resize", {app, 288, 216});
    }
}

void MakeFighters(CInstance* self)
{
    With(asset::obj_pspawner, [&](CInstance* spawner) {
        const bool ai = IsWord(spawner, var::pad_num, "ai");
        if (ai) {
            // The costume is written to the spawn record first and reaches the fighter through the
            // copy below. Player records skip this block and keep the costume they already hold.
            SetNum(spawner, var::hat, Choose({0, 1}));
            SetNum(spawner, var::hak, Choose({0, 1}));
            SetNum(spawner, var::robe, Choose({0, 1}));
            SetWord(spawner, var::hair, ChooseWord({"short", "long", "topknot"}));
        }
        CInstance* f = Create(asset::obj_player, spawner->x, spawner->y);
        if (f == nullptr) return;
        for (int32_t slot : {var::hold, var::pad_num, var::colorOut, var::flaw}) CopyVar(f, slot, spawner, slot);
        SetBuiltin(f, "image_xscale", spawner->image_xscale);
        // Room start sets the counter to 0, so the first fighter gets 0 and the second 1. A failed
        // creation returns earlier and uses up no tag. Afterwards the counter holds the next free
        // tag, which ControllerAlarm4 carries on from.
        SetNum(f, var::tag, Num(self, var::tag));
        SetNum(self, var::tag, Num(self, var::tag) + 1);
        for (int32_t slot : {var::hat, var::hak, var::robe, var::hair}) CopyVar(f, slot, spawner, slot);
        if (ai) {
            RValue r = RValue_MakeUndefined();
            // Has to follow the copy of flaw and the costume, so the script finds them on the
            // fighter. The returned value is freed because it may own memory.
            Game_CallScript(script_id::scr_flaw, f, self, &r, {});
            RValue_Free(&r);
        }
    });
}

}  // namespace

MATCH_ENTRY(ControllerRoomStart)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kRoomStart]);
    PictureSize(self);
    // The old sound must be stopped before the stage function overwrites bgs; after that its
    // handle would be lost and it would play on under the new one.
    if (Call(self, "audio_is_playing", {Num(self, var::bgs)}) > 0.5) Call(self, "audio_stop_sound", {Num(self, var::bgs)});
    // Plains and Waterfall only ever switch water on, so it has to be cleared for the other
    // stages.
    SetNum(self, var::waterfloor, 0);
    SetNum(self, var::frandom, 0);
    SetNum(self, var::tag, 0);
    bool cold = false;

    // Nine entries with grass and pyramid listed twice: each of those has 2 chances in 9 and the
    // others 1 in 9. The pick stays in stagepick, so "random" chooses again on the next room
    // start.
    if (IsWord(self, var::stagepick, "random"))
        SetWord(self, var::stage,
                ChooseWord({"grass", "grass", "pyramid", "pyramid", "waterfall", "temple", "arena", "indoors", "field"}));
    else
        CopyVar(self, var::stage, self, var::stagepick);

    // Undoes FloorHidden; stages that want no floor hide it again.
    With(asset::obj_wall, [&](CInstance* wall) { SetBuiltin(wall, "visible", 1); });
    With(asset::obj_player, [&](CInstance* f) {
        SetNum(f, var::reflection, 0);
        SetNum(f, var::reflectcolour, kWhite);
    });
    // Neutral values for stages that set no reflection or tint. They must come before the
    // dressing, because Temple and Arena overwrite them.
    SetNum(self, var::reflection, 0);
    SetNum(self, var::reflectcolour, kWhite);
    SetNum(self, var::blend, kWhite);

    SetNum(self, var::r, Call(self, "random_range", {0, 100}));
    // About one start in a hundred turns into the blood stage, even when a fixed stage was picked.
    // Only stage is overwritten, so the player's choice in stagepick survives.
    if (Num(self, var::r) >= 99 - 1e-10) SetWord(self, var::stage, "blood");

    // A word that matches none of these leaves the room with the defaults set above.
    if (IsWord(self, var::stage, "indoors")) Indoors(self);
    else if (IsWord(self, var::stage, "grass")) Plains(self, cold);
    else if (IsWord(self, var::stage, "waterfall")) Waterfall(self);
    else if (IsWord(self, var::stage, "pyramid")) Pyramid(self, cold);
    else if (IsWord(self, var::stage, "blood")) Blood(self);
    else if (IsWord(self, var::stage, "temple")) Temple(self, cold);
    else if (IsWord(self, var::stage, "field")) Outskirts(self, cold);
    else if (IsWord(self, var::stage, "arena")) Arena(self, cold);
    else if (IsWord(self, var::stage, "custom")) Custom(self);

    MakeFighters(self);
    PlaySound(self, asset::s_start, false, SoundVolume());
    // Starting slightly above 1 gives Draw End one more black frame before the picture begins to
    // appear.
    SetNum(self, var::fade, 1.1);
    SetNum(self, var::fadein, 0);
    SetBuiltin(self, "alarm", 2, 1);
    // Runs after MakeFighters so that the new fighters are included, and after the dressing so
    // that blend and cold are final.
    With(asset::obj_player, [&](CInstance* f) {
        SetBuiltin(f, "image_blend", Num(self, var::blend));
        if (cold) SetNum(f, var::cold, 1);
    });
    SetBackground(self, 1, asset::bg_overlay);
    const RValue* water = Game_GlobalSlot(global_var::water);
    // The water setting has the last word: 0 removes the reflection a stage has just asked for,
    // while a missing global leaves it on.
    if (water != nullptr && Game_RealEqual(Real(*water), 0)) SetNum(self, var::waterfloor, 0);
    if (Game_RealEqual(Num(self, var::intro), 1)) {
        // Sets the fighters' alarm 2 to 60 steps. Since intro is cleared right after, later starts
        // skip this.
        With(asset::obj_player, [&](CInstance* f) { SetBuiltin(f, "alarm", 60, 2); });
        SetNum(self, var::intro, 0);
    }
    // Tests for the snow object itself and not for cold, because cold is also set by rain, fog and
    // night variants that have no snow.
    if (Instance_Exists(self, self, asset::obj_snowcontroller))
        With(asset::obj_player, [&](CInstance* f) { SetNum(f, var::ss_footstep, asset::s_snowstep); });
    Create(asset::obj_bloodsurf, 0, 0);
    return result;
}

}  // namespace match
