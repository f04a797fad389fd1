// Channel gains and effective pitch of a source for one block, and the
// device's panning table they are read from.
#include "audio/mixer/source_params.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/mixer/al_records.h"
#include "audio/mixer/device.h"
#include "core/system/console.h"

namespace {

constexpr float PI = 3.14159265358979323846f;

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector is left as it is, since dividing by its length would give NaN. The callers count
// on this: a source at the listener's position keeps a zero direction.
void normalise(float* v)
{
    const float length = std::sqrt(dot(v, v));
    if (length != 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// Right-handed product: forward (0,0,-1) crossed with up (0,1,0) gives right (1,0,0), so the
// argument order decides which side is right.
void cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Into listener space: right, up and backwards.
void to_listener(float* v, const float* right, const float* up, const float* forward)
{
    // All three dot products are taken before v is written, because each of them reads the whole
    // of the old v.
    const float x = dot(v, right);
    const float y = dot(v, up);
    const float z = -dot(v, forward);
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// Gain by distance. With ref 1 and roll 1, the inverse model at distance 4 gives 1 / (1 + 3) =
// 0.25; the linear one with max 11 at distance 6 gives 1 - 5/10 = 0.5; the exponent one with roll
// 2 at distance 4 gives 1/16. Inputs a formula can't take, and unknown models, give 1.
float attenuation(uint32_t model, float dist, float ref, float max, float roll)
{
    const bool clamped = model == AL_INVERSE_DISTANCE_CLAMPED || model == AL_LINEAR_DISTANCE_CLAMPED ||
                         model == AL_EXPONENT_DISTANCE_CLAMPED;
    if (clamped) {
        // The range from ref to max is empty here, so there is nothing to clamp to and the source
        // is not attenuated.
        if (max < ref) return 1.0f;
        dist = std::fmin(std::fmax(dist, ref), max);
    }
    switch (model) {
    case AL_INVERSE_DISTANCE:
    case AL_INVERSE_DISTANCE_CLAMPED: {
        // Without clamping, a distance below ref can push this to zero or less: ref 1, roll 3 and
        // distance 0.5 give -0.5, and the gain falls back to 1.
        const float denominator = ref + roll * (dist - ref);
        return ref > 0.0f && denominator > 0.0f ? ref / denominator : 1.0f;
    }
    case AL_LINEAR_DISTANCE:
    case AL_LINEAR_DISTANCE_CLAMPED:
        // Even the unclamped linear model stops at max, so its gain goes no lower than 1 - roll
        // for a positive roll. Below ref it may exceed 1; the gain limits are applied later by the
        // caller.
        if (!clamped) dist = std::fmin(dist, max);
        return max != ref ? 1.0f - roll * (dist - ref) / (max - ref) : 1.0f;
    case AL_EXPONENT_DISTANCE:
    case AL_EXPONENT_DISTANCE_CLAMPED:
        return dist > 0.0f && ref > 0.0f ? std::pow(dist / ref, -roll) : 1.0f;
    default:
        return 1.0f;
    }
}

// Spreads gain G over the device's speakers from a listener-space direction
// whose horizontal length (at most 1) is how direct the sound is.
void pan(ALsource* source, const ALCdevice_struct* device, const float* p, float gain)
{
    // Listener space points backwards along z, so forward is -p[2].
    const int index = ALu_DirectionIndex(-p[2], p[0]);
    const float direct = std::sqrt(p[0] * p[0] + p[2] * p[2]);
    // The part of the sound that has no horizontal direction goes equally to the speakers. With
    // two channels and a direct share of 0, each gets 0.707 of the gain, which keeps the total
    // power at gain squared.
    const float ambient = (1.0f / std::sqrt(float(device->channel_count))) * (1.0f - direct);
    // Cleared in full first, so channels the device does not use keep nothing from an earlier
    // block.
    for (float& g : source->channel_gains) g = 0.0f;
    for (uint32_t s = 0; s < device->channel_count && s < 9; ++s)
        source->channel_gains[s] = (device->panning[index][device->speaker_map[s]] * direct + ambient) * gain;
}

// The match is exact and case-sensitive, so the caller has to strip spaces from the name first. An
// unknown name gives -1.
int speaker_channel(const char* name)
{
    static const struct {
        const char* short_name;
        const char* long_name;
        int channel;
    } names[] = {
        {"fl", "front-left", 0}, {"fr", "front-right", 1}, {"fc", "front-center", 2}, {"bl", "back-left", 4},
        {"br", "back-right", 5}, {"bc", "back-center", 6}, {"sl", "side-left", 7},   {"sr", "side-right", 8},
    };
    for (const auto& n : names)
        if (std::strcmp(name, n.short_name) == 0 || std::strcmp(name, n.long_name) == 0) return n.channel;
    return -1;
}

}  // namespace

const char* ALu_GetConfigValue(const char*, const char*, const char* fallback) { return fallback; }
bool ALu_GetConfigBool(const char*, const char*, bool fallback) { return fallback; }

// Finds the position without trigonometry, from the share of |im| in |re| + |im|, at 128 steps a
// quadrant: ahead is 0, right 128, behind 256, left 384. Forward and right in equal parts give 128
// * 0.5 + 0.5, cut to 64. A zero vector counts as ahead.
int ALu_DirectionIndex(float re, float im)
{
    const float d = std::fabs(re) + std::fabs(im);
    int p = 0;
    if (d > 0.0f) {
        const float v = 128.0f * std::fabs(im) / d + 0.5f;
        // Infinite inputs give NaN here; such a direction counts as ahead.
        if (std::isfinite(v)) p = int(v);
    }
    // The quadrant value is mirrored for directions behind, then for those to the left: (-1, -1)
    // goes from 64 to 192 to 320.
    if (re < 0.0f) p = 256 - p;
    if (im < 0.0f) p = 512 - p;
    // A direction a hair left of ahead comes out as 512, which has to wrap to 0 to stay inside the
    // table.
    return ((p % 512) + 512) % 512;
}

// Inverse of ALu_DirectionIndex: within a quadrant p / (128 - p) restores the ratio of the two
// components, so 64 gives PI/4 and 192 gives 3*PI/4. Positions from 256 up give negative angles,
// starting at -PI, and the branch bounds keep each divisor above zero.
float ALu_LutPosToAngle(int p)
{
    if (p < 128) return std::atan(float(p) / float(128 - p));
    if (p < 256) return PI / 2 + std::atan(float(p - 128) / float(256 - p));
    if (p < 384) return std::atan(float(p - 256) / float(384 - p)) - PI;
    return std::atan(float(p - 384) / float(512 - p)) - PI / 2;
}

void ALu_ParseSpeakerLayout(float* angles, uint32_t* speaker_map, const char* key, const char* text, int count)
{
    if (!text || !*text) return;
    // The parser writes terminators into the text, so it works on a copy, cut at 255 characters.
    char layout[256];
    std::strncpy(layout, text, sizeof layout - 1);
    layout[sizeof layout - 1] = '\0';

    char* entry = layout;
    while (entry && *entry) {
        char* comma = std::strchr(entry, ',');
        if (comma) *comma = '\0';
        char* next = comma ? comma + 1 : nullptr;
        if (next)
            while (*next == ' ') ++next;

        char* equals = std::strchr(entry, '=');
        // An entry without an equals sign or without a name is passed over silently.
        if (*entry && equals && equals != entry) {
            char* name_end = equals;
            while (name_end > entry && name_end[-1] == ' ') --name_end;
            *name_end = '\0';
            const int channel = speaker_channel(entry);
            if (channel < 0) {
                ErrorConsole->Output("Unknown speaker for %s: \"%s\"\n", key, entry);
            } else {
                // Whole degrees only: "30.5" reads as 30, and text without digits as 0.
                const long angle = std::strtol(equals + 1, nullptr, 10);
                for (int s = 0; s < count; ++s) {
                    // A known speaker that this device's map lacks is ignored without a message.
                    if (speaker_map[s] != uint32_t(channel)) continue;
                    if (angle < -180 || angle > 180) {
                        ErrorConsole->Output("Invalid angle for speaker \"%s\": %ld\n", entry, angle);
                    } else {
                        angles[s] = float(angle) * PI / 180.0f;
                    }
                    break;
                }
            }
        }
        entry = next;
    }

    // Selection sort that moves each angle together with its channel, since ALu_InitPanning needs
    // ascending angles. "fl=90, fr=-90" ends with fr first.
    for (int i = 0; i < count; ++i) {
        int smallest = i;
        for (int j = i + 1; j < count; ++j)
            if (angles[j] < angles[smallest]) smallest = j;
        if (smallest == i) continue;
        const float angle = angles[i];
        angles[i] = angles[smallest];
        angles[smallest] = angle;
        const uint32_t channel = speaker_map[i];
        speaker_map[i] = speaker_map[smallest];
        speaker_map[smallest] = channel;
    }
}

void ALu_InitPanning(ALCdevice_struct* device)
{
    float angles[2] = {-PI / 2, PI / 2};
    device->channel_count = 2;
    for (uint32_t& s : device->speaker_map) s = 0;
    device->speaker_map[0] = 0;
    device->speaker_map[1] = 1;
    ALu_ParseSpeakerLayout(angles, device->speaker_map, "layout", ALu_GetConfigValue(nullptr, "layout", ""), 2);
    (void)ALu_GetConfigBool(nullptr, "scalemix", false);

    // Read after the layout call, which may have swapped the speakers.
    const uint32_t first = device->speaker_map[0];
    const uint32_t second = device->speaker_map[1];
    for (int p = 0; p < 512; ++p) {
        float* gains = device->panning[p];
        for (int c = 0; c < 9; ++c) gains[c] = 0.0f;
        float theta = ALu_LutPosToAngle(p);
        // The front arc between the speakers. Cosine and sine keep the summed power at 1: with
        // speakers at -90 and 90 degrees, position 64 (45 degrees) gives alpha 3*PI/8, so 0.383
        // for the first and 0.924 for the second.
        if (angles[0] <= theta && theta < angles[1]) {
            const float alpha = (PI / 2) * (theta - angles[0]) / (angles[1] - angles[0]);
            gains[first] = std::cos(alpha);
            gains[second] = std::sin(alpha);
        } else {
            // The arc behind runs from the second speaker round to the first, so angles below the
            // first are moved up a turn: -135 degrees becomes 225, and the first speaker gets
            // 0.924.
            if (theta < angles[0]) theta += 2 * PI;
            const float alpha = (PI / 2) * (theta - angles[1]) / (2 * PI + angles[0] - angles[1]);
            gains[second] = std::cos(alpha);
            gains[first] = std::sin(alpha);
        }
    }
}

void ALu_CalcSourceParams(ALsource* source, const ALCcontext_struct* context, const ALCdevice_struct* device)
{
    float position[3] = {source->position[0], source->position[1], source->position[2]};
    float velocity[3] = {source->velocity[0], source->velocity[1], source->velocity[2]};
    float direction[3] = {source->direction[0], source->direction[1], source->direction[2]};
    float listener_velocity[3] = {context->listener_velocity[0], context->listener_velocity[1],
                                  context->listener_velocity[2]};

    if (!source->relative) {
        float forward[3] = {context->listener_at[0], context->listener_at[1], context->listener_at[2]};
        float up[3] = {context->listener_up[0], context->listener_up[1], context->listener_up[2]};
        normalise(forward);
        normalise(up);
        float right[3];
        cross(forward, up, right);
        normalise(right);
        // Only the position is moved by the listener's place; direction and velocity are vectors
        // and are just rotated.
        for (int i = 0; i < 3; ++i) position[i] -= context->listener_position[i];
        to_listener(position, right, up, forward);
        to_listener(direction, right, up, forward);
        to_listener(velocity, right, up, forward);
        to_listener(listener_velocity, right, up, forward);
    } else {
        // A relative source is already in listener space, so the listener's own motion must not
        // shift its pitch.
        listener_velocity[0] = listener_velocity[1] = listener_velocity[2] = 0.0f;
    }

    float to_listener_dir[3] = {-position[0], -position[1], -position[2]};
    normalise(to_listener_dir);
    normalise(direction);
    const float distance = std::sqrt(dot(position, position));

    const float ref = source->reference_distance;
    float gain = source->gain *
                 attenuation(context->distance_model, distance, ref, source->max_distance, source->rolloff_factor);

    const float inner = source->cone_inner_angle;
    const float outer = source->cone_outer_angle;
    const float angle = std::acos(dot(direction, to_listener_dir)) * 180.0f / 3.1415927f;
    // Between the cone angles the gain slides linearly: inner 60, outer 120, outer gain 0.5 and an
    // angle of 90 give 0.75.
    if (inner <= angle && angle <= outer) {
        // Equal angles would divide zero by zero; the edge itself is unchanged.
        if (outer > inner) gain *= 1.0f + (source->cone_outer_gain - 1.0f) * (angle - inner) / (outer - inner);
    } else if (angle > outer) {
        gain *= source->cone_outer_gain;
    }

    // The minimum is applied last and wins if the two limits conflict. The listener's gain comes
    // after both and is not limited by them.
    gain = std::fmin(gain, source->max_gain);
    gain = std::fmax(gain, source->min_gain);
    gain *= context->listener_gain;

    const float factor = source->doppler_factor * context->doppler_factor;
    // A zero factor means no shift, and would make the division for the limit below fail.
    if (factor == 0.0f) {
        source->effective_pitch = source->pitch;
    } else {
        const float c = context->speed_of_sound * context->doppler_velocity;
        const float limit = c / factor;
        // Both speeds are taken along the line from source to listener, so an approaching source
        // has a positive vs and sounds higher: c 340, factor 1 and vs 34 give 340 / 306, about
        // 1.11. Speeds that reach the limit are pulled back by 1, so 400 becomes 339 and the
        // divisor is 1.
        float vs = dot(velocity, to_listener_dir);
        float vl = dot(listener_velocity, to_listener_dir);
        if (vs >= limit) vs = limit - 1.0f;
        else if (vs <= -limit) vs = 1.0f - limit;
        if (vl >= limit) vl = limit - 1.0f;
        else if (vl <= -limit) vl = 1.0f - limit;
        source->effective_pitch = source->pitch * (c - factor * vl) / (c - factor * vs);
    }

    // Dividing by at least ref shortens the vector of a source nearer than that, and pan then
    // spreads it more evenly. A source 0.5 to the right with ref 1 is half direct, half ambient.
    const float length = std::fmax(distance, ref);
    if (length > 0.0f) {
        position[0] /= length;
        position[1] /= length;
        position[2] /= length;
    }
    pan(source, device, position, gain);
}

void ALu_CalcPannedParams(ALsource* source, const ALCcontext_struct* context, const ALCdevice_struct* device)
{
    source->effective_pitch = source->pitch;
    float gain = std::fmin(source->gain, source->max_gain);
    gain = std::fmax(gain, source->min_gain);
    gain *= context->listener_gain;

    // Normalising keeps the horizontal length within the 1 that pan expects; a position of zero
    // stays zero and is spread evenly.
    float position[3] = {source->position[0], source->position[1], source->position[2]};
    normalise(position);
    pan(source, device, position, gain);
}
