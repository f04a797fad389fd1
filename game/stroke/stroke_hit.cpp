// A stroke over a fighter, once a step while they overlap, in stages that
// share three decisions: the guard (a block with its counter window and the
// attacker's recoil), the hit decision in the one step of the hit window
// (evasion, a kill with its death type, a graze), the last-chance block and
// whether the victim is now dead, the chop of a corpse, and the close of a
// lethal stroke that bloodies its side's blades. A stage that destroys the
// stroke does not end the event; the stroke stays readable to its end.
#include "game/stroke/stroke_hit.h"

#include "game/duel_assets.h"
#include "game/effects/calls.h"
#include "game/stroke/stroke.h"
#include "game/tables.h"
#include "game/vars.h"

using namespace fx;

namespace {
// Settles what happens when a stroke overlaps a fighter, by passing one StrokeHit through five
// stages in a fixed order. The guard stage sets deadhit and unguarded; the hit stage acts on
// unguarded and may clear it when the blow is evaded or misses. A cleared flag lets the
// last-chance stage try a block, after which that stage records victimdead. The chop stage works
// from deadhit, and the close stage ends the stroke when victimdead is set. Lasting results go
// straight into the slots of the stroke, the victim and the fighters sharing the stroke's tag.
constexpr int32_t kHitEntry = 167;

bool SameSide(CInstance* a, CInstance* b) { return SameValue(Game_Slot(a, var::tag), Game_Slot(b, var::tag)); }

// The guard reach for a guard height: how far the guard box passes the front edge.
void SetGuardReach(CInstance* stroke, CInstance* victim)
{
    // Starts from 6 so that a guard other than the three stances still gets a defined reach. A
    // negative reach pulls the front edge back into the body.
    SetNum(stroke, var::b, 6);
    if (Is(victim, var::block, "mid")) SetNum(stroke, var::b, 6);
    if (Is(victim, var::block, "high")) SetNum(stroke, var::b, -8);
    if (Is(victim, var::block, "low")) SetNum(stroke, var::b, -4);
}

// The victim's box widened by the stroke's `b` on the side it faces meets the stroke.
bool GuardBoxMeets(CInstance* stroke, CInstance* victim)
{
    double l, t, r, bottom;
    Box(victim, &l, &t, &r, &bottom);
    const double b = Num(stroke, var::b);
    // With a box from 100 to 116 and a reach of 6, a victim facing right is tested over 100 to 122
    // and one facing left over 94 to 116. A reach of -8 facing right leaves 100 to 108.
    if (Eq(victim->image_xscale, 1)) return RectMeets(stroke, l, t, r + b, bottom, stroke->id, false);
    return RectMeets(stroke, l - b, t, r, bottom, stroke->id, false);
}

void BlockSound(CInstance* self) { PlaySfx(self, asset::s_block, 0.8, 1.2); }

// --- guard resolution ---

void Block(CInstance* stroke, CInstance* victim)
{
    // Chooses between two sets of numbers: a stroke caught at frame 0.1 puts the victim's pose at
    // 0.8 with a knock of 1.2, one caught at frame 1 puts it at 0.6 with 1.4.
    const bool early = Le(stroke->image_index, 0.2);
    // The victim's reaction.
    SetNum(victim, var::strikebuffer, 0);
    SetNum(victim, var::countertime, 8);
    // This test and the one for "turn" must come before the state is overwritten with "block". A
    // busy victim can get here because GuardStage accepts the first 0.2 frames of any animation;
    // it gets half the counter time.
    if (Is(victim, var::state, "busy")) {
        SetNum(victim, var::strikebuffer, 1);
        SetNum(victim, var::countertime, 4);
    }
    if (Is(victim, var::state, "turn")) victim->SetImageXScale(-victim->image_xscale);
    SetNum(victim, var::hitstop, 1);
    // Also keeps LastChanceStage from blocking the same stroke again in this event, as that stage
    // asks for an idle victim.
    SetWord(victim, var::state, "block");
    SetNum(victim, var::caninput, 0);
    SetNum(victim, var::blockbuffer, 1);
    if (Is(stroke, var::height, "mid")) victim->SetSpriteIndex(int32_t(Num(victim, var::anim_blockmid)));
    if (Is(stroke, var::height, "high")) victim->SetSpriteIndex(int32_t(Num(victim, var::anim_blockhigh)));
    if (Is(stroke, var::height, "low"))
        victim->SetSpriteIndex(int32_t(Num(victim, early ? var::anim_blocklow : var::anim_blockmid)));
    victim->image_index = early ? 0.8f : 0.6f;
    const double knock = early ? 1.2 : 1.4;
    // Raises the counter to at least 16 and keeps a higher one: 5 becomes 16, 20 stays.
    if (Le(Num(victim, var::misscounter), 16)) SetNum(victim, var::misscounter, 16);
    AddNum(victim, var::missdelay, 1);
    SetNum(victim, var::hspd, stroke->image_xscale * knock);

    // The attacker's side recoils.
    With(asset::obj_player, [stroke, victim](CInstance* f) {
        if (!SameSide(f, stroke)) return;
        bool far = false;
        const double distance = PointDistance(f->x, f->y, victim->x, victim->y);
        if (Is(stroke, var::height, "mid")) {
            // Beyond 50 pixels a mid attacker keeps its sprite and frame, yet still takes the
            // block state, the pause and the recoil below. High and low strokes have no such
            // distance test.
            if (Le(distance, 50)) f->SetSpriteIndex(int32_t(Num(f, var::anim_blockmid2)));
            else far = true;
        }
        if (Is(stroke, var::height, "high")) f->SetSpriteIndex(int32_t(Num(f, var::anim_blockhigh2)));
        if (Is(stroke, var::height, "low")) f->SetSpriteIndex(int32_t(Num(f, var::anim_blocklow2)));
        SetNum(f, var::hitstop, 1);
        SetNum(f, var::caninput, 0);
        SetWord(f, var::state, "block");
        if (!far) f->image_index = 0.3f;
        SetNum(f, var::strikebuffer, 0);
        SetNum(f, var::hspd, -stroke->image_xscale);
    });

    // Blocked before the swing's animation moved: its afterimage.
    if (Eq(stroke->image_index, 0)) {
        if (CInstance* n = Create(asset::obj_anim, stroke->x, stroke->y)) {
            n->SetImageXScale(stroke->image_xscale);
            SetDepth(n, -5);
            int32_t sprite = stroke->sprite_index;
            // Both points use the stroke's y, so only the horizontal gap counts: a stroke at x 100
            // and a victim at x 140 are 40 apart however their heights differ. Past 50 the
            // stroke's own sprite is kept.
            if (Le(PointDistance(stroke->x, stroke->y, victim->x, stroke->y), 50)) {
                if (Is(stroke, var::height, "mid")) sprite = int32_t(Num(stroke, var::anim_sblockmid));
                if (Is(stroke, var::height, "high")) sprite = int32_t(Num(stroke, var::anim_sblockhigh));
                if (Is(stroke, var::height, "low")) sprite = int32_t(Num(stroke, var::anim_sblocklow));
            }
            n->SetSpriteIndex(sprite);
        }
    }
    if (CInstance* shine = Create(asset::obj_shine, stroke->x + 16 * stroke->image_xscale, stroke->y))
        shine->image_alpha = 0.7f;
    // The calls below and the later stages still read the stroke, so its memory must outlast this
    // call.
    Destroy(stroke);
    BlockSound(stroke);
    if (Eq(Num(stroke, var::blood), 1)) Stroke_ShedBlood(stroke, victim);
}

void GuardStage(CInstance* stroke, CInstance* victim, StrokeHit* hit)
{
    const bool alive = Gt(Num(victim, var::hp), 0);
    // Decided before any blow lands, so a fighter killed later in this event is not chopped in the
    // same run.
    hit->deadhit = !alive && Le(Num(victim, var::hp), 0) && !SameSide(victim, stroke);
    hit->unguarded = false;
    if (!alive || SameSide(victim, stroke)) return;

    // The image_index clause ignores the state, so a fighter that has just begun a swing can still
    // guard.
    const bool guarding = (Is(victim, var::state, "idle") && Eq(Num(victim, var::action), 0)) ||
                          Is(victim, var::state, "turn") || Le(victim->image_index, 0.2) ||
                          (Is(victim, var::state, "dodge") &&
                           (Eq(Num(victim, var::dodgetype), 1) ||
                            (Eq(Num(victim, var::dodgetype), 0) && !Is(victim, var::block, "mid"))));
    if (!guarding) {
        hit->unguarded = true;
        return;
    }
    // Guarding alone is not enough: the stances must match, the stroke must be before frame 2 and
    // the two must face opposite ways. A turning victim with its back to the stroke passes by the
    // next test instead, whatever its stance.
    const bool faces = SameValue(Game_Slot(victim, var::block), Game_Slot(stroke, var::height)) &&
                       Lt(stroke->image_index, 2) && !Eq(victim->image_xscale, stroke->image_xscale);
    const bool back_turned = Is(victim, var::state, "turn") && Eq(victim->image_xscale, stroke->image_xscale);
    if (!faces && !back_turned) {
        hit->unguarded = true;
        return;
    }
    // Cleared first, so that a 1 left on the stroke by an earlier run cannot pass for a catch now.
    SetNum(stroke, var::c, 0);
    SetGuardReach(stroke, victim);
    if (GuardBoxMeets(stroke, victim)) SetNum(stroke, var::c, 1);
    // Not caught yet: the next step tests afresh.
    if (!Eq(Num(stroke, var::c), 1)) return;
    Block(stroke, victim);
}

// --- hit decision ---

void HitKillSound(CInstance* self) { PlaySfx(self, int32_t(Choose({asset::s_kill, asset::s_kill2})), 0.8, 1.2); }

// Every fighter of the stroke's side still swinging gets its hit-pause.
void AttackersPause(CInstance* stroke, double killtype, bool through_cut_extra)
{
    With(asset::obj_player, [&](CInstance* f) {
        if (!SameSide(f, stroke) || !Is(f, var::state, "busy")) return;
        SetNum(f, var::hitstop, 1);
        if (through_cut_extra && Eq(killtype, 3)) SetNum(f, var::extrahitstop, 8);
    });
}

void Kill(CInstance* stroke, CInstance* victim)
{
    const double vx = victim->x, sx = stroke->x;
    double l, top, r, bottom;
    Box(victim, &l, &top, &r, &bottom);
    // A stroke at x 100 facing right has a victim at x 120 ahead of it; facing left, the same
    // victim is behind. Equal x counts as ahead either way.
    const bool ahead = (Ge(vx, sx) && Eq(stroke->image_xscale, 1)) || (Le(vx, sx) && Eq(stroke->image_xscale, -1));
    auto through = [&](double depth) {
        // Tests a vertical line of no width behind the victim's centre. For a victim at x 120
        // facing left, depth 14 gives 120 + 14 = 134, so a stroke from the left must reach that
        // far to count as through.
        const double lx = vx - depth * victim->image_xscale;
        return RectMeets(stroke, lx, top, lx, bottom, stroke->id, false);
    };
    if (Is(stroke, var::height, "mid")) {
        if (ahead) {
            SetNum(victim, var::death, Choose({6, 5}));
            // Replaces the draw above when the blade is through: one chance in three of death type
            // 3, otherwise 1.
            if (through(14)) SetNum(victim, var::death, Eq(Choose({0, 0, 1}), 1) ? 3 : 1);
        } else {
            SetNum(victim, var::death, 1);
        }
    }
    if (Is(stroke, var::height, "high")) {
        if (ahead) {
            SetNum(victim, var::death, Choose({2, 5}));
            if (through(4)) SetNum(victim, var::death, Eq(Choose({0, 0, 1}), 1) ? 3 : 2);
        } else {
            // Stands for no kill: the check below then leaves hp alone and plays no kill sound,
            // though the attackers still get their pause.
            SetNum(victim, var::death, 99);
        }
    }
    if (Is(stroke, var::height, "low")) {
        if (ahead) {
            SetNum(victim, var::death, Choose({2, 1}));
            if (Eq(Num(victim, var::death), 1)) SetNum(victim, var::deathdir, -65);
        } else {
            SetNum(victim, var::death, 99);
        }
    }
    if (!Eq(Num(victim, var::death), 99)) {
        SetNum(victim, var::hp, 0);
        HitKillSound(stroke);
    }
    AttackersPause(stroke, Num(victim, var::death), true);
}

// The pairs of stroke stance and guard for which a graze or a last-moment
// block applies.
bool CrossPair(CInstance* stroke, CInstance* victim)
{
    // A high stroke against a high guard, or low against low, is not a pair; mid against mid is.
    if (Is(stroke, var::height, "high")) return Is(victim, var::block, "mid") || Is(victim, var::block, "low");
    if (Is(stroke, var::height, "low")) return Is(victim, var::block, "mid") || Is(victim, var::block, "high");
    if (Is(stroke, var::height, "mid")) return Is(victim, var::block, "mid");
    return false;
}

void Graze(CInstance* stroke, CInstance* victim, StrokeHit* hit)
{
    // Leaving here keeps unguarded set, which also rules out the last-chance block. The miss at
    // the end of this function clears it and so allows one.
    if (!Eq(Num(victim, var::action), 0) || !Eq(Num(victim, var::caninput), 1)) return;
    double l, t, r, b;
    Box(victim, &l, &t, &r, &b);
    // The body behind its 14 front columns.
    const bool inreach = Eq(victim->image_xscale, 1) ? RectMeets(stroke, l, t, r - 14, b, stroke->id, false)
                                                     : RectMeets(stroke, l + 14, t, r, b, stroke->id, false);
    SetNum(stroke, var::iii, 0);
    if (inreach && CrossPair(stroke, victim)) SetNum(stroke, var::iii, 1);
    if (Eq(Num(stroke, var::iii), 1)) {
        SetNum(victim, var::hp, 0);
        HitKillSound(stroke);
        SetNum(victim, var::death, 4);
        AttackersPause(stroke, 4, false);
        return;
    }
    hit->unguarded = false;
}

void HitStage(CInstance* stroke, CInstance* victim, bool alive_at_start, StrokeHit* hit)
{
    // Outside this window no hit is decided, and unguarded goes on to the next stage as GuardStage
    // left it.
    if (!alive_at_start || !Ge(stroke->image_index, 1.2) || !Le(stroke->image_index, 1.35)) return;
    if (hit->unguarded) {
        const bool dodging = Is(victim, var::state, "dodge");
        // Mid strokes are evaded by dodge types other than 2 or by iframesh, high and low ones by
        // type 2 or by iframesv.
        if (Is(stroke, var::height, "mid")) {
            if ((dodging && !Eq(Num(victim, var::dodgetype), 2)) || Eq(Num(victim, var::iframesh), 1))
                hit->unguarded = false;
        } else if (Is(stroke, var::height, "high") || Is(stroke, var::height, "low")) {
            if ((dodging && Eq(Num(victim, var::dodgetype), 2)) || Eq(Num(victim, var::iframesv), 1))
                hit->unguarded = false;
        }
    }
    if (!hit->unguarded) return;
    double boxshift = 0;
    // Moves the 12-pixel-wide kill box the way the victim faces. At x 200 facing left, a shove
    // shifts it by -8, so it spans 186 to 198 instead of 194 to 206.
    if (Is(victim, var::state, "shove")) boxshift = 8 * victim->image_xscale;
    if (Is(victim, var::state, "dodge") && !Eq(Num(victim, var::dodgetype), 2)) boxshift = 6 * victim->image_xscale;
    double l, top, r, bottom;
    Box(victim, &l, &top, &r, &bottom);
    const double vx = victim->x;
    if (RectMeets(stroke, vx - 6 + boxshift, top + 4, vx + 6 + boxshift, bottom, stroke->id, false))
        Kill(stroke, victim);
    else
        Graze(stroke, victim, hit);
}

// --- last-chance block and the dead-victim flag ---

void LastChanceStage(CInstance* stroke, CInstance* victim, StrokeHit* hit)
{
    // For an idle victim, the way in is mostly a graze that missed or an evasion through iframesh
    // or iframesv, both of which clear unguarded in HitStage.
    if (!hit->unguarded && Gt(Num(victim, var::hp), 0) && !SameSide(victim, stroke) && Is(victim, var::state, "idle") &&
        Eq(Num(victim, var::action), 0) && (Is(victim, var::block, "mid") || CrossPair(stroke, victim)) &&
        Lt(stroke->image_index, 2)) {
        SetGuardReach(stroke, victim);
        if (GuardBoxMeets(stroke, victim)) {
            // A high stroke shows the low block pose and a low one the high.
            if (Is(stroke, var::height, "mid")) victim->SetSpriteIndex(int32_t(Num(victim, var::anim_blockmid)));
            if (Is(stroke, var::height, "high")) victim->SetSpriteIndex(int32_t(Num(victim, var::anim_blocklow)));
            if (Is(stroke, var::height, "low")) victim->SetSpriteIndex(int32_t(Num(victim, var::anim_blockhigh)));
            SetWord(victim, var::state, "block");
            SetNum(victim, var::caninput, 0);
            victim->image_index = 0;
            if (CInstance* flash = Create(asset::obj_shine, victim->x + 16 * victim->image_xscale, victim->y))
                flash->image_alpha = 0.3f;
            if (Eq(Num(victim, var::strike), 1) || Eq(Num(victim, var::strike2), 1))
                SetNum(victim, var::strikebuffer, 1);
            if (CInstance* copy = Create(asset::obj_anim, stroke->x, stroke->y)) {
                copy->SetImageXScale(stroke->image_xscale);
                copy->SetSpriteIndex(stroke->sprite_index);
                copy->image_index = stroke->image_index;
                SetDepth(copy, -5);
            }
            Destroy(stroke);
            BlockSound(stroke);
        }
    }
    // Read after the hit stage, so a kill or a graze from this same event counts. It overwrites
    // the flag, so the chop stage, which may set it again for a destroyed corpse, has to run
    // later.
    hit->victimdead = !victim->destroyed && !victim->deactivated && Le(Num(victim, var::hp), 0);
}

// --- close of a lethal stroke ---

void CloseStage(CInstance* stroke, const StrokeHit& hit)
{
    // A stroke that left its victim alive is not ended here and can meet fighters again on later
    // steps.
    if (!hit.victimdead) return;
    if (CInstance* n = Create(asset::obj_anim, stroke->x, stroke->y)) {
        n->SetImageXScale(stroke->image_xscale);
        n->SetSpriteIndex(stroke->sprite_index);
        n->image_index = stroke->image_index;
        SetDepth(n, -5);
    }
    Destroy(stroke);
    With(asset::obj_player, [stroke](CInstance* f) {
        if (!SameSide(f, stroke)) return;
        SetNum(f, var::colorIn1, MakeColour(208, 205, 205));
        SetNum(f, var::colorIn2, MakeColour(171, 168, 169));
        SetNum(f, var::bloodied, 1);
    });
}

}  // namespace

RValue* Stroke_MeetsFighter(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kHitEntry]);
    if (other == nullptr) return result;
    StrokeHit hit;
    // Taken before the stages run, so HitStage judges the fighter as it stood on entry.
    const bool alive_at_start = Gt(Num(other, var::hp), 0);
    frame.Line(1);
    GuardStage(self, other, &hit);
    frame.Line(2);
    HitStage(self, other, alive_at_start, &hit);
    frame.Line(3);
    LastChanceStage(self, other, &hit);
    frame.Line(4);
    Stroke_ChopStage(self, other, &hit);
    frame.Line(5);
    CloseStage(self, hit);
    return result;
}
