// CD operations as command sequences.
#include "audio/cd_audio.h"

#include <cctype>
#include <cstdint>
#include <string>

#include "audio/mixer/command_device.h"

namespace {

// Replies fit a 20-character buffer.
std::string send(const std::string& command)
{
    // A failed command yields an empty text, whatever the device had written. The callers rely on
    // this: it reads as number 0 and matches no mode or truth word.
    std::string reply;
    if (CommandDevice_Send(command, &reply) != 0) reply.clear();
    // Nineteen characters leave room for the terminator of that buffer.
    if (reply.size() > 19) reply.resize(19);
    return reply;
}

// The leading decimal digits of a text; 0 without any.
int32_t leading_number(const std::string& text, size_t from = 0, size_t max_digits = 10)
{
    // Sixty-four bits, because the value is at most 2147483647 before each step and times ten plus
    // a digit would overflow 32. A reply of 2147483648 gives INT32_MAX.
    int64_t value = 0;
    // The cast to unsigned char is needed because isdigit is undefined for negative char values.
    for (size_t i = from; i < text.size() && i - from < max_digits && std::isdigit(static_cast<unsigned char>(text[i]));
         ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return int32_t(value);
}

std::string mode() { return send("status cdaudio mode"); }

}  // namespace

void CD_Init()
{
    // Closing first makes the open a fresh one, even if an earlier call left the device open.
    send("close cdaudio");
    send("open cdaudio");
}

bool CD_Present()
{
    // Each query opens the device itself, so scripts need not call cd_init first.
    send("open cdaudio");
    return send("status cdaudio media present") == "true";
}

int32_t CD_Number()
{
    send("open cdaudio");
    if (!CD_Present()) return 0;
    return leading_number(send("status cdaudio number of tracks"));
}

bool CD_Playing()
{
    send("open cdaudio");
    // The mode is asked only when a disc is present.
    return CD_Present() && mode() == "playing";
}

bool CD_Paused()
{
    send("open cdaudio");
    if (!CD_Present()) return false;
    const std::string m = mode();
    // A stopped disc counts as paused too. The mode is read once so that both comparisons see the
    // same reply.
    return m == "paused" || m == "stopped";
}

int32_t CD_Track()
{
    send("open cdaudio");
    // With this format the position starts with the track, which the two-digit read below relies
    // on: 03:02:15:40 gives 3.
    send("set cdaudio time format tmsf wait");
    if (!CD_Present()) return 0;
    return leading_number(send("status cdaudio position"), 0, 2);
}

int32_t CD_Length()
{
    send("open cdaudio");
    send("set cdaudio time format ms wait");
    int32_t length = 0;
    if (CD_Present()) length = leading_number(send("status cdaudio length wait"));
    // Track, minute, second, frame is the format left behind by these queries, with or without a
    // disc.
    send("set cdaudio time format tmsf wait");
    return length;
}

int32_t CD_TrackLength(int32_t track)
{
    send("open cdaudio");
    // CD_Number is 0 without a disc, so every track is refused then and the time format is left
    // alone.
    if (track < 1 || track > CD_Number()) return 0;
    send("set cdaudio time format milliseconds wait");
    int32_t length = 0;
    if (CD_Present()) length = leading_number(send("status cdaudio length track " + std::to_string(track)));
    send("set cdaudio time format tmsf wait");
    return length;
}

int32_t CD_Position()
{
    send("open cdaudio");
    send("set cdaudio time format milliseconds wait");
    int32_t position = 0;
    // Measured from the start of the disc; CD_TrackPosition counts within the track.
    if (CD_Present()) position = leading_number(send("status cdaudio position"));
    send("set cdaudio time format tmsf wait");
    return position;
}

int32_t CD_TrackPosition()
{
    send("open cdaudio");
    send("set cdaudio time format tmsf wait");
    if (!CD_Present()) return 0;
    const std::string reply = send("status cdaudio position");  // tt:mm:ss:ff
    int32_t minutes = 0, seconds = 0;
    const size_t first_colon = reply.find(':');
    // Searching from npos + 1 would wrap to 0 and find the wrong colon, so a reply without a first
    // colon has no second either.
    const size_t second_colon = first_colon == std::string::npos ? first_colon : reply.find(':', first_colon + 1);
    if (reply.size() > 4 && first_colon != std::string::npos) minutes = leading_number(reply, first_colon + 1, 2);
    if (reply.size() > 7 && second_colon != std::string::npos) seconds = leading_number(reply, second_colon + 1, 2);
    // For 03:02:15:40 the colons are at 2 and 5, giving 2 minutes and 15 seconds, so 135000.
    // Frames are dropped.
    return (minutes * 60 + seconds) * 1000;
}

void CD_Play(int32_t first, int32_t last)
{
    if (!CD_Present()) return;
    send("set cdaudio time format tmsf wait");
    if (last < first) return;
    if (first < 1) first = 1;
    // The end is the start of the next track: tracks 2 to 4 of 10 are sent as from 2 to 5. The
    // last track has no next one, so play then runs to the end of the disc.
    if (last < CD_Number())
        send("play cdaudio from " + std::to_string(first) + " to " + std::to_string(last + 1));
    else
        send("play cdaudio from " + std::to_string(first));
}

void CD_Stop()
{
    if (CD_Present()) send("stop cdaudio");
}

void CD_Pause()
{
    if (CD_Present()) send("pause cdaudio");
}

void CD_Resume()
{
    // Play without a start position continues from where the disc stands.
    if (CD_Present()) send("play cdaudio");
}

void CD_SetPosition(int32_t milliseconds)
{
    if (!CD_Present()) return;
    send("set cdaudio time format milliseconds wait");
    // Playing from the new place keeps a running disc going, while a seek moves a silent one
    // without starting it.
    if (CD_Playing()) send("play cdaudio from " + std::to_string(milliseconds));
    else send("seek cdaudio to " + std::to_string(milliseconds));
    send("set cdaudio time format tmsf");
}

void CD_SetTrackPosition(int32_t milliseconds)
{
    if (!CD_Present()) return;
    const int32_t track = CD_Track();
    // Zero means the current track is unknown, so there is nothing to position within.
    if (track <= 0) return;
    // Track 3 and 135000 ms become 3:2:15. Parts of a second are lost.
    const std::string text = std::to_string(track) + ":" + std::to_string(milliseconds / 60000) + ":" +
                             std::to_string((milliseconds % 60000) / 1000);
    send("set cdaudio time format tmsf wait");
    if (CD_Playing()) send("play cdaudio from " + text);
    else send("seek cdaudio to " + text);
    send("set cdaudio time format tmsf");
}

void CD_OpenDoor()
{
    // No test for a disc, since the door must work on an empty drive.
    send("open cdaudio");
    send("set cdaudio door open");
}

void CD_CloseDoor()
{
    send("open cdaudio");
    send("set cdaudio door closed");
}
