// Costume sprite sets: sixteen families of pose sprites, one per costume
// (hair, hat, hakama, robe). The step and the other events only ever name
// the pose variables, so rebinding them restyles the fighter.
#include <string>

#include "game/duel_assets.h"
#include "game/fighter/fighter.h"
#include "game/tables.h"

namespace fighter {
namespace {

// Maps a costume to a family number and writes that family's sprites into the pose slots.
// CostumeFamily packs the costume slots into 0 to 15, or -1 for unknown hair, and BindFamily looks
// the sprites up by name. BindFixedSprites fills slots that do not depend on the family.
// Fighter_Alarm11 runs them in order, fixed sprites first, because the hak variants then overwrite
// three of those slots. Whoever changes a costume slot arms alarm 11 to have the change shown, as
// HatPieces does.
struct Pose {
    int32_t slot;
    const char* base;
};

// The 54 pose variables and their family-0 sprites.
const Pose kPoses[] = {
    {var::anim_highmid, "spr_phighmid"},        {var::anim_highmidwalk, "spr_phighmidwalk"},
    {var::anim_midlow, "spr_pmidlow"},          {var::anim_midlowwalk, "spr_pmidlowwalk"},
    {var::anim_highmid2, "spr_phighmid2"},      {var::anim_midlow2, "spr_pmidlow2"},
    {var::anim_idlemid, "spr_pmid"},            {var::anim_idlehigh, "spr_phigh"},
    {var::anim_idlelow, "spr_plow"},            {var::anim_walkmid1, "spr_pwalkm1"},
    {var::anim_walklow1, "spr_pwalkl1"},        {var::anim_walkhigh1, "spr_pwalkh1"},
    {var::anim_walkmid2, "spr_pwalkm2"},        {var::anim_walklow2, "spr_pwalkl2"},
    {var::anim_walkhigh2, "spr_pwalkh2"},       {var::anim_attackmid, "spr_pmids"},
    {var::anim_attackhigh, "spr_phighs"},       {var::anim_attacklow, "spr_plows"},
    {var::anim_walkmid1a, "spr_pwalkmid1"},     {var::anim_walklow1a, "spr_pwalklow1"},
    {var::anim_walkhigh1a, "spr_pwalkhigh1"},   {var::anim_walkmid2a, "spr_pwalkmid2"},
    {var::anim_walklow2a, "spr_pwalklow2"},     {var::anim_walkhigh2a, "spr_pwalkhigh2"},
    {var::anim_stand, "spr_pstand"},            {var::anim_walk, "spr_pwalk"},
    {var::anim_wait, "spr_pwait"},              {var::anim_blockmid, "spr_pmidb"},
    {var::anim_blockhigh, "spr_phighb"},        {var::anim_blocklow, "spr_plowb"},
    {var::anim_blockmid2, "spr_pmidb2"},        {var::anim_blockhigh2, "spr_phighb2"},
    {var::anim_blocklow2, "spr_plowb2"},        {var::anim_dodgemid, "spr_pdodge"},
    {var::anim_dodgehigh, "spr_pdodgehigh"},    {var::anim_dodgelow, "spr_pdodgelow"},
    {var::anim_backstepmid, "spr_pbackstep"},   {var::anim_backstephigh, "spr_pbackstephigh"},
    {var::anim_backsteplow, "spr_pbacksteplow"}, {var::anim_dodge2, "spr_pdodge2"},
    {var::anim_die1, "spr_pdie"},               {var::anim_die4, "spr_pdie4"},
    {var::anim_die6, "spr_pdie6"},              {var::anim_shove, "spr_pshove"},
    {var::anim_turnmid, "spr_pturnmid"},        {var::anim_turnhigh, "spr_pturnhigh"},
    {var::anim_turnlow, "spr_pturnlow"},        {var::anim_turn, "spr_pturn"},
    {var::anim_draw, "spr_pdraw"},
};

double Sprite(const std::string& base, int32_t family)
{
    // Family 0 uses the bare name and the others add a suffix: "spr_pmid" with family 3 becomes
    // "spr_pmid_3".
    const std::string name = family == 0 ? base : base + "_" + std::to_string(family);
    return double(SpriteNamed(name.c_str()));
}

bool Flag(CInstance* self, int32_t slot) { return !Eq(self, slot, 0); }

}  // namespace

void BindFixedSprites(CInstance* self)
{
    Set(self, var::anim_highslash, asset::spr_highs);
    Set(self, var::anim_lowslash, asset::spr_lows);
    Set(self, var::anim_midslash, asset::spr_mids);
    Set(self, var::anim_sblockmid, asset::spr_midsb);
    Set(self, var::anim_sblockhigh, asset::spr_highsb);
    Set(self, var::anim_sblocklow, asset::spr_lowsb);
    Set(self, var::anim_noheadnoarm, asset::spr_noheadnoarm);
    Set(self, var::anim_noheadnoarms, asset::spr_armless);
    Set(self, var::anim_torso, asset::spr_torso);
    Set(self, var::anim_headlesstorso, asset::spr_headlesstorso);
    Set(self, var::anim_oneleg, asset::spr_oneleg);
}

// Expects a family from 0 to 15; the caller has to filter out CostumeFamily's -1.
void BindFamily(CInstance* self, int32_t family)
{
    for (const Pose& p : kPoses) Set(self, p.slot, Sprite(p.base, family));
    const bool short_group = family < 8;
    // Sprites that only some families have.
    Set(self, var::anim_die2, Sprite("spr_pdie2", short_group ? family & ~2 : family));
    // Clearing bit 1 drops the hat from a short-hair family, so 7 uses the sprite of 5. From 8 up
    // that bit means the robe and is kept.
    Set(self, var::anim_die5, Sprite("spr_pdie5", short_group ? family & ~2 : family));
    // Bit 0 is hak in all the groups, so odd families share one sprite and even ones the other.
    Set(self, var::anim_die3, Sprite("spr_pdie3", family % 2 == 1 ? 1 : 0));
    // Here hak is dropped instead: families 6 and 7 both use 6.
    Set(self, var::anim_top, Sprite("spr_ptop", family & ~1));
    // The head depends on the hat in the short group (0 or 2), and on the hair alone above it (8
    // or 12).
    if (short_group) Set(self, var::anim_head, Sprite("spr_phead", (family & 2) != 0 ? 2 : 0));
    else Set(self, var::anim_head, Sprite("spr_phead", family < 12 ? 8 : 12));
}

int32_t CostumeFamily(CInstance* self)
{
    // Reduced to exactly 0 or 1, so the sums below cannot run into the next group.
    const int hak = Flag(self, var::hak) ? 1 : 0;
    const int robe = Flag(self, var::robe) ? 1 : 0;
    // A hat of 1 puts the fighter in this group whatever the hair. With hak, hat and robe all on,
    // the family is 1 + 2 + 4 = 7; long hair with hak and robe but no hat gives 8 + 1 + 2 = 11.
    if (IsText(self, var::hair, "short") || Eq(self, var::hat, 1)) return hak + (Flag(self, var::hat) ? 2 : 0) + 4 * robe;
    if (IsText(self, var::hair, "long")) return 8 + hak + 2 * robe;
    if (IsText(self, var::hair, "topknot")) return 12 + hak + 2 * robe;
    return -1;
}

}  // namespace fighter

using namespace fighter;

RValue* Fighter_Alarm11(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[fighter_code::alarm0 + 11]);
    frame.Line(1);
    BindFixedSprites(self);
    frame.Line(2);
    // Has to follow BindFixedSprites, which puts the plain sprites in these same slots.
    if (Eq(self, var::hak, 1)) {
        Set(self, var::anim_noheadnoarm, asset::spr_noheadnoarmhak);
        Set(self, var::anim_noheadnoarms, asset::spr_armlesshak);
        Set(self, var::anim_oneleg, asset::spr_oneleghak);
    }
    frame.Line(3);
    const int32_t family = CostumeFamily(self);
    frame.Line(4);
    // Unknown hair leaves the family's pose slots as they were.
    if (family >= 0) BindFamily(self, family);
    frame.Line(5);
    // A body at no health keeps its death sprite; the alarm can fire for one, since HatPieces arms
    // it during the onset.
    if (Gt(self, var::hp, 0)) SetBi(self, builtin_var::sprite_index, Num(self, var::anim_wait));
    return result;
}
