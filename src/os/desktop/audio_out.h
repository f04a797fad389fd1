// Sound output through the platform's audio system: a stream of 16-bit
// interleaved frames that the system plays at its own pace. The caller keeps
// it fed by queueing blocks and watching how many bytes are still queued.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AudioOutStream;

// Brings the audio system up; false when the machine has none. Each
// successful start is paired with one AudioOut_Stop.
bool AudioOut_Start();
void AudioOut_Stop();

// Names of the outputs the audio system offers (empty when none).
std::vector<std::string> AudioOut_DeviceNames();

// Opens an output by name (null: the system's default) for 16-bit frames of
// `channels` channels at `frequency`; paused until AudioOut_Play. Null on
// failure, with the reason in AudioOut_Error.
AudioOutStream* AudioOut_Open(const char* name, int frequency, int channels);
void AudioOut_Play(AudioOutStream* stream);
uint32_t AudioOut_QueuedBytes(AudioOutStream* stream);
bool AudioOut_Queue(AudioOutStream* stream, const void* data, uint32_t bytes);
void AudioOut_Close(AudioOutStream* stream);
