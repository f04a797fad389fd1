// The Ogg Vorbis file decoder (Tremor) as the stream threads and sync groups
// use it: open on a sound's file or memory, read 16-bit samples with an
// optional wrap to the start, seek, tell, close.
#pragma once

#include <tremor/ivorbisfile.h>

#include "audio/mixer/ogg_audio.h"

struct OggDecoder {
    OggVorbis_File file {};
    OggMemoryStream memory;
    bool open = false;
    int channels = 0;
    int sample_rate = 0;
};

// Opens the decoder on the sound (its path when streamed from a file, else
// its bytes). Messages go to `log` when given. Only mono and stereo streams at
// a positive rate are accepted.
bool OggDecoder_Open(OggDecoder* decoder, const OggSound* sound, OggWorker* log);
void OggDecoder_Clear(OggDecoder* decoder);

// Reads up to `bytes` bytes of interleaved 16-bit frames into `out`. At the
// end of the data a looping read starts again from the beginning. Answers the
// bytes read, or -1 after a read error (logged).
long OggDecoder_Fill(OggDecoder* decoder, char* out, long bytes, bool loop, OggWorker* log);

// A stream channel with its decoder, two mixer buffers and PCM block, serving
// `voice` on `source` (-1 and 0 for the channels of a sync group).
SOggChannel* OggChannel_Make(int voice, ALuint source);
void OggChannel_Free(SOggChannel* channel);
// Clears the channel's busy flag under the worker's lock.
void OggChannel_ClearBusy(OggWorker* worker, SOggChannel* channel);
// Logs a pending mixer error with the step that found it.
void OggAudio_CheckError(const char* step);
