// Timelines and the animation state against values worked out by hand:
// curves, rotation the short way, draw-order offsets, mixing, and the
// listener's events with a loop boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "draw/skeleton/animation_state.h"
#include "skeleton_fixture.h"

namespace {

using namespace skel;
using skel_test::Load;
using skel_test::Wrap180;

// Applies the named animation at full weight to a skeleton made afresh, so no call sees the pose
// of an earlier one. The result is the first bone's rotation, setup included. The name must exist
// in the data, as the index found is used unchecked.
float RotationAt(const SkeletonData& data, const char* animation, float time) {
    auto s = Skeleton_Create(data);
    const Animation& a = data.animations[size_t(SkeletonData_FindAnimation(data, animation))];
    Animation_Apply(a, *s, -1, time, false, nullptr, 1, MixBlend::Setup, MixDirection::In);
    return s->bones[0].rotation;
}

TEST(SkeletonTimelines, BezierKeyInEveryCurveForm) {
    // Control x at 1/3 and 2/3 makes time linear in the curve's parameter s;
    // y = 3s² - 2s³: 0.15625, 0.5 and 0.84375 of the way at a quarter, half
    // and three quarters, of a 0 → 100 turn.
    auto data = Load(R"({"bones":[{"name":"root"}],"animations":{
        "array":{"bones":{"root":{"rotate":[{"time":0,"angle":0,"curve":[0.3333333,0,0.6666667,1]},
                                           {"time":1,"angle":100}]}}},
        "split":{"bones":{"root":{"rotate":[{"angle":0,"curve":0.3333333,"c3":0.6666667},
                                           {"time":1,"angle":100}]}}},
        "stepped":{"bones":{"root":{"rotate":[{"curve":"stepped"},{"time":1,"angle":100}]}}},
        "linear":{"bones":{"root":{"rotate":[{"time":0},{"time":1,"angle":100}]}}}}})");
    ASSERT_TRUE(data);
    // "split" gives only the two control x values, as curve and c3; the y values left out count as
    // 0 and 1, so both forms describe one curve. At a quarter: 3 × 0.0625 - 2 × 0.015625 =
    // 0.15625, or 15.625 of 100.
    for (const char* form : {"array", "split"}) {
        EXPECT_NEAR(RotationAt(*data, form, 0.25f), 15.625, 1e-3) << form;
        EXPECT_NEAR(RotationAt(*data, form, 0.5f), 50, 1e-3) << form;
        EXPECT_NEAR(RotationAt(*data, form, 0.75f), 84.375, 1e-3) << form;
    }
    // A stepped key holds its value right up to the next key and jumps at that key's own time.
    EXPECT_NEAR(RotationAt(*data, "stepped", 0.99f), 0, 1e-6);
    EXPECT_NEAR(RotationAt(*data, "stepped", 1), 100, 1e-6);
    EXPECT_NEAR(RotationAt(*data, "linear", 0.25f), 25, 1e-4);
    EXPECT_NEAR(RotationAt(*data, "linear", 7), 100, 1e-4);  // past the last key: the last value
}

TEST(SkeletonTimelines, BonesKeyedAlikeOrNotEachGetTheirOwnCurve) {
    // Bones applied one after another: the same key times with another
    // curve, the same curve at other times, then the first bone's again
    // (on a translation): each eases by its own curve at its own fraction.
    auto data = Load(R"({"bones":[{"name":"root"},{"name":"a","parent":"root"},{"name":"b","parent":"root"},
        {"name":"c","parent":"root"},{"name":"d","parent":"root"}],"animations":{"x":{"bones":{
        "a":{"rotate":[{"time":0,"angle":0,"curve":[0.25,0,0.75,1]},{"time":1,"angle":100}]},
        "b":{"rotate":[{"time":0,"angle":0,"curve":[0.5,0.1,0.9,0.4]},{"time":1,"angle":100}]},
        "c":{"rotate":[{"time":0,"angle":0,"curve":[0.25,0,0.75,1]},{"time":2,"angle":100}]},
        "d":{"translate":[{"time":0,"x":0,"curve":[0.25,0,0.75,1]},{"time":1,"x":100}]}}}}})");
    ASSERT_TRUE(data);
    auto s = Skeleton_Create(*data);
    // 0.3 comes back after 0.7 on the same skeleton, so a result that depended on the previous
    // apply would show.
    for (float time : {0.3f, 0.7f, 0.3f}) {
        SCOPED_TRACE(time);
        Animation_Apply(data->animations[0], *s, -1, time, false, nullptr, 1, MixBlend::Setup, MixDirection::In);
        EXPECT_FLOAT_EQ(s->bones[1].rotation, 100 * Bezier_Solve(0.25f, 0, 0.75f, 1, time));
        EXPECT_FLOAT_EQ(s->bones[2].rotation, 100 * Bezier_Solve(0.5f, 0.1f, 0.9f, 0.4f, time));
        // This bone's keys are 2 s apart, so time 0.3 is only 0.15 of the way along the same
        // curve.
        EXPECT_FLOAT_EQ(s->bones[3].rotation, 100 * Bezier_Solve(0.25f, 0, 0.75f, 1, time / 2));
        EXPECT_FLOAT_EQ(s->bones[4].x, 100 * Bezier_Solve(0.25f, 0, 0.75f, 1, time));
    }
}

