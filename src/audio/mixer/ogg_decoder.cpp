// Opening, reading and closing the Tremor decoder for the stream threads.
#include "audio/mixer/ogg_decoder.h"

#include "audio/mixer/al.h"
#include "audio/mixer/vorbis_library.h"
#include "core/system/console.h"
#include "core/memory/memory.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Feeds the Tremor decoder from a file or from memory and gives the stream threads and sync groups
// interleaved 16-bit samples. OggDecoder_Open must succeed before OggDecoder_Fill is called;
// OggDecoder_Clear ends the stream and readies the decoder for another. For a sound in memory the
// library calls back through this table into the OggMemory functions, which move a position within
// the sound's bytes.
const ov_callbacks MEMORY_CALLBACKS = {OggMemory_Read, OggMemory_Seek, OggMemory_Close, OggMemory_Tell};

}  // namespace

size_t OggMemory_Read(void* ptr, size_t size, size_t count, void* stream)
{
    auto* memory = static_cast<OggMemoryStream*>(stream);
    // Keeps size * count from wrapping round to a small number; the test of size avoids a division
    // by zero.
    if (size != 0 && count > SIZE_MAX / size) count = SIZE_MAX / size;
    size_t bytes = size * count;
    // A position at or past the end leaves 0 bytes, where the bare unsigned subtraction could give
    // a huge count.
    const size_t left = memory->position < memory->length ? memory->length - memory->position : 0;
    if (bytes > left) bytes = left;
    if (bytes > 0) std::memcpy(ptr, memory->data + memory->position, bytes);
    memory->position += bytes;
    return bytes;
}

int OggMemory_Seek(void* stream, int64_t offset, int origin)
{
    auto* memory = static_cast<OggMemoryStream*>(stream);
    int64_t position;
    switch (origin) {
    case 0: position = offset; break;
    case 1: position = int64_t(memory->position) + offset; break;
    case 2: position = int64_t(memory->length) - offset; break;
    default: return -1;
    }
    // Outside the data: pinned to its nearer end and reported.
    if (position < 0) {
        memory->position = 0;
        return -1;
    }
    // The end itself is a valid position. In 100 bytes, 30 on from position 80 is 110, so the
    // position becomes 100 and the answer is -1.
    if (uint64_t(position) > memory->length) {
        memory->position = memory->length;
        return -1;
    }
    memory->position = size_t(position);
    return 0;
}

int OggMemory_Close(void*) { return 0; }

long OggMemory_Tell(void* stream) { return long(static_cast<OggMemoryStream*>(stream)->position); }

bool OggDecoder_Open(OggDecoder* decoder, const OggSound* sound, OggWorker* log)
{
    OggDecoder_Clear(decoder);
    std::string why;
    const VorbisLibrary* ov = VorbisLibrary_Load(&why);
    if (ov == nullptr) {
        if (log) log->Message("Could not decode Ogg %s: %s\n", sound->file_name.c_str(), why.c_str());
        return false;
    }
    if (sound->streamed) {
        FILE* file = std::fopen(sound->resolved_path.c_str(), "rb");
        if (!file) {
            if (log) log->Message("Could not open Ogg file %s\n", sound->resolved_path.c_str());
            return false;
        }
        const int result = ov->open(file, &decoder->file, nullptr, 0);
        if (result != 0) {
            // The library takes over the file only when the open succeeds; after a failure it must
            // be closed here.
            std::fclose(file);
            if (log) log->Message("ov_open error %d\n", result);
            return false;
        }
    } else {
        // The library keeps this pointer for later callbacks, so the decoder must not move while
        // it is open.
        decoder->memory = OggMemoryStream {sound->compressed_data, sound->compressed_length, 0};
        const int result = ov->open_callbacks(&decoder->memory, &decoder->file, nullptr, 0, MEMORY_CALLBACKS);
        if (result != 0) {
            if (log) log->Message("ov_open_callbacks error %d\n", result);
            return false;
        }
    }
    // Set before the format check, so that OggDecoder_Clear really releases a refused stream.
    decoder->open = true;
    const vorbis_info* info = ov->info(&decoder->file, -1);
    decoder->channels = info ? info->channels : 0;
    decoder->sample_rate = info ? int(info->rate) : 0;
    if (decoder->channels < 1 || decoder->channels > 2 || decoder->sample_rate <= 0) {
        if (log)
            log->Message("Unsupported Ogg stream %s: %d channels at %d Hz\n", sound->file_name.c_str(),
                         decoder->channels, decoder->sample_rate);
        OggDecoder_Clear(decoder);
        return false;
    }
    return true;
}

void OggDecoder_Clear(OggDecoder* decoder)
{
    // The flag makes a second clear, or one on a decoder that never opened, skip the library.
    if (decoder->open) Vorbis().clear(&decoder->file);
    decoder->open = false;
    decoder->channels = 0;
    decoder->sample_rate = 0;
}

// One library read may give less than asked, so it repeats until `bytes` are there. With 6000
// bytes left of a looping stream and 16384 asked, it reads 6000, gets 0, seeks to the start and
// reads the other 10384.
long OggDecoder_Fill(OggDecoder* decoder, char* out, long bytes, bool loop, OggWorker* log)
{
    long got = 0;
    bool wrapped_empty = false;  // a wrap that was followed by no data yet
    while (got < bytes) {
        int section = 0;
        const long result = Vorbis().read(&decoder->file, out + got, int(bytes - got), &section);
        if (result < 0) {
            if (log) log->Message("ov_read error: %d\n", int(result));
            return -1;
        }
        if (result == 0) {
            // A stream with no samples would wrap for ever.
            if (!loop || wrapped_empty) break;
            const int seek = Vorbis().raw_seek(&decoder->file, 0);
            if (seek != 0) {
                if (log) log->Message("ov_raw_seek error %d\n", seek);
                break;
            }
            wrapped_empty = true;
            continue;
        }
        wrapped_empty = false;
        got += result;
    }
    return got;
}

void OggAudio_CheckError(const char* step)
{
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) ErrorConsole->Output("OpenAL error: %d (%s)\n", code, step);
}

SOggChannel* OggChannel_Make(int voice, ALuint source)
{
    auto* channel = new SOggChannel;
    channel->voice_index = voice;
    channel->source = source;
    channel->decoder = new OggDecoder;
    // alGetError also resets the error, so an older one is not blamed on alGenBuffers.
    OggAudio_CheckError("SOggChannel before alGenBuffers");
    alGenBuffers(2, channel->buffers);
    OggAudio_CheckError("SOggChannel alGenBuffers");
    channel->buffers_made = true;
    channel->pcm = static_cast<int16_t*>(MM_ALLOC_CLEAR(2 * OGG_HALF_BYTES));
    return channel;
}

// OpenAL does not delete buffers still queued on a source, so the source must have let go of them
// before this.
void OggChannel_Free(SOggChannel* channel)
{
    if (channel->buffers_made) alDeleteBuffers(2, channel->buffers);
    MM_FREE(channel->pcm);
    OggDecoder_Clear(channel->decoder);
    delete channel->decoder;
    delete channel;
}

void OggChannel_ClearBusy(OggWorker* worker, SOggChannel* channel)
{
    MutexHold hold(worker->lock);
    channel->busy = 0;
}

