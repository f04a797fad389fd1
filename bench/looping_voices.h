// The scene both mixers render, so our mixer and the peer library do the
// same work: 8 mono 16-bit 44.1 kHz tones of different lengths shared by the
// voices, each voice looping at its own pitch, gain and position. Include
// after an AL header (ours or the peer library's).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct LoopingVoices {
    std::vector<std::vector<int16_t>> tones;
    std::vector<ALuint> buffers, sources;
};

// Makes the tones and the voices, set up but not playing; false when the
// voices could not all be made.
inline bool LoopingVoices_Make(LoopingVoices& scene, int voices)
{
    scene.tones.assign(8, {});
    scene.buffers.assign(scene.tones.size(), 0);
    alGenBuffers(ALsizei(scene.buffers.size()), scene.buffers.data());
    for (size_t t = 0; t < scene.tones.size(); ++t) {
        std::vector<int16_t>& tone = scene.tones[t];
        tone.resize(22050 + 3001 * t);
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000.0 * std::sin(0.01 * double(t + 1) * double(i)));
        alBufferData(scene.buffers[t], AL_FORMAT_MONO16, tone.data(), ALsizei(tone.size() * 2), 44100);
    }
    scene.sources.assign(size_t(voices), 0);
    alGenSources(voices, scene.sources.data());
    if (alGetError() != AL_NO_ERROR) return false;
    for (int v = 0; v < voices; ++v) {
        const ALuint s = scene.sources[size_t(v)];
        alSourcei(s, AL_BUFFER, ALint(scene.buffers[size_t(v) % scene.buffers.size()]));
        alSourcei(s, AL_LOOPING, 1);
        alSourcef(s, AL_PITCH, 0.5f + float(v % 37) * 0.04f);
        alSourcef(s, AL_GAIN, 0.05f + float(v % 11) * 0.01f);
        alSource3f(s, AL_POSITION, float(v % 7) - 3.0f, 0.0f, -1.0f);
    }
    return true;
}