TEST(SkeletonTimelines, RotationKeysAcrossHalfTurnGoTheShortWay) {
    // 170 → -170 passes through 180, not through 0.
    auto data = Load(R"({"bones":[{"name":"root","rotation":10}],"animations":{"a":{"bones":{"root":{
        "rotate":[{"time":0,"angle":170},{"time":1,"angle":-170}]}}}}})");
    // The setup angle of 10 is taken off, then the expected 180; wrapping the rest makes 190 and
    // -170 count as the same angle. The plain difference of -340 is a turn of +20, so halfway is
    // 170 + 10 and a quarter is 170 + 5.
    EXPECT_NEAR(Wrap180(RotationAt(*data, "a", 0.5f) - 10 - 180), 0, 1e-3);
    EXPECT_NEAR(Wrap180(RotationAt(*data, "a", 0.25f) - 10 - 175), 0, 1e-3);
}

TEST(SkeletonTimelines, KeysAddToSetupButScaleMultiplies) {
    auto data = Load(R"({"bones":[{"name":"root","x":5,"scaleX":2,"shearY":3}],"animations":{"a":{"bones":{
        "root":{"translate":[{"x":1,"y":2}],"scale":[{"x":3}],"shear":[{"y":4}]}}}}})");
    auto s = Skeleton_Create(*data);
    // The keys give no time and so sit at 0, which is where they are applied.
    Animation_Apply(data->animations[0], *s, -1, 0, false, nullptr, 1, MixBlend::Setup, MixDirection::In);
    const Bone& b = s->bones[0];
    // Translation and shear are sums, 5 + 1 here and 3 + 4 for shear_y, while scale_x is the
    // product 2 × 3.
    EXPECT_FLOAT_EQ(b.x, 6);
    EXPECT_FLOAT_EQ(b.y, 2);
    EXPECT_FLOAT_EQ(b.scale_x, 6);
    // The scale key names no y, which counts as a factor of 1 and leaves the setup scale alone.
    EXPECT_FLOAT_EQ(b.scale_y, 1);
    EXPECT_FLOAT_EQ(b.shear_y, 7);
}

TEST(SkeletonTimelines, DrawOrderOffsetsMoveListedSlotsAndKeepTheRest) {
    auto data = Load(R"({"bones":[{"name":"root"}],"slots":[{"name":"s0","bone":"root"},
        {"name":"s1","bone":"root"},{"name":"s2","bone":"root"},{"name":"s3","bone":"root"},
        {"name":"s4","bone":"root"}],"animations":{"a":{"drawOrder":[
        {"time":0,"offsets":[{"slot":"s1","offset":2}]},
        {"time":1,"offsets":[{"slot":"s4","offset":-4},{"slot":"s0","offset":4}]},
        {"time":2}]}}})");
    ASSERT_TRUE(data);
    auto s = Skeleton_Create(*data);
    const Animation& a = data->animations[0];
    struct Case {
        float time;
        std::vector<int> order;
    } cases[] = {{0, {0, 2, 3, 1, 4}}, {1.5f, {4, 1, 2, 3, 0}}, {2, {0, 1, 2, 3, 4}}};
    for (const Case& c : cases) {
        Animation_Apply(a, *s, -1, c.time, false, nullptr, 1, MixBlend::Setup, MixDirection::In);
        EXPECT_EQ(s->draw_order, c.order) << c.time;
    }
}

