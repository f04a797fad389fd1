// MP3 music as the media device plays it: opened from the save area,
// played and decoded for a few mixed blocks, repeated, then closed.
#include <string>

#include "audio/mixer/command_device.h"
#include "audio/mixer/media_device.h"
#include "fuzz_support.h"
#include "mixer_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    Fuzz_Mixer();
    MediaDevice_SetManual(true);
    Fuzz_WriteSaveFile("fuzz.mp3", data, size);
    CommandDevice& device = MediaDevice_Get();
    std::string reply;
    if (device.Send("open \"" + Fuzz_SaveArea() + "fuzz.mp3\" type mpegvideo alias fuzz", &reply) != MEDIA_OK) return 0;
    device.Send("play fuzz repeat", &reply);
    for (int i = 0; i < 6; ++i) {
        MediaDevice_Pump();
        Fuzz_Mix(1);
    }
    device.Send("status fuzz mode", &reply);
    device.Send("seek fuzz to start", &reply);
    MediaDevice_Pump();
    device.Send("close fuzz", &reply);
    return 0;
}
