// Per-block source parameters: channel gains and effective pitch. Mono
// sources get the listener transform, distance model, cone, gain limits,
// Doppler shift and a pan from the device's table; sources of two channels a
// plain pan by their raw position. The table is built once per device.
#pragma once

#include <cstdint>

struct ALCcontext_struct;
struct ALCdevice_struct;
struct ALsource;

void ALu_InitPanning(ALCdevice_struct* device);
void ALu_CalcSourceParams(ALsource* source, const ALCcontext_struct* context, const ALCdevice_struct* device);
void ALu_CalcPannedParams(ALsource* source, const ALCcontext_struct* context, const ALCdevice_struct* device);

// Applies a speaker layout text ("fl=-90, fr=90") to the speaker angles
// (radians) of `count` speakers and sorts them by angle.
void ALu_ParseSpeakerLayout(float* angles, uint32_t* speaker_map, const char* key, const char* text, int count);

// Table position of a direction (forward, rightward) and its angle in radians.
int ALu_DirectionIndex(float re, float im);
float ALu_LutPosToAngle(int position);

// The mixer has no configuration source: both answer their default.
const char* ALu_GetConfigValue(const char* section, const char* key, const char* fallback);
bool ALu_GetConfigBool(const char* section, const char* key, bool fallback);