TEST(SkeletonTimelines, AttachmentColourAndDeformKeys) {
    // An unweighted mesh's deform keys are offsets from its setup vertices.
    auto data = Load(R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"m"}],
        "skins":{"default":{"s":{"m":{"type":"mesh","uvs":[0,0,1,0],"triangles":[],"vertices":[1,2,3,4]},
        "r":{"width":2,"height":2}}}},
        "animations":{"a":{"slots":{"s":{"attachment":[{"time":1,"name":"r"},{"time":2,"name":null}],
        "color":[{"color":"ff000080"},{"time":1,"color":"0000ffff"}]}},
        "deform":{"default":{"s":{"m":[{"time":0,"offset":2,"vertices":[10]},{"time":1}]}}}}}})");
    ASSERT_TRUE(data);
    // One skeleton is used for all three times, because the later checks depend on the deform and
    // attachment the earlier applies left.
    auto s = Skeleton_Create(*data);
    const Animation& a = data->animations[0];
    Animation_Apply(a, *s, -1, 0.5f, false, nullptr, 1, MixBlend::Setup, MixDirection::In);
    // The first attachment key is at 1, so at 0.5 the slot still shows its setup attachment.
    EXPECT_EQ(s->slots[0].attachment->name, "m");
    EXPECT_NEAR(s->slots[0].color.r, 0.5, 1e-4);
    EXPECT_NEAR(s->slots[0].color.b, 0.5, 1e-4);
    // Alpha runs from 0x80, 128 of 255, to 1, and halfway is the mean of the two.
    EXPECT_NEAR(s->slots[0].color.a, (128 / 255.0f + 1) / 2, 1e-4);
    ASSERT_EQ(s->slots[0].deform.size(), 4u);
    // The key's offset of 2 skips the first vertex, so its 10 lands on the second one's x, set up
    // at 3. The key at 1 lists no vertices and means the setup shape, which leaves 3 + 5 = 8
    // halfway.
    EXPECT_NEAR(s->slots[0].deform[2], 3 + 5, 1e-4);  // half of the +10
    EXPECT_NEAR(s->slots[0].deform[0], 1, 1e-4);
    Animation_Apply(a, *s, -1, 1.5f, false, nullptr, 1, MixBlend::Setup, MixDirection::In);
    EXPECT_EQ(s->slots[0].attachment->name, "r");
    EXPECT_TRUE(s->slots[0].deform.empty());  // a new attachment drops the deform
    // A key whose name is null empties the slot.
    Animation_Apply(a, *s, -1, 2, false, nullptr, 1, MixBlend::Setup, MixDirection::In);
    EXPECT_EQ(s->slots[0].attachment, nullptr);
}

// Two animations keying one bone's turn; only "a" keys its x.
const char* kMixSkeleton = R"({"bones":[{"name":"root"}],"animations":{
    "a":{"bones":{"root":{"rotate":[{"angle":40}],"translate":[{"x":10}]}}},
    "b":{"bones":{"root":{"rotate":[{"angle":80}]}}}}})";

TEST(SkeletonState, MixHalfwayBetweenTwoAnimations) {
    auto data = Load(kMixSkeleton);
    AnimationStateData mixes;
    // This is a bare pointer, so the skeleton data must outlive the mixes and the state made from
    // them.
    mixes.skeleton = data.get();
    mixes.default_mix = 1;
    auto state = AnimationState_Create(mixes);
    auto s = Skeleton_Create(*data);
    AnimationState_SetAnimationByName(*state, 0, "a", true);
    AnimationState_Update(*state, 0);
    // The entry has to be applied before it is replaced: one never applied ends at once and would
    // give "b" nothing to mix from.
    AnimationState_Apply(*state, *s);
    EXPECT_NEAR(s->bones[0].rotation, 40, 1e-4);
    AnimationState_SetAnimationByName(*state, 0, "b", true);
    // Half a second of a one-second mix gives each side half: 40 × 0.5 + 80 × 0.5 = 60 for the
    // turn, and 10 × 0.5 for the x that "b" does not key.
    AnimationState_Update(*state, 0.5f);
    AnimationState_Apply(*state, *s);
    EXPECT_NEAR(s->bones[0].rotation, 60, 1e-3);  // half of each
    EXPECT_NEAR(s->bones[0].x, 5, 1e-3);          // half way back to setup
    // This brings the mix to 1.1 s, past its duration of 1.
    AnimationState_Update(*state, 0.6f);
    AnimationState_Apply(*state, *s);
    EXPECT_NEAR(s->bones[0].rotation, 80, 1e-3);
    EXPECT_NEAR(s->bones[0].x, 0, 1e-3);  // the mix is over: what only "a" keyed is back at setup
    // Once the mix is over, the old entry is no longer linked from the current one.
    EXPECT_EQ(AnimationState_GetCurrent(*state, 0)->mixing_from, nullptr);
}

