// Tracks of animations with mixing. One mix at a time per track: a new
// animation set while the track still mixes ends the oldest entry at once.
// On track 0 a mix poses setup + (1-m)·(from - setup) + m·(to - setup): the
// entry mixed from applies over the setup pose with weight 1-m, the new one
// adds its change from setup with weight m where both key a value (else it
// applies over the setup pose). When a mix ends, the values only the old
// entry keyed go back to setup.
#include "draw/skeleton/animation_state.h"

#include <algorithm>
#include <cmath>

#include "draw/skeleton/skeleton_internal.h"

namespace skel {

namespace {

// Bounds how far EnsureTrack can grow the tracks vector, which has a slot for every index up to
// the highest one used.
constexpr int kMaxTracks = 1024;

// A negative index is the empty animation and gives null, so callers must handle null. Indexes
// past the end are rejected earlier, in SetAnimation and AddAnimation.
const Animation* AnimationOf(const AnimationState& state, const TrackEntry& e) {
    if (e.animation < 0) return nullptr;
    return &state.data->skeleton->animations[size_t(e.animation)];
}

// Only records the event; the listener runs later, in Drain. The Event is copied, because keyed
// events come from scratch_events, which the next ApplyEntry clears.
void Queue(AnimationState& state, EventType type, TrackEntry* entry, const Event* event = nullptr) {
    state.queue.push_back({type, entry, event ? *event : Event{}});
}

// Ends an entry for good: End, then Dispose (which frees it after the drain).
void EndEntry(AnimationState& state, TrackEntry* entry) {
    Queue(state, EventType::End, entry);
    Queue(state, EventType::Dispose, entry);
}

// Queued entries have never started, so they get Dispose without Interrupt or End. They stay
// allocated until Drain, and the caller must call it.
void DisposeQueue(AnimationState& state, TrackEntry* entry) {
    for (TrackEntry* next = entry->next; next;) {
        TrackEntry* after = next->next;
        Queue(state, EventType::Dispose, next);
        next = after;
    }
    entry->next = nullptr;
}

// What an entry's timeline sets, to match timelines of two animations.
struct TimelineKey {
    TimelineType type;
    int target;
    const void* attachment;
    bool operator<(const TimelineKey& o) const {
        if (type != o.type) return type < o.type;
        if (target != o.target) return target < o.target;
        return attachment < o.attachment;
    }
    bool operator==(const TimelineKey& o) const {
        return type == o.type && target == o.target && attachment == o.attachment;
    }
};

// Deform timelines also compare by deform_source, so attachments that share a source count as the
// same value while others on the same target stay distinct.
TimelineKey KeyOf(const Timeline& t) {
    return {t.type, t.target, t.type == TimelineType::Deform ? t.attachment->deform_source : nullptr};
}

// Leaves timeline_modes empty when nothing is mixed from, which ApplyEntry takes as "no timeline
// adds". Otherwise it holds one flag per timeline of `to`, in timeline order. The keys are sorted
// once so that each lookup can be a binary search.
void ComputeModes(AnimationState& state, TrackEntry* to) {
    to->timeline_modes.clear();
    const Animation* a = AnimationOf(state, *to);
    if (!a || !to->mixing_from) return;
    std::vector<TimelineKey> keyed;
    if (const Animation* from = AnimationOf(state, *to->mixing_from)) {
        for (const Timeline& t : from->timelines) keyed.push_back(KeyOf(t));
    }
    std::sort(keyed.begin(), keyed.end());
    to->timeline_modes.resize(a->timelines.size());
    for (size_t i = 0; i < a->timelines.size(); ++i)
        to->timeline_modes[i] = std::binary_search(keyed.begin(), keyed.end(), KeyOf(a->timelines[i])) ? 1 : 0;
}

// Puts `entry` on the track and makes the previous one its mixing_from. Events queue in the order
// Interrupt for the previous entry, End and Dispose for an older one still mixing, then Start. The
// previous entry's own End waits until its mix finishes or is cut short.
void SetCurrent(AnimationState& state, int track, TrackEntry* entry, bool interrupt) {
    TrackEntry* from = state.tracks[size_t(track)];
    state.tracks[size_t(track)] = entry;
    entry->mixing_from = nullptr;
    if (from) {
        if (interrupt) Queue(state, EventType::Interrupt, from);
        if (from->mixing_from) {  // one mix at a time
            EndEntry(state, from->mixing_from);
            from->mixing_from = nullptr;
            from->timeline_modes.clear();
        }
        entry->mixing_from = from;
        from->mixing_to = entry;
        entry->mix_time = 0;
        ComputeModes(state, entry);
    }
    Queue(state, EventType::Start, entry);
}

// The pool owns the entry from here on; tracks, next and the mixing pointers only refer to it. The
// mix duration is looked up from `last` to the new animation, so `last` must be the entry this one
// will follow. With no `last` there is nothing to mix from and it stays 0.
TrackEntry* NewEntry(AnimationState& state, int track, int animation, bool loop, const TrackEntry* last) {
    auto* e = new TrackEntry();
    state.pool.push_back(e);
    e->track = track;
    e->animation = animation;
    e->loop = loop;
    const Animation* a = AnimationOf(state, *e);
    e->animation_end = a ? a->duration : 0;
    e->mix_blend = MixBlend::Replace;
    e->mix_duration = last ? AnimationStateData_GetMix(*state.data, last->animation, animation) : 0;
    return e;
}

void Drain(AnimationState& state) {
    // A listener may call SetAnimation or similar, which ends in another Drain. That inner call
    // returns here, and the outer loop delivers what it queued, which keeps the order.
    if (state.draining) return;
    state.draining = true;
    for (size_t i = 0; i < state.queue.size(); ++i) {
        // Copied, not referenced: a listener can append to the queue and move its storage. For the
        // same reason the loop rereads size() on each pass.
        AnimationState::QueuedEvent q = state.queue[i];
        if (q.type == EventType::Dispose) continue;
        if (state.listener)
            state.listener(state, q.type, *q.entry, q.type == EventType::Event ? &q.event : nullptr, state.user);
    }
    // Disposed entries are freed once nothing refers to them.
    for (const AnimationState::QueuedEvent& q : state.queue) {
        if (q.type != EventType::Dispose) continue;
        auto it = std::find(state.pool.begin(), state.pool.end(), q.entry);
        // An entry queued for disposal twice is no longer in the pool the second time, so it is
        // deleted only once.
        if (it == state.pool.end()) continue;
        state.pool.erase(it);
        delete q.entry;
    }
    state.queue.clear();
    state.draining = false;
}

bool ValidTrack(int track) { return track >= 0 && track < kMaxTracks; }

void EnsureTrack(AnimationState& state, int track) {
    if (state.tracks.size() <= size_t(track)) state.tracks.resize(size_t(track) + 1, nullptr);
}

TrackEntry* LastEntry(AnimationState& state, int track) {
    if (state.tracks.size() <= size_t(track)) return nullptr;
    TrackEntry* e = state.tracks[size_t(track)];
    while (e && e->next) e = e->next;
    return e;
}

}  // namespace

void AnimationStateData_SetMix(AnimationStateData& data, int from, int to, float seconds) {
    // Overwrites an existing pair, so each (from, to) appears once and GetMix can stop at its
    // first match.
    for (auto& m : data.mixes) {
        if (m.first == std::make_pair(from, to)) {
            m.second = seconds;
            return;
        }
    }
    data.mixes.push_back({{from, to}, seconds});
}

bool AnimationStateData_SetMixByName(AnimationStateData& data, std::string_view from, std::string_view to,
                                     float seconds) {
    int a = SkeletonData_FindAnimation(*data.skeleton, from), b = SkeletonData_FindAnimation(*data.skeleton, to);
    if (a < 0 || b < 0) return false;
    // A negative or non-finite duration becomes 0, an immediate switch. SetMix itself stores
    // whatever it is given.
    AnimationStateData_SetMix(data, a, b, std::isfinite(seconds) ? std::max(0.0f, seconds) : 0);
    return true;
}

float AnimationStateData_GetMix(const AnimationStateData& data, int from, int to) {
    for (const auto& m : data.mixes)
        if (m.first == std::make_pair(from, to)) return m.second;
    return data.default_mix;
}

float TrackEntry_AnimationTime(const TrackEntry& e) {
    if (e.loop) {
        float duration = e.animation_end - e.animation_start;
        // An empty range would make fmod divide by zero and give NaN, so it holds at the start.
        if (duration <= 0) return e.animation_start;
        // With start 1, end 3 and track time 5, this gives fmod(5, 2) + 1 = 2. Without looping,
        // the same entry gives min(5 + 1, 3) = 3.
        return std::fmod(e.track_time, duration) + e.animation_start;
    }
    return std::min(e.track_time + e.animation_start, e.animation_end);
}

// The pool holds every entry not yet disposed, whether current, queued or mixing out, so freeing
// it is enough. No End events are sent.
AnimationState::~AnimationState() {
    for (TrackEntry* e : pool) delete e;
}

// Keeps a pointer to `data`, which must therefore outlive the state.
std::unique_ptr<AnimationState> AnimationState_Create(const AnimationStateData& data) {
    auto state = std::make_unique<AnimationState>();
    state->data = &data;
    // Room for a frame's usual listener events (a loop completing on a few
    // tracks, a few keyed events), so that a state playing on does not take
    // the heap the first time an animation completes.
    state->queue.reserve(16);
    state->scratch_events.reserve(8);
    return state;
}

void AnimationState_Update(AnimationState& state, float delta) {
    // A NaN or infinity added to track_time would stay there for good, so such a step counts as no
    // time.
    if (!std::isfinite(delta)) delta = 0;
    delta *= state.time_scale;
    for (size_t i = 0; i < state.tracks.size(); ++i) {
        TrackEntry* current = state.tracks[i];
        if (!current) continue;
        float d = delta * current->time_scale;
        if (current->delay > 0) {
            current->delay -= d;
            if (current->delay > 0) continue;
            // The delay is now zero or negative, and its overshoot is the time the entry has
            // already played. A delay of 0.1 with a step of 0.25 leaves -0.15, so 0.15 goes to
            // track_time.
            d = -current->delay;
            current->delay = 0;
        }
        current->track_time += d;
        if (current->mixing_from) {
            // Mix time follows the state's time scale but not the entry's, so speeding up an
            // animation does not shorten its crossfade.
            current->mix_time += delta;
            TrackEntry* from = current->mixing_from;
            from->track_time += delta * from->time_scale;
            // Only marks the mix as finished. Undoing the old entry's values needs the skeleton,
            // so the next Apply does that through RestoreFrom. An entry that has not been applied
            // yet keeps mixing until it has been.
            if (current->mix_time >= current->mix_duration && from->track_last >= 0) from->mix_done = true;
        }
        TrackEntry* next = current->next;
        if (next && current->track_time >= next->delay) {
            // The queued entry starts; the time past its start is its own.
            float over = current->track_time - next->delay;
            current->next = nullptr;
            next->delay = 0;
            // `over` is in the current entry's scaled time; dividing by that scale gives real
            // time, which is then scaled for the next entry. With 0.1 over, a current scale of 2
            // and a next scale of 1, the new entry starts at 0.05. A zero scale is replaced by 1
            // to avoid dividing by zero.
            next->track_time = over * next->time_scale / (current->time_scale != 0 ? current->time_scale : 1);
            SetCurrent(state, int(i), next, true);
            continue;
        }
        if (!next && current->track_time >= current->track_end && !current->mixing_from) {
            state.tracks[i] = nullptr;
            EndEntry(state, current);
        }
    }
    Drain(state);
}

namespace {

// Decides whether a loop or the end was passed since the last apply, and queues Complete in its
// place among the keyed events. It compares against entry->track_last, so it must run before
// ApplyEntry updates that field.
void QueueEvents(AnimationState& state, TrackEntry* entry, const std::vector<Event>& events, float last, float now,
                 bool with_complete) {
    const Animation* a = AnimationOf(state, *entry);
    float duration = entry->animation_end - entry->animation_start;
    bool complete = false;
    if (with_complete && a) {
        if (entry->loop) {
            // Compares whole loops done. With a duration of 2, going from track time 3.9 to 4.1
            // moves the floor from 1 to 2 and completes once; a step across several loops also
            // completes only once. The first apply has track_last -1 and is left out.
            complete = duration > 0 && entry->track_last >= 0 &&
                       std::floor(entry->track_time / duration) > std::floor(entry->track_last / duration);
        } else {
            complete = entry->track_last < duration && entry->track_time >= duration;
        }
    }
    // Looped time running backwards means the end was passed. Going from 1.9 to 0.1, keys after
    // 1.9 fire first, then Complete, then keys up to 0.1. No key can pass both tests, so none
    // fires twice.
    bool wrapped = last > now;
    // Keys before the loop's end, then complete, then keys after its start.
    for (const Event& e : events)
        if (!wrapped || e.time > last) Queue(state, EventType::Event, entry, &e);
    if (complete) Queue(state, EventType::Complete, entry);
    if (wrapped)
        for (const Event& e : events)
            if (e.time <= now) Queue(state, EventType::Event, entry, &e);
}

// Applies every timeline of `a`: mode 1 (keyed by the entry mixed from) adds
// its change, mode 0 sets over setup (track 0) or mixes over current.
void ApplyEntry(AnimationState& state, TrackEntry* entry, Skeleton& skeleton, float alpha, MixBlend blend,
                MixDirection direction, bool events_on, bool attachments_on, bool order_on, bool track0) {
    const Animation* a = AnimationOf(state, *entry);
    float now = TrackEntry_AnimationTime(*entry);
    float last = entry->animation_last;
    std::vector<Event>& events = state.scratch_events;
    events.clear();
    if (a) {
        const bool modes = track0 && direction == MixDirection::In && !entry->timeline_modes.empty();
        const size_t count = a->timelines.size();
        for (size_t i = 0; i < count; ++i) {
            const Timeline& t = a->timelines[i];
            // Relies on the bone timeline types being declared first in TimelineType, up to Shear.
            // A new type placed among them would be sent to BoneTimeline_Apply.
            if (t.type <= TimelineType::Shear) {  // bone timelines: the common case, no exceptions
                const bool both = modes && i < entry->timeline_modes.size() && entry->timeline_modes[i];
                BoneTimeline_Apply(t, skeleton, now, alpha, both ? MixBlend::Add : blend);
                continue;
            }
            if (t.type == TimelineType::Attachment && !attachments_on) continue;
            if (t.type == TimelineType::DrawOrder && !order_on) continue;
            if (t.type == TimelineType::Event && !events_on) continue;
            MixBlend b = blend;
            if (track0 && direction == MixDirection::In && i < entry->timeline_modes.size() &&
                entry->timeline_modes[i])
                b = MixBlend::Add;
            // Attachments and draw order are whole choices with no change to add, so they replace
            // the current value instead.
            if (b == MixBlend::Add && (t.type == TimelineType::Attachment || t.type == TimelineType::DrawOrder))
                b = MixBlend::Replace;
            Timeline_Apply(t, *a, skeleton, last, now, &events, alpha, b,
                           t.type == TimelineType::Attachment || t.type == TimelineType::DrawOrder
                               ? MixDirection::In
                               : direction);
        }
    }
    // An entry mixing out still completes (its keys fire only below the threshold).
    QueueEvents(state, entry, events, last, now, true);
    // These must be stored last, since the event range and the Complete test above need the
    // previous values. They are stored for the empty animation too: a non-negative track_last is
    // how Update and SetAnimation know that an entry has been applied.
    entry->animation_last = now;
    entry->track_last = entry->track_time;
}

// Puts back to setup what only the entry mixed from keyed.
void RestoreFrom(AnimationState& state, TrackEntry* to, Skeleton& skeleton) {
    TrackEntry* from = to->mixing_from;
    const Animation* a = AnimationOf(state, *from);
    if (a) {
        std::vector<TimelineKey> keyed;
        if (const Animation* b = AnimationOf(state, *to))
            for (const Timeline& t : b->timelines) keyed.push_back(KeyOf(t));
        std::sort(keyed.begin(), keyed.end());
        for (const Timeline& t : a->timelines) {
            if (t.type == TimelineType::Event) continue;
            if (std::binary_search(keyed.begin(), keyed.end(), KeyOf(t))) continue;
            // Time -1 lies before the first key, where the Setup blend gives the setup value, so
            // this resets the value instead of posing it. Event timelines are skipped above
            // because they pose nothing.
            Timeline_Apply(t, *a, skeleton, -1, -1, nullptr, 0, MixBlend::Setup, MixDirection::Out);
        }
    }
    to->mixing_from = nullptr;
    // Without the old entry's pose beneath it, the remaining entry must set its values over setup
    // again rather than add to them.
    to->timeline_modes.clear();
    from->mixing_to = nullptr;
    EndEntry(state, from);
}

}  // namespace

// Poses tracks from the lowest up, so higher tracks work on the result of lower ones. It also
// changes the state: it records the times applied, may finish a mix and delivers the queued
// events. An empty animation still counts as applied, while an entry waiting out its delay does
// not.
bool AnimationState_Apply(AnimationState& state, Skeleton& skeleton) {
    bool applied = false;
    for (size_t i = 0; i < state.tracks.size(); ++i) {
        TrackEntry* entry = state.tracks[i];
        if (!entry || entry->delay > 0) continue;
        applied = true;
        const bool track0 = i == 0;
        MixBlend blend = track0 ? MixBlend::Setup : entry->mix_blend;
        if (entry->mixing_from && entry->mixing_from->mix_done) RestoreFrom(state, entry, skeleton);
        float mix = 1;
        if (TrackEntry* from = entry->mixing_from) {
            mix = entry->mix_duration > 0 ? std::min(1.0f, entry->mix_time / entry->mix_duration) : 1;
            // The old entry must go first, because the new one adds to its result. On track 0 with
            // setup 10, old value 20, new value 40, both alphas 1 and a mix of 0.25, this call
            // gives 10 + 0.75 * 10 = 17.5 and the next adds 0.25 * 30, reaching 25.
            ApplyEntry(state, from, skeleton, from->alpha * (1 - mix), blend, MixDirection::Out,
                       mix < entry->event_threshold, mix < from->attachment_threshold,
                       mix < from->draw_order_threshold, track0);
        }
        ApplyEntry(state, entry, skeleton, entry->alpha * mix, blend, MixDirection::In, true, true, true, track0);
    }
    Drain(state);
    return applied;
}

TrackEntry* AnimationState_SetAnimation(AnimationState& state, int track, int animation, bool loop) {
    if (!ValidTrack(track)) return nullptr;
    // Only indexes past the end are refused; a negative one selects the empty animation, which
    // lets a track fade out.
    if (animation >= int(state.data->skeleton->animations.size())) return nullptr;
    EnsureTrack(state, track);
    TrackEntry* current = state.tracks[size_t(track)];
    bool interrupt = true;
    if (current) {
        DisposeQueue(state, current);
        if (current->track_last < 0) {
            // Never applied: replaced, not mixed from.
            state.tracks[size_t(track)] = current->mixing_from;
            if (current->mixing_from) current->mixing_from->mixing_to = nullptr;
            Queue(state, EventType::Interrupt, current);
            EndEntry(state, current);
            current = state.tracks[size_t(track)];
            interrupt = false;
        }
    }
    TrackEntry* entry = NewEntry(state, track, animation, loop, current);
    SetCurrent(state, track, entry, interrupt);
    Drain(state);
    return entry;
}

TrackEntry* AnimationState_SetAnimationByName(AnimationState& state, int track, std::string_view name, bool loop) {
    int index = SkeletonData_FindAnimation(*state.data->skeleton, name);
    // Must return here: passed on, the negative result would play the empty animation instead of
    // failing.
    if (index < 0) return nullptr;
    return AnimationState_SetAnimation(state, track, index, loop);
}

TrackEntry* AnimationState_AddAnimation(AnimationState& state, int track, int animation, bool loop, float delay) {
    if (!ValidTrack(track)) return nullptr;
    if (animation >= int(state.data->skeleton->animations.size())) return nullptr;
    EnsureTrack(state, track);
    TrackEntry* last = LastEntry(state, track);
    TrackEntry* entry = NewEntry(state, track, animation, loop, last);
    if (!std::isfinite(delay)) delay = 0;
    // On an empty track the entry becomes current at once and waits out its delay there. A
    // negative delay has no earlier entry to count back from, so it becomes 0.
    if (!last) {
        entry->delay = std::max(0.0f, delay);
        SetCurrent(state, track, entry, true);
        Drain(state);
        return entry;
    }
    last->next = entry;
    if (delay <= 0) {
        // From the previous entry's end (its next loop end), less the mix.
        float duration = last->animation_end - last->animation_start;
        float end = duration;
        // Rounds up to the end of the loop now playing, and at least the first. With a duration of
        // 2 and track time 4.5, ceil(2.25) = 3 gives an end of 6; a mix of 0.2 and a delay of 0
        // then start the new entry at 5.8.
        if (last->loop && duration > 0) end = duration * std::max(1.0f, std::ceil(last->track_time / duration));
        delay = std::max(0.0f, end - entry->mix_duration + delay);
    }
    // This is a track time of the previous entry, not a wait from now; Update compares it with
    // that entry's track_time and resets it to 0 when the entry starts.
    entry->delay = delay;
    return entry;
}

// Ends the current entry and those it mixes from, without Interrupt events. The skeleton is not
// touched, so it keeps its last pose.
void AnimationState_ClearTrack(AnimationState& state, int track) {
    if (track < 0 || size_t(track) >= state.tracks.size()) return;
    TrackEntry* current = state.tracks[size_t(track)];
    if (!current) return;
    DisposeQueue(state, current);
    for (TrackEntry* e = current; e;) {
        TrackEntry* from = e->mixing_from;
        EndEntry(state, e);
        e->mixing_from = nullptr;
        e = from;
    }
    state.tracks[size_t(track)] = nullptr;
    Drain(state);
}

void AnimationState_ClearTracks(AnimationState& state) {
    for (size_t i = 0; i < state.tracks.size(); ++i) AnimationState_ClearTrack(state, int(i));
    state.tracks.clear();
}

TrackEntry* AnimationState_GetCurrent(const AnimationState& state, int track) {
    if (track < 0 || size_t(track) >= state.tracks.size()) return nullptr;
    return state.tracks[size_t(track)];
}

}  // namespace skel
