// The source overlay and the sync group overlay.
#include "audio/mixer/audio_debug.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/mixer/al_records.h"
#include "audio/mixer/ogg_audio.h"

namespace {

// Draws two debug overlays through a set of font callbacks that other code installs. Both do
// nothing until all four callbacks are there. The source overlay takes a copy of the playing
// sources while it holds the context, lets the context go, and then draws from the copy alone. The
// sync group overlay instead holds the group's lock while it draws, because it reads the live
// group, its channels and their sounds. A bit mask picks which overlay runs in a pass.
AudioDebugFont g_font;

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBar = 0xFF0000FFu;

// The overlays test this before they measure or draw anything, since the callbacks default to null
// and are called without further checks.
bool font_ready()
{
    return g_font.text_width && g_font.line_height && g_font.print_outlined && g_font.draw_rect;
}

// The attribute lets the compiler check the arguments against the format string. It stands on a
// separate declaration because GCC does not accept it in this place on a definition.
void print(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void print(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    // Longer text is cut to 511 characters and a terminator, so a long label or file name cannot
    // run past the array.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_font.print_outlined(x, y, outline, colour, text);
}

struct BufferView {
    uint32_t id = 0;
    uint32_t length = 0;
    bool current = false;
};

// Holds values rather than pointers into the mixer's records, so it stays usable after the context
// is released and the records change.
struct SourceView {
    uint32_t id = 0;
    // -1 means the source has no current buffer.
    int32_t current_buffer = -1;
    int32_t processed = 0;
    int32_t queued = 0;
    float gain = 0.0f;
    std::string label;
    uint32_t position = 0;
    std::vector<BufferView> queue;
};

// Walks the mixer's linked lists, so the caller must hold the context's lock throughout. Sources
// that are not playing are left out.
std::vector<SourceView> copy_playing_sources(ALCcontext_struct* context)
{
    std::vector<SourceView> out;
    for (const ALsource* s = context->sources_head; s; s = s->next) {
        if (s->state != uint32_t(AL_PLAYING)) continue;
        SourceView v;
        v.id = s->id;
        v.current_buffer = s->current_buffer ? int32_t(s->current_buffer->id) : -1;
        v.processed = s->buffers_processed;
        v.queued = s->buffers_queued;
        v.gain = s->gain;
        v.label = s->current_buffer ? s->current_buffer->label : "none";
        v.position = s->play_position;
        for (const ALbuffer* b = s->queue_head; b; b = b->queue_next)
            v.queue.push_back({b->id, b->length, b == s->current_buffer});
        out.push_back(std::move(v));
    }
    return out;
}

}  // namespace

void AudioDebug_SetFont(const AudioDebugFont& font) { g_font = font; }
const AudioDebugFont& AudioDebug_GetFont() { return g_font; }

void ALu_DrawDebug()
{
    // Leaves before the width callbacks are called and before the context is locked.
    if (!font_ready()) return;
    const float w3 = float(g_font.text_width("MMM"));
    const float w5 = float(g_font.text_width("MMMMM"));
    const float w8 = float(g_font.text_width("MMMMMMMM"));
    const float line = float(g_font.line_height());
    ALCcontext_struct* context = ALu_LockCurrentContext();
    // A null result means nothing was locked, so there is nothing to release on this path.
    if (!context) return;
    const std::vector<SourceView> sources = copy_playing_sources(context);
    ALu_ReleaseContext(context);

    constexpr uint32_t outline = 0x0FF00000u;
    print(10, 100, outline, kWhite, "Audio Debug!");
    print(10, 100 + line, outline, kWhite, "Active Sources");
    float y = 100 + 2 * line;
    for (const SourceView& s : sources) {
        print(10, y, outline, kWhite, "%u", s.id);
        print(10 + w3, y, outline, kWhite, "%d", s.current_buffer);
        print(10 + 2 * w3, y, outline, kWhite, "%d", s.processed);
        print(10 + 3 * w3, y, outline, kWhite, "%d", s.queued);
        // Shows the gain as a whole number in which 65536 stands for 1.0; a gain of 0.5 prints
        // 32768.
        print(10 + 4 * w3, y, outline, kWhite, "%d", int(std::trunc(s.gain * 65536.0f)));
        print(10 + 4 * w3 + w5, y, outline, kWhite, "%-10s", s.label.c_str());
        print(10 + 4 * w3 + w5 + w8, y, outline, kWhite, "%08x", s.position);
        // The queue starts after the text columns. With widths of 30, 50 and 80 for w3, w5 and w8,
        // it starts at 10 + 120 + 50 + 160 = 340.
        float x = 10 + 4 * w3 + w5 + 2 * w8;
        for (const BufferView& b : s.queue) {
            g_font.draw_rect(x, y, 100, line, kWhite);
            print(x + 40, y, outline, kBar, "%u", b.id);
            // Marks the play position inside the box of the current buffer: position 12000 of
            // length 48000 gives 25 of the box's 100 units. The length test keeps an empty buffer
            // from dividing by zero.
            if (b.current && b.length > 0) g_font.draw_rect(x + float(s.position) * 100.0f / float(b.length), y, 1, line, kBar);
            x += 105;
        }
        y += line;
    }
}

void COggAudio::DrawSyncDebug()
{
    // A debug_group of -1 turns the overlay off. Another index outside the list still prints the
    // group count.
    if (!font_ready() || debug_group == -1) return;
    const float line = float(g_font.line_height());
    constexpr uint32_t outline = 0xFF000000u;
    const int count = int(sync_groups.size());
    OggSyncThread* group =
        debug_group >= 0 && debug_group < count ? sync_groups[size_t(debug_group)] : nullptr;
    if (!group) {
        print(10, 100, outline, kWhite, "Audio Sync Count %d", count);
        return;
    }
    // Held to the end of the function, as everything below reads the group's state.
    MutexHold hold(group->lock);
    print(10, 100, outline, kWhite, "Audio Sync Count %d Debug %d, %d channels, %d fails", count, debug_group,
          group->sounds_added, group->underruns.load());

    ALint queued = 0, offset = 0, state = AL_INITIAL;
    alGetSourcei(group->source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(group->source, AL_SAMPLE_OFFSET, &offset);
    alGetSourcei(group->source, AL_SOURCE_STATE, &state);
    const OggSound* first = !group->channels.empty() ? group->channels[0]->sound : nullptr;
    const int first_channels = first ? first->channels : 1;
    float y = 100 + 2 * line;
    for (int i = 0; i < queued; ++i) {
        const float x = 10 + 105.0f * float(i);
        g_font.draw_rect(x, y, 100, line, kWhite);
        // Turns the sample offset into bytes, at two bytes a sample for each channel, and scales
        // 16384 bytes to the box's width. For a stereo sound, offset 2048 is 8192 bytes, which
        // puts the bar at 50.
        if (i == 0) g_font.draw_rect(x + float(offset) * 100.0f * 2.0f * float(first_channels) / 16384.0f, y, 1, line, kBar);
    }
    print(10, y, outline, kWhite, "%d buffers queued", queued);

    y += 2 * line;
    // Both limits are tested, so the index stays inside the channel list even if the two counts
    // differ.
    for (int i = 0; i < group->sounds_added && size_t(i) < group->channels.size(); ++i) {
        const SOggChannel* channel = group->channels[size_t(i)];
        OggSound* sound = channel->sound;
        // A sample rate of 0 is taken as a sound whose header details are not filled in yet, so
        // they are read before the line prints them.
        if (sound && sound->sample_rate == 0) ReadInfo(sound);
        uint32_t colour = sound && sound->gain.load() > 0.01f ? 0xFF00FF00u : 0xFF0000FFu;
        // The source's state overrides the colour picked from the gain, which therefore shows only
        // in other states, such as playing.
        if (state == AL_INITIAL) colour = 0xFF00FFFFu;
        else if (state == AL_PAUSED) colour = 0xFFFF0000u;
        else if (state == AL_STOPPED) colour = 0xFFFF00FFu;
        const long long total = sound ? (long long)sound->total_samples : 0;
        // Wraps the group's running position into this sound's length: position 250 in a sound of
        // 100 shows 50. A missing or zero length gives 0 instead of a modulo by zero.
        const long long position = total > 0 ? (long long)(group->group_position.load() % uint64_t(total)) : 0;
        print(10, y, outline, colour, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", i,
              sound ? sound->file_name.c_str() : "NULL", state == AL_INITIAL ? 0LL : (long long)channel->total_frames.load(),
              sound ? sound->channels : 1, sound ? sound->sample_rate : 44100, total, position);
        y += line;
    }
    // No timing bars are ever recorded by this system, so none are drawn.
}

void AudioDebug_Draw(uint32_t bit)
{
    // The bits are tested separately, so a mask of 48 draws both overlays.
    if (bit & 16u) ALu_DrawDebug();
    if (bit & 32u) g_OggAudio.DrawSyncDebug();
}