TEST(SkeletonState, MixDurationPerPairOverridesTheDefault) {
    auto data = Load(kMixSkeleton);
    AnimationStateData mixes;
    mixes.skeleton = data.get();
    mixes.default_mix = 1;
    ASSERT_TRUE(AnimationStateData_SetMixByName(mixes, "a", "b", 0.25f));
    // An unknown animation name is refused by the return value.
    EXPECT_FALSE(AnimationStateData_SetMixByName(mixes, "a", "missing", 1));
    auto state = AnimationState_Create(mixes);
    AnimationState_SetAnimationByName(*state, 0, "a", true);
    auto s = Skeleton_Create(*data);
    AnimationState_Apply(*state, *s);
    TrackEntry* b = AnimationState_SetAnimationByName(*state, 0, "b", true);
    EXPECT_FLOAT_EQ(b->mix_duration, 0.25f);
    // Animation 0 is "a", queued behind "b". The duration set above holds for a to b only, so the
    // way back takes the default of 1.
    TrackEntry* back = AnimationState_AddAnimation(*state, 0, 0, false, 0);
    EXPECT_FLOAT_EQ(back->mix_duration, 1);
}

TEST(SkeletonState, HigherTrackLayersOverTrackZero) {
    auto data = Load(kMixSkeleton);
    AnimationStateData mixes;
    mixes.skeleton = data.get();
    auto state = AnimationState_Create(mixes);
    auto s = Skeleton_Create(*data);
    AnimationState_SetAnimationByName(*state, 0, "a", true);
    TrackEntry* top = AnimationState_SetAnimationByName(*state, 1, "b", true);
    // Half weight moves the turn half way from track 0's result toward 80: 40 + (80 - 40) × 0.5 =
    // 60. The x stays at 10 because "b" has no key for it.
    top->alpha = 0.5f;
    AnimationState_Update(*state, 0);
    AnimationState_Apply(*state, *s);
    EXPECT_NEAR(s->bones[0].rotation, 60, 1e-3);
    EXPECT_NEAR(s->bones[0].x, 10, 1e-3);
}

// Turns the listener's calls into one line of text, each call adding type:animation, then :event
// if there is one, then a space. A test can so compare the full order of calls with a single
// string. data must be set before an event key can fire, as its names are looked up there.
struct Recorder {
    std::string log;
    const SkeletonData* data = nullptr;
    static void Listen(AnimationState& state, EventType type, TrackEntry& entry, const Event* event, void* user) {
        auto* r = static_cast<Recorder*>(user);
        // Indexed by the numeric value of EventType, so the names must stay in that type's order.
        const char* names[] = {"start", "interrupt", "end", "complete", "dispose", "event"};
        // A negative index marks an entry without an animation and must be caught before the
        // lookup.
        std::string who = entry.animation < 0 ? "empty" : state.data->skeleton->animations[size_t(entry.animation)].name;
        r->log += std::string(names[int(type)]) + ":" + who;
        if (event) r->log += ":" + r->data->events[size_t(event->data)].name;
        r->log += " ";
    }
};

