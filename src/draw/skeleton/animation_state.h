// Plays animations on tracks: each track has a current entry, the entry it
// mixes from, and a queue. Update advances time and makes queued entries
// current; Apply poses the skeleton without changing state. Listener events
// (start, interrupt, end, complete, event) are delivered after each update
// and apply, in the order they happened.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "draw/skeleton/animation.h"

namespace skel {

struct AnimationStateData {
    const SkeletonData* skeleton = nullptr;
    float default_mix = 0;
    std::vector<std::pair<std::pair<int, int>, float>> mixes;  // (from, to) animation indexes
};

void AnimationStateData_SetMix(AnimationStateData& data, int from, int to, float seconds);
// False when either name is not an animation.
bool AnimationStateData_SetMixByName(AnimationStateData& data, std::string_view from, std::string_view to,
                                     float seconds);
float AnimationStateData_GetMix(const AnimationStateData& data, int from, int to);

enum class EventType : uint8_t { Start, Interrupt, End, Complete, Dispose, Event };

struct TrackEntry {
    int animation = -1;  // index into the data's animations; -1 = the empty animation
    int track = 0;
    bool loop = false;
    // Seconds before it starts; for a queued entry, the previous entry's
    // track time at which it becomes current.
    float delay = 0;
    float track_time = 0;   // seconds since it became current
    float track_last = -1;  // track time at the last apply, -1 before the first
    float track_end = 3.4e38f;
    float animation_start = 0, animation_end = 0;
    float animation_last = -1;  // animation time at the last apply
    float time_scale = 1, alpha = 1;
    float mix_time = 0, mix_duration = 0;
    // While mixing out, its events, attachments and draw order apply only
    // while the mix is below these fractions.
    float event_threshold = 0, attachment_threshold = 0, draw_order_threshold = 0;
    MixBlend mix_blend = MixBlend::Replace;  // for tracks above 0
    TrackEntry* mixing_from = nullptr;
    TrackEntry* mixing_to = nullptr;
    TrackEntry* next = nullptr;
    // Per timeline: 1 when the entry it mixes from keys the same value.
    std::vector<uint8_t> timeline_modes;
    bool mix_done = false;
};

// The animation time of an entry: wrapped when looping, held at the end
// when not.
float TrackEntry_AnimationTime(const TrackEntry& entry);

struct AnimationState;
using StateListener = void (*)(AnimationState& state, EventType type, TrackEntry& entry, const Event* event,
                               void* user);

struct AnimationState {
    const AnimationStateData* data = nullptr;
    std::vector<TrackEntry*> tracks;  // may hold nulls
    float time_scale = 1;
    StateListener listener = nullptr;
    void* user = nullptr;
    // Internal: the queue of listener events and the entries to free.
    struct QueuedEvent {
        EventType type;
        TrackEntry* entry;
        Event event;
    };
    std::vector<QueuedEvent> queue;
    std::vector<Event> scratch_events;
    std::vector<TrackEntry*> pool;
    bool draining = false;
    AnimationState() = default;
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;
    ~AnimationState();
};

std::unique_ptr<AnimationState> AnimationState_Create(const AnimationStateData& data);
void AnimationState_Update(AnimationState& state, float delta);
// False when nothing was applied.
bool AnimationState_Apply(AnimationState& state, Skeleton& skeleton);
// Replaces the track's current entry (mixing from it) and drops its queue.
TrackEntry* AnimationState_SetAnimation(AnimationState& state, int track, int animation, bool loop);
TrackEntry* AnimationState_SetAnimationByName(AnimationState& state, int track, std::string_view name,
                                              bool loop);
// Queues after the track's last entry; delay <= 0 counts back from that
// entry's end (less the mix).
// [for tests] queues entries to set up a track; no built-in queues yet.
TrackEntry* AnimationState_AddAnimation(AnimationState& state, int track, int animation, bool loop, float delay);
void AnimationState_ClearTrack(AnimationState& state, int track);
// [for tests] empties every track to set up a state; no built-in clears all yet.
void AnimationState_ClearTracks(AnimationState& state);
TrackEntry* AnimationState_GetCurrent(const AnimationState& state, int track);

}  // namespace skel
