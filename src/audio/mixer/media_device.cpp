// MP3 music over the mixer with libmpg123, and a CD drive without a disc.
#include "audio/mixer/media_device.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "audio/mixer/al.h"
#include "audio/mixer/mpg123_library.h"
#include "core/system/console.h"

namespace {

constexpr int kBuffers = 4;
constexpr size_t kBufferBytes = 32768;

// An alias stays open until it is closed, but a song that ended by itself
// gives back its decoder, thread, source and buffers at once (handle and
// source 0); a later play takes them again from the path.
struct MediaPlayer {
    std::string alias;
    std::string path;
    mpg123_handle* handle = nullptr;
    int channels = 2;
    long rate = 44100;
    ALuint source = 0;
    ALuint buffers[kBuffers] = {};
    std::vector<uint8_t> pcm[kBuffers];
    std::vector<ALuint> free_buffers;
    float volume = 1.0f;
    bool loop = false;
    bool started = false;  // played and not yet run out
    bool decoded_all = false;
    bool ended = false;  // ran out by itself: the parts above are to be freed
    std::mutex lock;
    std::thread thread;
    std::atomic<bool> quit {false};
    std::atomic<bool> finished {false};  // the thread has returned: join it
};

std::map<std::string, std::unique_ptr<MediaPlayer>> g_players;
bool g_manual = false;
CommandDevice* g_command_device = nullptr;

ALint media_source_int(ALuint source, ALenum param)
{
    ALint value = 0;
    alGetSourcei(source, param, &value);
    return value;
}

// Bytes of samples into `out`, looping at the end when asked; 0 at the end.
size_t decode(MediaPlayer& p, uint8_t* out, size_t bytes)
{
    size_t total = 0;
    bool rewound = false;
    while (total < bytes) {
        size_t done = 0;
        const int rc = Mpg123Library_Load()->read(p.handle, out + total, bytes - total, &done);
        total += done;
        if (rc == MPG123_OK || rc == MPG123_NEW_FORMAT) {
            if (done == 0 && rc == MPG123_OK) break;
            rewound = false;
            continue;
        }
        // The end, or an error in the stream: a loop starts again once.
        if (!p.loop || rewound || Mpg123Library_Load()->seek(p.handle, 0, SEEK_SET) < 0) break;
        rewound = done == 0;
    }
    return total;
}

void unqueue_processed(MediaPlayer& p)
{
    for (ALint n = media_source_int(p.source, AL_BUFFERS_PROCESSED); n > 0; --n) {
        ALuint id = 0;
        alSourceUnqueueBuffers(p.source, 1, &id);
        if (id != 0) p.free_buffers.push_back(id);
    }
}

// Refills the spent buffers and keeps the source playing; caller holds p.lock.
void pass(MediaPlayer& p)
{
    if (!p.started) return;
    unqueue_processed(p);
    while (!p.decoded_all && !p.free_buffers.empty()) {
        const ALuint id = p.free_buffers.back();
        int index = 0;
        for (int i = 0; i < kBuffers; ++i)
            if (p.buffers[i] == id) index = i;
        const size_t got = decode(p, p.pcm[index].data(), kBufferBytes);
        if (got == 0) {
            p.decoded_all = true;
            break;
        }
        p.free_buffers.pop_back();
        alBufferData(id, p.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, p.pcm[index].data(),
                     ALsizei(got - got % size_t(2 * p.channels)), ALsizei(p.rate));
        alSourceQueueBuffers(p.source, 1, &id);
    }
    const ALint state = media_source_int(p.source, AL_SOURCE_STATE);
    if (state == AL_PLAYING || state == AL_PAUSED) return;
    if (media_source_int(p.source, AL_BUFFERS_QUEUED) > media_source_int(p.source, AL_BUFFERS_PROCESSED)) {
        alSourcePlay(p.source);  // the start, or a run dry before the refill
    } else if (p.decoded_all) {
        p.started = false;
        p.ended = true;
    }
}

// Frees what only a playing song needs; caller holds p.lock or is the only user.
void release_parts(MediaPlayer& p)
{
    if (p.source != 0 && alcGetCurrentContext() != nullptr) {
        alSourceStop(p.source);
        unqueue_processed(p);
        alSourcei(p.source, AL_BUFFER, 0);
        alDeleteSources(1, &p.source);
        alDeleteBuffers(kBuffers, p.buffers);
    }
    p.source = 0;
    for (ALuint& id : p.buffers) id = 0;
    for (std::vector<uint8_t>& block : p.pcm) std::vector<uint8_t>().swap(block);
    p.free_buffers.clear();
    if (p.handle != nullptr) Mpg123Library_Load()->destroy(p.handle);
    p.handle = nullptr;
    p.started = false;
    p.decoded_all = false;
    p.ended = false;
}

void reset_to_start(MediaPlayer& p)
{
    alSourceStop(p.source);
    unqueue_processed(p);
    Mpg123Library_Load()->seek(p.handle, 0, SEEK_SET);
    p.decoded_all = false;
    p.started = false;
}

void thread_main(MediaPlayer* p)
{
    while (!p->quit.load()) {
        {
            std::lock_guard<std::mutex> hold(p->lock);
            pass(*p);
            if (p->ended) {
                release_parts(*p);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    p->finished.store(true);
}

// Joins the threads of songs that ended by themselves.
void join_finished()
{
    for (auto& [alias, p] : g_players)
        if (p->finished.load() && p->thread.joinable()) p->thread.join();
}

void close_player(std::unique_ptr<MediaPlayer>& p)
{
    p->quit.store(true);
    if (p->thread.joinable()) p->thread.join();
    release_parts(*p);
}

// The decoder of an MP3 file that holds at least one whole frame of sound.
int open_decoder(MediaPlayer& p)
{
    std::string why;
    const Mpg123Library* mpg = Mpg123Library_Load(&why);
    if (mpg == nullptr) {
        ErrorConsole->Output("MP3 %s: %s\n", p.path.c_str(), why.c_str());
        return MEDIA_CANNOT_DECODE;
    }
    int error = 0;
    mpg123_handle* handle = mpg->make(nullptr, &error);
    if (handle == nullptr) return MEDIA_CANNOT_DECODE;
    mpg->param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg->param(handle, MPG123_RESYNC_LIMIT, 2048, 0.0);
    const std::string& path = p.path;
    FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        mpg->destroy(handle);
        return MEDIA_FILE_NOT_FOUND;
    }
    std::fclose(probe);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg->open(handle, path.c_str()) != MPG123_OK || mpg->getformat(handle, &rate, &channels, &encoding) != MPG123_OK ||
        rate <= 0 || (channels != 1 && channels != 2)) {
        mpg->destroy(handle);
        return MEDIA_CANNOT_DECODE;
    }
    mpg->format_none(handle);
    mpg->format(handle, rate, channels, MPG123_ENC_SIGNED_16);
    // A file without one whole frame of sound plays nothing.
    uint8_t probe_pcm[4608];
    size_t done = 0;
    const int rc = mpg->read(handle, probe_pcm, sizeof probe_pcm, &done);
    if (done == 0 || (rc != MPG123_OK && rc != MPG123_DONE && rc != MPG123_NEW_FORMAT) ||
        mpg->seek(handle, 0, SEEK_SET) < 0) {
        mpg->destroy(handle);
        return MEDIA_CANNOT_DECODE;
    }
    p.handle = handle;
    p.channels = channels;
    p.rate = rate;
    return MEDIA_OK;
}

// The decoder, a source and its buffers at the alias's volume, and the
// thread that feeds them.
int take_parts(MediaPlayer& p)
{
    if (alcGetCurrentContext() == nullptr) return MEDIA_NO_MIXER;
    const int result = open_decoder(p);
    if (result != MEDIA_OK) return result;
    if (p.thread.joinable()) p.thread.join();  // the last song's, already returned
    p.quit.store(false);
    p.finished.store(false);
    alGenSources(1, &p.source);
    alGenBuffers(kBuffers, p.buffers);
    p.free_buffers.clear();
    for (int i = 0; i < kBuffers; ++i) {
        p.pcm[i].assign(kBufferBytes, 0);
        p.free_buffers.push_back(p.buffers[kBuffers - 1 - i]);
        alBufferSetName(p.buffers[i], p.alias.c_str());
    }
    alSourcei(p.source, AL_LOOPING, 0);
    alSourcef(p.source, AL_GAIN, p.volume);
    // However the process ends (a fatal error ends it from the middle of the
    // game's code), every alias closes before the players are destroyed with
    // the other static objects: a player's thread still joinable there ended
    // the process by std::terminate, and the mixer's thread went on playing
    // its freed blocks. Registered after g_players was made, so it runs
    // before its destructor.
    static const bool closes_at_exit = std::atexit(MediaDevice_CloseAll) == 0;
    (void)closes_at_exit;
    if (!g_manual) p.thread = std::thread(thread_main, &p);
    return MEDIA_OK;
}

int open_player(const std::string& path, const std::string& alias)
{
    if (g_players.count(alias)) return MEDIA_ALIAS_IN_USE;
    auto p = std::make_unique<MediaPlayer>();
    p->alias = alias;
    p->path = path;
    const int result = take_parts(*p);
    if (result != MEDIA_OK) return result;
    g_players[alias] = std::move(p);
    return MEDIA_OK;
}

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

bool lower_equal(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == 0;
}

int cd_command(const std::vector<std::string>& w, std::string* reply)
{
    if (w.size() == 4 && lower_equal(w[0], "status") && lower_equal(w[2], "media") && lower_equal(w[3], "present"))
        *reply = "false";
    return MEDIA_OK;
}

struct MediaDevice final : CommandDevice {
    int Send(const std::string& command, std::string* reply) override
    {
        reply->clear();
        join_finished();
        // open "path" type mpegvideo alias NAME: the path may hold spaces.
        if (command.rfind("open \"", 0) == 0) {
            const size_t end = command.find('"', 6);
            if (end == std::string::npos) return MEDIA_BAD_PARAMETER;
            const std::vector<std::string> rest = split(command.substr(end + 1));
            if (rest.size() != 4 || !lower_equal(rest[0], "type") || !lower_equal(rest[1], "mpegvideo") ||
                !lower_equal(rest[2], "alias"))
                return MEDIA_BAD_PARAMETER;
            return open_player(command.substr(6, end - 6), rest[3]);
        }
        const std::vector<std::string> w = split(command);
        if (w.size() < 2) return MEDIA_UNKNOWN_COMMAND;
        if (lower_equal(w[1], "cdaudio")) return cd_command(w, reply);
        const std::string& verb = w[0];
        auto it = g_players.find(w[1]);
        if (it == g_players.end()) return MEDIA_NOT_OPEN;
        MediaPlayer& p = *it->second;
        if (lower_equal(verb, "close") && w.size() == 2) {
            close_player(it->second);
            g_players.erase(it);
            return MEDIA_OK;
        }
        std::lock_guard<std::mutex> hold(p.lock);
        if (lower_equal(verb, "set") && w.size() == 5 && lower_equal(w[2], "time") && lower_equal(w[3], "format") &&
            lower_equal(w[4], "milliseconds"))
            return MEDIA_OK;
        if (lower_equal(verb, "set") && w.size() == 5 && lower_equal(w[2], "seek") && lower_equal(w[3], "exactly") &&
            lower_equal(w[4], "on"))
            return MEDIA_OK;
        if (lower_equal(verb, "play") && (w.size() == 2 || (w.size() == 3 && lower_equal(w[2], "repeat")))) {
            if (p.handle == nullptr) {
                const int result = take_parts(p);
                if (result != MEDIA_OK) return result;
            } else if (p.started || p.decoded_all) {
                reset_to_start(p);
            }
            p.loop = w.size() == 3;
            p.ended = false;
            p.started = true;
            pass(p);
            return MEDIA_OK;
        }
        if (lower_equal(verb, "status") && w.size() == 3 && lower_equal(w[2], "mode")) {
            *reply = p.started ? "playing" : "stopped";
            return MEDIA_OK;
        }
        if (lower_equal(verb, "seek") && w.size() == 4 && lower_equal(w[2], "to") && lower_equal(w[3], "start")) {
            if (p.handle != nullptr) reset_to_start(p);
            return MEDIA_OK;
        }
        if (lower_equal(verb, "stop") && w.size() == 2) {
            if (p.source != 0) alSourceStop(p.source);
            p.started = false;
            return MEDIA_OK;
        }
        if (lower_equal(verb, "setaudio") && w.size() == 5 && lower_equal(w[2], "volume") && lower_equal(w[3], "to")) {
            char* end = nullptr;
            const long v = std::strtol(w[4].c_str(), &end, 10);
            if (end == w[4].c_str() || *end != 0 || v < 0 || v > 1000) return MEDIA_BAD_PARAMETER;
            p.volume = float(v) / 1000.0f;
            if (p.source != 0) alSourcef(p.source, AL_GAIN, p.volume);
            return MEDIA_OK;
        }
        return MEDIA_UNKNOWN_COMMAND;
    }

    std::string ErrorText(int code) override
    {
        switch (code) {
        case MEDIA_OK: return "The specified command was carried out.";
        case MEDIA_UNKNOWN_COMMAND: return "The command is not understood by this device.";
        case MEDIA_NOT_OPEN: return "The specified device is not open.";
        case MEDIA_ALIAS_IN_USE: return "The specified alias is already in use.";
        case MEDIA_FILE_NOT_FOUND: return "The specified file was not found.";
        case MEDIA_CANNOT_DECODE: return "The file is not an MP3 stream that can be decoded.";
        case MEDIA_NO_MIXER: return "There is no sound output.";
        case MEDIA_BAD_PARAMETER: return "A parameter of the command is not valid.";
        default: return "Unknown error.";
        }
    }
};

MediaDevice g_media;

}  // namespace

CommandDevice& MediaDevice_Get() { return g_media; }

void MediaDevice_SetManual(bool manual) { g_manual = manual; }

void MediaDevice_Pump()
{
    for (auto& [alias, p] : g_players) {
        std::lock_guard<std::mutex> hold(p->lock);
        pass(*p);
        if (p->ended) release_parts(*p);
    }
}

uint32_t MediaDevice_Source(const char* alias)
{
    auto it = g_players.find(alias);
    if (it == g_players.end()) return 0;
    std::lock_guard<std::mutex> hold(it->second->lock);
    return it->second->source;
}

void MediaDevice_CloseAll()
{
    for (auto& [alias, p] : g_players) close_player(p);
    g_players.clear();
}

void CommandDevice_Set(CommandDevice* device) { g_command_device = device; }

CommandDevice& CommandDevice_Get() { return g_command_device ? *g_command_device : g_media; }

int CommandDevice_Send(const std::string& command, std::string* reply)
{
    std::string ignored;
    return CommandDevice_Get().Send(command, reply ? reply : &ignored);
}