TEST(SkeletonState, EventsOnALoopBoundaryFireOncePerLoop) {
    // Keys at 0, 0.5 and 1 in a one-second loop, played in quarter seconds
    // to 3 s: "zero" at 0, 1, 2, 3, "half" at 0.5, 1.5, 2.5 and "end" at 1,
    // 2, 3; each loop's end (complete) comes after its last key and before
    // the next loop's first.
    auto data = Load(R"({"bones":[{"name":"root"}],"events":{"zero":{},"half":{"int":7},"end":{}},"animations":{"a":{
        "events":[{"time":0,"name":"zero"},{"time":0.5,"name":"half"},{"time":1,"name":"end"}]}}})");
    AnimationStateData mixes;
    mixes.skeleton = data.get();
    auto state = AnimationState_Create(mixes);
    Recorder r;
    r.data = data.get();
    // The listener goes in before the first animation is set, or "start" would be missing from the
    // log.
    state->listener = Recorder::Listen;
    state->user = &r;
    auto s = Skeleton_Create(*data);
    AnimationState_SetAnimationByName(*state, 0, "a", true);
    // Applied at time 0, before any update, so that the key at 0 fires for the first loop.
    AnimationState_Apply(*state, *s);
    // Twelve quarter seconds make 3 s. 0.25 is exact in binary, so the steps land exactly on the
    // keys and loop ends.
    for (int i = 0; i < 12; ++i) {
        AnimationState_Update(*state, 0.25f);
        AnimationState_Apply(*state, *s);
    }
    // "half" comes in a loop's second step; the other three all come in its fourth, when the
    // loop's end and the next one's start fall together. The closing "zero" of the third loop is
    // the one at 3 s.
    const std::string loop = "event:a:half event:a:end complete:a event:a:zero ";
    EXPECT_EQ(r.log, "start:a event:a:zero " + loop + loop + loop);
}

TEST(SkeletonState, ListenerSeesStartInterruptEndAndComplete) {
    auto data = Load(R"({"bones":[{"name":"root"}],"animations":{
        "a":{"bones":{"root":{"rotate":[{"time":0.5,"angle":1}]}}},
        "b":{"bones":{"root":{"rotate":[{"time":1,"angle":1}]}}}}})");
    AnimationStateData mixes;
    mixes.skeleton = data.get();
    mixes.default_mix = 0.2f;
    auto state = AnimationState_Create(mixes);
    Recorder r;
    r.data = data.get();
    state->listener = Recorder::Listen;
    state->user = &r;
    auto s = Skeleton_Create(*data);
    AnimationState_SetAnimationByName(*state, 0, "a", false);
    // "a" lasts 0.5 s, so a delay of 0 puts the start of "b" at 0.5 - 0.2 = 0.3 s, which the
    // second quarter-second step passes.
    AnimationState_AddAnimation(*state, 0, 1, false, 0);  // b after a, mixing its last 0.2 s
    AnimationState_Apply(*state, *s);
    for (int i = 0; i < 8; ++i) {
        AnimationState_Update(*state, 0.25f);
        AnimationState_Apply(*state, *s);
    }
    // "a" completes after "b" has started because it keeps playing while it is mixed out, and ends
    // only when the mix does. "b" does not loop and completes once within the 2 s played.
    EXPECT_EQ(r.log, "start:a interrupt:a start:b complete:a end:a complete:b ");
    // A replaced entry that was never applied ends without mixing.
    r.log.clear();
    AnimationState_SetAnimationByName(*state, 0, "a", false);
    AnimationState_SetAnimationByName(*state, 0, "b", false);
    // Nothing is updated or applied between the two calls, so these lines come from the calls
    // themselves. "b" had been playing and is interrupted without an end yet; "a" is interrupted
    // and ended together.
    EXPECT_EQ(r.log, "interrupt:b start:a interrupt:a end:a start:b ");
    AnimationState_ClearTrack(*state, 0);
    EXPECT_EQ(AnimationState_GetCurrent(*state, 0), nullptr);
}

TEST(SkeletonState, NonLoopingEntryHoldsItsLastPose) {
    auto data = Load(R"({"bones":[{"name":"root"}],"animations":{
        "a":{"bones":{"root":{"rotate":[{"angle":0},{"time":1,"angle":30}]}}}}})");
    AnimationStateData mixes;
    mixes.skeleton = data.get();
    auto state = AnimationState_Create(mixes);
    auto s = Skeleton_Create(*data);
    AnimationState_SetAnimationByName(*state, 0, "a", false);
    // One step of 5 s goes far past the animation's single second; without looping, its time stops
    // at 1 and the last key's 30 holds.
    AnimationState_Update(*state, 5);
    AnimationState_Apply(*state, *s);
    EXPECT_NEAR(s->bones[0].rotation, 30, 1e-4);
    TrackEntry* e = AnimationState_GetCurrent(*state, 0);
    EXPECT_FLOAT_EQ(TrackEntry_AnimationTime(*e), 1);
}

}  // namespace
