// Timelines: find the keys around the time, interpolate along the key's
// curve, and mix the result into the skeleton as the blend says.
#include "draw/skeleton/animation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "draw/skeleton/skeleton_internal.h"

namespace skel {

// Poses a skeleton from keyed timelines at a given time. Animation_Apply folds the time into the
// loop and passes each timeline to Timeline_Apply, which chooses the function for its type;
// BoneTimeline_Apply is a direct way in for bone timelines. Those functions find the key at or
// before the time, shape the fraction towards the next key by its curve, and mix the result into
// bones, slots, constraints or draw order by alpha and blend. They write the skeleton in place, so
// the order of timelines matters, and they share its one-entry curve memo and its scratch list.
float Bezier_Solve(float cx1, float cy1, float cx2, float cy2, float x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    // With both x controls inside 0 to 1 the x curve never falls, so the bracket below holds the
    // answer. The y controls stay free, so the result may overshoot 0 or 1.
    cx1 = std::clamp(cx1, 0.0f, 1.0f);
    cx2 = std::clamp(cx2, 0.0f, 1.0f);
    // Bx(s) = 3(1-s)²s·cx1 + 3(1-s)s²·cx2 + s³ = ((ax·s + bx)·s + cx)·s
    // rises from 0 to 1: Newton's steps from s = x, kept inside a shrinking
    // bracket (a step that leaves it bisects instead).
    const float cx = 3 * cx1, bx = 3 * (cx2 - cx1) - cx, ax = 1 - cx - bx;
    float lo = 0, hi = 1, s = x;
    for (int i = 0; i < 10; ++i) {
        float err = ((ax * s + bx) * s + cx) * s - x;
        if (std::fabs(err) < 2e-6f) break;
        // The curve rises with s, so a positive error means that the answer lies below s.
        if (err > 0) hi = s;
        else lo = s;
        float slope = (3 * ax * s + 2 * bx) * s + cx;
        // On a nearly flat stretch the division would throw s far off; -1 lies outside every
        // bracket and so forces a bisection.
        float next = slope > 1e-6f ? s - err / slope : -1;
        s = (next > lo && next < hi) ? next : (lo + hi) / 2;
    }
    // The same polynomial for y, evaluated at the s found for x.
    const float cy = 3 * cy1, by = 3 * (cy2 - cy1) - cy, ay = 1 - cy - by;
    return ((ay * s + by) * s + cy) * s;
}

float Timeline_CurvePercent(const Timeline& t, int frame, float percent) {
    // A key without a curve entry counts as linear. The cast also turns a negative frame into a
    // huge index, which ends here too.
    if (size_t(frame) >= t.curves.size()) return percent;
    int32_t curve = t.curves[size_t(frame)];
    if (curve == kCurveLinear) return percent;
    // Zero progress holds the key's value until the next key is reached.
    if (curve == kCurveStepped) return 0;
    // A curve that is neither linear nor stepped numbers a group of four floats: curve 2 starts at
    // beziers[8].
    const float* b = &t.beziers[size_t(curve) * 4];
    return Bezier_Solve(b[0], b[1], b[2], b[3], percent);
}

namespace {

// Comparing bits instead of values keeps 0 and -0 apart and lets a NaN match itself.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Timeline_CurvePercent through the skeleton's memo of its last Bézier:
// the solve is a pure function of the curve and the fraction, so an equal
// question (bit for bit) gets the remembered answer.
float CurvePercent(const Timeline& t, int frame, float percent, Skeleton& s) {
    const int32_t curve = size_t(frame) < t.curves.size() ? t.curves[size_t(frame)] : kCurveLinear;
    if (curve < 0) return Timeline_CurvePercent(t, frame, percent);  // linear or stepped
    const float* b = &t.beziers[size_t(curve) * 4];
    Skeleton::CurveMemo& m = s.curve_memo;
    if (Bits(m.x) == Bits(percent) && std::memcmp(m.curve, b, sizeof m.curve) == 0) return m.y;
    // The control points are copied, not pointed to, so the memo still compares correctly
    // whichever timeline asks next. Curve, fraction and answer must be replaced together.
    std::memcpy(m.curve, b, sizeof m.curve);
    m.x = percent;
    m.y = Bezier_Solve(b[0], b[1], b[2], b[3], percent);
    return m.y;
}

// The last of `n` keys (`stride` floats apart) at or before `time`; 0 when
// time is before every key. Most timelines have a few keys: a scan costs
// less than a search there.
inline int FindKey(const float* frames, int n, int stride, float time) {
    if (n <= 8) {
        // Starting at 1 leaves the first key uncompared, which gives 0 for a time before it. With
        // keys at 0, 1 and 2 and time 1.5, k stops at 2 and the answer is 1. Of keys at equal
        // times the last one wins.
        int k = 1;
        while (k < n && frames[k * stride] <= time) ++k;
        return k - 1;
    }
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        // Rounded up because lo may stay at mid: with lo = 0 and hi = 1, rounding down would give
        // 0 each time and the loop would not end.
        int mid = (lo + hi + 1) / 2;
        if (frames[mid * stride] <= time) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

int FindFrame(const Timeline& t, float time) { return FindKey(t.frames.data(), t.frame_count(), t.stride, time); }

// Interpolates the `values` numbers of the keys around `time` into out
// (keys `stride` floats apart).
inline void Interpolate(const Timeline& t, Skeleton& s, float time, int stride, int values, float* out) {
    const int n = int(t.frames.size()) / stride;
    const int frame = FindKey(t.frames.data(), n, stride, time);
    const float* a = t.frames.data() + frame * stride;
    // At or past the last key there is nothing to move towards, so its values are held.
    if (frame + 1 >= n) {
        std::copy(a + 1, a + 1 + values, out);
        return;
    }
    const float* b = a + stride;
    float span = b[0] - a[0];
    // Two keys at the same time would divide by zero; the earlier key's values are used instead.
    float p = span > 0 ? (time - a[0]) / span : 0;
    p = CurvePercent(t, frame, std::clamp(p, 0.0f, 1.0f), s);
    // Each key starts with its time, so value i sits at 1 + i.
    for (int i = 0; i < values; ++i) out[i] = a[1 + i] + (b[1 + i] - a[1 + i]) * p;
}

// With current 10, setup 4, value 8 and alpha 0.5, Setup gives 6, First and Replace give 9, and
// Add gives 12. Setup ignores the current value, so earlier timelines' work on it is lost. First
// and Replace differ only before the first key, which the callers deal with.
float MixValue(float current, float setup, float value, float alpha, MixBlend blend) {
    switch (blend) {
        case MixBlend::Setup: return setup + (value - setup) * alpha;
        case MixBlend::First:
        case MixBlend::Replace: return current + (value - current) * alpha;
        case MixBlend::Add: return current + (value - setup) * alpha;
    }
    return current;
}

// Keyed angles are offsets from the setup rotation. Before the first key, Setup restores the setup
// pose, First eases towards it by alpha, and Replace and Add leave the bone alone.
void ApplyRotate(const Timeline& t, Skeleton& s, float time, float alpha, MixBlend blend) {
    Bone& bone = s.bones[size_t(t.target)];
    const float setup = bone.data->rotation;
    if (time < t.frames[0]) {
        if (blend == MixBlend::Setup) bone.rotation = setup;
        else if (blend == MixBlend::First) bone.rotation += WrapDegrees(setup - bone.rotation) * alpha;
        return;
    }
    // Between two keys the shorter way round.
    const int n = int(t.frames.size()) / 2;
    const int frame = FindKey(t.frames.data(), n, 2, time);
    const float* a = t.frames.data() + frame * 2;
    float r = a[1];
    if (frame + 1 < n) {
        const float* b = a + 2;
        float span = b[0] - a[0];
        float p = span > 0 ? std::clamp((time - a[0]) / span, 0.0f, 1.0f) : 0;
        p = CurvePercent(t, frame, p, s);
        // From 170 to -170 the plain difference is -340, but the short way is +20, so halfway
        // gives 180 and not 0.
        r = a[1] + WrapDegrees(b[1] - a[1]) * p;
    }
    switch (blend) {
        case MixBlend::Setup: bone.rotation = setup + WrapDegrees(r) * alpha; break;
        case MixBlend::First:
        case MixBlend::Replace: bone.rotation += WrapDegrees(setup + r - bone.rotation) * alpha; break;
        // Adds the offset itself, without the setup rotation, which the bone's current angle is
        // taken to hold already.
        case MixBlend::Add: bone.rotation += r * alpha; break;
    }
}

// One body serves translation, scale and shear by pointing px and py at the fields to change, with
// their setup values in sx and sy. Any type other than the first two is handled as shear, so
// callers must pass only bone pairs.
void ApplyBonePair(const Timeline& t, Skeleton& s, float time, float alpha, MixBlend blend) {
    Bone& bone = s.bones[size_t(t.target)];
    const BoneData& d = *bone.data;
    float *px, *py, sx, sy;
    switch (t.type) {
        case TimelineType::Translate: px = &bone.x, py = &bone.y, sx = d.x, sy = d.y; break;
        case TimelineType::Scale: px = &bone.scale_x, py = &bone.scale_y, sx = d.scale_x, sy = d.scale_y; break;
        default: px = &bone.shear_x, py = &bone.shear_y, sx = d.shear_x, sy = d.shear_y; break;
    }
    if (time < t.frames[0]) {
        if (blend == MixBlend::Setup) *px = sx, *py = sy;
        else if (blend == MixBlend::First) *px += (sx - *px) * alpha, *py += (sy - *py) * alpha;
        return;
    }
    float v[2];
    Interpolate(t, s, time, 3, 2, v);
    float x, y;  // the keyed value in the bone's terms
    // Scale keys multiply the setup value and the others add to it: a setup scale of 2 with key
    // 1.5 gives 3, while a setup x of 10 with key 5 gives 15.
    if (t.type == TimelineType::Scale) x = v[0] * sx, y = v[1] * sy;
    else x = v[0] + sx, y = v[1] + sy;
    *px = MixValue(*px, sx, x, alpha, blend);
    *py = MixValue(*py, sy, y, alpha, blend);
}

// Colour keys are full values, not offsets from the setup colour. Only the first channels are
// written, so a dark colour mixed with 3 keeps its fourth component.
void MixColor(Color& c, const Color& setup, const float* v, int channels, float alpha, MixBlend blend) {
    float* out[4] = {&c.r, &c.g, &c.b, &c.a};
    const float from[4] = {setup.r, setup.g, setup.b, setup.a};
    for (int i = 0; i < channels; ++i) {
        // At full alpha the key is written as it is, free of the rounding that a subtract and add
        // would bring.
        if (alpha == 1 && blend != MixBlend::Add) *out[i] = v[i];
        else if (blend == MixBlend::Setup) *out[i] = from[i] + (v[i] - from[i]) * alpha;
        else if (blend == MixBlend::Add) *out[i] += (v[i] - from[i]) * alpha;
        else *out[i] += (v[i] - *out[i]) * alpha;
    }
}

void ApplyColor(const Timeline& t, Skeleton& s, float time, float alpha, MixBlend blend) {
    Slot& slot = s.slots[size_t(t.target)];
    if (!s.bones[size_t(slot.bone)].active) return;
    const SlotData& d = *slot.data;
    if (time < t.frames[0]) {
        if (blend == MixBlend::Setup) {
            slot.color = d.color;
            if (t.type == TimelineType::TwoColor) slot.dark = d.dark;
        } else if (blend == MixBlend::First) {
            const float light[4] = {d.color.r, d.color.g, d.color.b, d.color.a};
            // The setup colour is passed as the value to reach, and Replace then moves the current
            // colour towards it by alpha.
            MixColor(slot.color, d.color, light, 4, alpha, MixBlend::Replace);
            if (t.type == TimelineType::TwoColor) {
                const float dark[3] = {d.dark.r, d.dark.g, d.dark.b};
                MixColor(slot.dark, d.dark, dark, 3, alpha, MixBlend::Replace);
            }
        }
        return;
    }
    // Holds a light colour of four values and, for two-colour timelines, a dark one of three from
    // v + 4. The stride less the time gives the number read, so it must not exceed 7.
    float v[7];
    Interpolate(t, s, time, t.stride, t.stride - 1, v);
    MixColor(slot.color, d.color, v, 4, alpha, blend);
    if (t.type == TimelineType::TwoColor) MixColor(slot.dark, d.dark, v + 4, 3, alpha, blend);
}

void SetAttachmentByName(Skeleton& s, int slot, const Animation& animation, int32_t name) {
    const Attachment* a = nullptr;
    // A negative name index means no attachment, and the slot is then emptied.
    if (name >= 0) a = Skeleton_GetAttachment(s, slot, animation.strings[size_t(name)]);
    Slot_SetAttachment(s, slot, a);
}

void SetSetupAttachment(Skeleton& s, int slot) {
    const std::string& name = s.slots[size_t(slot)].data->attachment;
    Slot_SetAttachment(s, slot, name.empty() ? nullptr : Skeleton_GetAttachment(s, slot, name));
}

// An attachment can't be shown in part, so there is no alpha: the key at or before the time
// applies whole. While mixing out, keys are ignored and only Setup acts, by putting the setup
// attachment back.
void ApplyAttachment(const Timeline& t, const Animation& animation, Skeleton& s, float time, MixBlend blend,
                     MixDirection direction) {
    if (!s.bones[size_t(s.slots[size_t(t.target)].bone)].active) return;
    if (direction == MixDirection::Out) {
        if (blend == MixBlend::Setup) SetSetupAttachment(s, t.target);
        return;
    }
    if (time < t.frames[0]) {
        if (blend == MixBlend::Setup || blend == MixBlend::First) SetSetupAttachment(s, t.target);
        return;
    }
    SetAttachmentByName(s, t.target, animation, t.names[size_t(FindFrame(t, time))]);
}

// One key's deform values, expanded: offset then values, the rest 0.
inline float DeformValue(const Timeline& t, int frame, int i) {
    int count = t.deform_count[size_t(frame)];
    int offset = t.deform_offset[size_t(frame)];
    if (count < 0 || i < offset || i >= offset + count) return 0;
    // Only the changed run is stored: with offset 4 and count 2, values 4 and 5 come from the
    // first two stored floats and all the others are 0.
    return t.deform_values[size_t(t.deform_start[size_t(frame)] + i - offset)];
}

void ApplyDeform(const Timeline& t, Skeleton& s, float time, float alpha, MixBlend blend) {
    Slot& slot = s.slots[size_t(t.target)];
    if (!slot.attachment || !s.bones[size_t(slot.bone)].active) return;
    // The slot may be showing something else by now; keys fit only attachments that share the same
    // deform source.
    if (slot.attachment->deform_source != t.attachment->deform_source) return;
    const Attachment& g = t.attachment->geometry();
    const bool weighted = !g.bones.empty();
    // Weighted vertices take three floats per influence, of which two can be deformed: 12 floats
    // give a length of 8.
    const int length = weighted ? int(g.vertices.size() / 3 * 2) : int(g.vertices.size());
    std::vector<float>& deform = slot.deform;
    // Weighted deforms are kept as offsets, so their setup is 0; unweighted ones are kept as whole
    // positions and start from the vertices.
    auto setup = [&](int i) { return weighted ? 0.0f : g.vertices[size_t(i)]; };
    if (time < t.frames[0]) {
        if (blend == MixBlend::Setup) deform.clear();
        else if (blend == MixBlend::First && !deform.empty()) {
            // At full alpha the result would equal the setup values, and an empty list already
            // stands for those: the next keyed apply fills it from them.
            if (alpha == 1) deform.clear();
            else
                for (int i = 0; i < length; ++i) deform[size_t(i)] += (setup(i) - deform[size_t(i)]) * alpha;
        }
        return;
    }
    // A list of another length belongs to no state that can be mixed with, so it is resized and
    // filled with setup values.
    bool fresh = int(deform.size()) != length;
    if (fresh) {
        deform.resize(size_t(length));
        for (int i = 0; i < length; ++i) deform[size_t(i)] = setup(i);
    }
    int frame = FindFrame(t, time);
    // Stays negative at the last key, which tells the loop below not to read a next one.
    float p = -1;
    if (frame + 1 < t.frame_count()) {
        float a = t.frames[size_t(frame)], b = t.frames[size_t(frame) + 1];
        p = b > a ? std::clamp((time - a) / (b - a), 0.0f, 1.0f) : 0;
        p = CurvePercent(t, frame, p, s);
    }
    for (int i = 0; i < length; ++i) {
        float delta = DeformValue(t, frame, i);
        // With 2 at this key, 6 at the next and p = 0.5, delta is 4. For a setup value of 10 that
        // makes 14, and Setup at alpha 0.5 then stores 12.
        if (p >= 0) delta += (DeformValue(t, frame + 1, i) - delta) * p;
        float value = setup(i) + delta;
        float& out = deform[size_t(i)];
        if (blend == MixBlend::Add) out += delta * alpha;
        else if (blend == MixBlend::Setup || fresh) out = setup(i) + (value - setup(i)) * alpha;
        else out += (value - out) * alpha;
    }
}

void SetupDrawOrder(Skeleton& s) {
    for (size_t i = 0; i < s.draw_order.size(); ++i) s.draw_order[i] = int(i);
}

// Like attachments, an order is taken whole, so alpha plays no part. Mixing out only ever restores
// the setup order, and only for Setup.
void ApplyDrawOrder(const Timeline& t, Skeleton& s, float time, MixBlend blend, MixDirection direction) {
    if (direction == MixDirection::Out) {
        if (blend == MixBlend::Setup) SetupDrawOrder(s);
        return;
    }
    if (time < t.frames[0]) {
        if (blend == MixBlend::Setup || blend == MixBlend::First) SetupDrawOrder(s);
        return;
    }
    int frame = FindFrame(t, time);
    int count = t.order_count[size_t(frame)];
    // A negative count marks a key that asks for the setup order.
    if (count < 0) {
        SetupDrawOrder(s);
        return;
    }
    // Listed slots move by their offsets; the others keep their setup order
    // in the places left.
    const int n = int(s.draw_order.size());
    std::vector<int>& order = s.draw_order;
    std::vector<int>& unchanged = s.order_scratch;
    // -1 marks a place as free until the last loop fills it.
    std::fill(order.begin(), order.end(), -1);
    unchanged.clear();
    const int32_t* pairs = &t.order_pairs[size_t(t.order_start[size_t(frame)])];
    int original = 0;
    for (int k = 0; k < count; ++k) {
        // Pairs must come in rising slot order, since original only moves forward, and each slot
        // plus offset must give a different place inside the list. With four slots and the single
        // pair (0, 2), slot 0 goes to place 2, and 1, 2, 3 fill the rest, giving 1, 2, 0, 3.
        int slot = pairs[k * 2], offset = pairs[k * 2 + 1];
        while (original < slot) unchanged.push_back(original++);
        order[size_t(original + offset)] = original;
        ++original;
    }
    while (original < n) unchanged.push_back(original++);
    // Every listed slot takes one place and every other slot is in unchanged, so the free places
    // and the list run out together.
    size_t next = 0;
    for (int i = 0; i < n; ++i)
        if (order[size_t(i)] < 0) order[size_t(i)] = unchanged[next++];
}

void ApplyEvents(const Timeline& t, float last_time, float time, std::vector<Event>* events) {
    if (!events || t.events.empty()) return;
    if (last_time > time) {  // the time wrapped: the rest of the loop, then from its start
        // The end time lies beyond any real key, so the call fires all that is left of the loop
        // and doesn't wrap again. Then -1 lets a key at time 0 fire too. With last_time 1.8 and
        // time 0.1, keys after 1.8 fire first, then those up to 0.1.
        ApplyEvents(t, last_time, 3.4e38f, events);
        last_time = -1;
    }
    if (last_time >= t.frames.back()) return;
    if (time < t.frames[0]) return;
    // The first key after last_time.
    size_t i = size_t(std::upper_bound(t.frames.begin(), t.frames.end(), last_time) - t.frames.begin());
    // The span leaves out last_time and includes time, so consecutive calls that pass on their
    // time fire a key on the boundary once. Several keys at one time all fire, in stored order.
    for (; i < t.events.size() && t.frames[i] <= time; ++i) events->push_back(t.events[i]);
}

void ApplyConstraintMixes(const Timeline& t, Skeleton& s, float time, float alpha, MixBlend blend,
                          MixDirection direction) {
    float v[6];
    bool before = time < t.frames[0];
    // v stays unset before the first key, so each case must test before ahead of reading it.
    if (!before) Interpolate(t, s, time, t.stride, t.stride - 1, v);
    switch (t.type) {
        case TimelineType::Ik: {
            IkConstraint& c = s.ik[size_t(t.target)];
            const IkConstraintData& d = *c.data;
            if (before) {
                if (blend == MixBlend::Setup) c.mix = d.mix, c.softness = d.softness;
                else if (blend == MixBlend::First) c.mix += (d.mix - c.mix) * alpha;
                if (blend == MixBlend::Setup || blend == MixBlend::First)
                    c.bend_direction = d.bend_direction, c.compress = d.compress, c.stretch = d.stretch;
                return;
            }
            c.mix = MixValue(c.mix, d.mix, v[0], alpha, blend);
            c.softness = MixValue(c.softness, d.softness, v[1], alpha, blend);
            // Switches are stepped: the key at or before the time.
            const float* key = &t.frames[size_t(FindFrame(t, time)) * size_t(t.stride)];
            // Switches can't be mixed, so they are set outright: mixing in takes the key's, mixing
            // out with Setup returns to the setup ones, and mixing out with another blend leaves
            // them as they are.
            if (direction == MixDirection::Out && blend == MixBlend::Setup) {
                c.bend_direction = d.bend_direction, c.compress = d.compress, c.stretch = d.stretch;
            } else if (direction == MixDirection::In) {
                // Only the sign counts, and zero bends the positive way.
                c.bend_direction = key[3] < 0 ? -1 : 1;
                c.compress = key[4] != 0;
                c.stretch = key[5] != 0;
            }
            return;
        }
        case TimelineType::Transform: {
            TransformConstraint& c = s.transform[size_t(t.target)];
            const TransformConstraintData& d = *c.data;
            // The pointers, the setup values and the key's values are matched by index, so all
            // three must keep the same order.
            float* out[6] = {&c.mix_rotate, &c.mix_x, &c.mix_y, &c.mix_scale_x, &c.mix_scale_y, &c.mix_shear_y};
            const float setup[6] = {d.mix_rotate, d.mix_x, d.mix_y, d.mix_scale_x, d.mix_scale_y, d.mix_shear_y};
            for (int i = 0; i < 6; ++i) {
                if (before) {
                    if (blend == MixBlend::Setup) *out[i] = setup[i];
                    else if (blend == MixBlend::First) *out[i] += (setup[i] - *out[i]) * alpha;
                } else {
                    *out[i] = MixValue(*out[i], setup[i], v[i], alpha, blend);
                }
            }
            return;
        }
        case TimelineType::PathPosition:
        case TimelineType::PathSpacing: {
            PathConstraint& c = s.path[size_t(t.target)];
            // A reference to the chosen field lets position and spacing share the mixing below.
            float& value = t.type == TimelineType::PathPosition ? c.position : c.spacing;
            float setup = t.type == TimelineType::PathPosition ? c.data->position : c.data->spacing;
            if (before) {
                if (blend == MixBlend::Setup) value = setup;
                else if (blend == MixBlend::First) value += (setup - value) * alpha;
            } else {
                value = MixValue(value, setup, v[0], alpha, blend);
            }
            return;
        }
        case TimelineType::PathMix: {
            PathConstraint& c = s.path[size_t(t.target)];
            float* out[3] = {&c.mix_rotate, &c.mix_x, &c.mix_y};
            const float setup[3] = {c.data->mix_rotate, c.data->mix_x, c.data->mix_y};
            for (int i = 0; i < 3; ++i) {
                if (before) {
                    if (blend == MixBlend::Setup) *out[i] = setup[i];
                    else if (blend == MixBlend::First) *out[i] += (setup[i] - *out[i]) * alpha;
                } else {
                    *out[i] = MixValue(*out[i], setup[i], v[i], alpha, blend);
                }
            }
            return;
        }
        default: return;
    }
}

}  // namespace

// Reads target as a bone index and sends everything but rotation to ApplyBonePair, so it must be
// given bone timelines only.
void BoneTimeline_Apply(const Timeline& t, Skeleton& s, float time, float alpha, MixBlend blend) {
    if (t.frames.empty() || !s.bones[size_t(t.target)].active) return;
    if (t.type == TimelineType::Rotate) ApplyRotate(t, s, time, alpha, blend);
    else ApplyBonePair(t, s, time, alpha, blend);
}

void Timeline_Apply(const Timeline& t, const Animation& animation, Skeleton& s, float last_time, float time,
                    std::vector<Event>* events, float alpha, MixBlend blend, MixDirection direction) {
    // The functions below read frames[0] unasked, so a timeline without keys has to stop here.
    if (t.frames.empty()) return;
    switch (t.type) {
        case TimelineType::Rotate:
            // Inactive bones are screened here for bone timelines; those aimed at slots look up
            // the slot's bone and test it themselves.
            if (s.bones[size_t(t.target)].active) ApplyRotate(t, s, time, alpha, blend);
            break;
        case TimelineType::Translate:
        case TimelineType::Scale:
        case TimelineType::Shear:
            if (s.bones[size_t(t.target)].active) ApplyBonePair(t, s, time, alpha, blend);
            break;
        case TimelineType::Color:
        case TimelineType::TwoColor: ApplyColor(t, s, time, alpha, blend); break;
        case TimelineType::Attachment: ApplyAttachment(t, animation, s, time, blend, direction); break;
        case TimelineType::Deform: ApplyDeform(t, s, time, alpha, blend); break;
        case TimelineType::DrawOrder: ApplyDrawOrder(t, s, time, blend, direction); break;
        case TimelineType::Event: ApplyEvents(t, last_time, time, events); break;
        // The remaining types drive constraints, and one that ApplyConstraintMixes doesn't know
        // changes nothing.
        default: ApplyConstraintMixes(t, s, time, alpha, blend, direction); break;
    }
}

void Animation_Apply(const Animation& animation, Skeleton& s, float last_time, float time, bool loop,
                     std::vector<Event>* events, float alpha, MixBlend blend, MixDirection direction) {
    if (loop && animation.duration > 0) {
        time = std::fmod(time, animation.duration);
        // Both times are folded alike, so crossing the loop's end shows as last_time above time:
        // with a duration of 2, 3.9 to 4.1 becomes 1.9 to 0.1, which ApplyEvents reads as a wrap.
        // A negative last_time is left alone, so that a key at time 0 still fires on the first
        // call.
        if (last_time > 0) last_time = std::fmod(last_time, animation.duration);
    }
    for (const Timeline& t : animation.timelines)
        Timeline_Apply(t, animation, s, last_time, time, events, alpha, blend, direction);
}

}  // namespace skel
