// Frames are packed by hand so the file keeps its exact little-endian layout
// whatever the in-memory structs look like.
#include "input/input_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/memory/size_limits.h"
#include "input/input_state.h"
#include "os/files/files.h"

namespace {

bool g_record = false;
bool g_playback = false;
bool g_record_unnamed = false;  // -record given an empty name
std::string g_file_name;
FILE* g_file = nullptr;

struct Writer {
    uint8_t* p;
    void Bytes(const void* src, size_t n)
    {
        std::memcpy(p, src, n);
        p += n;
    }
    void U16(uint16_t v)
    {
        *p++ = uint8_t(v);
        *p++ = uint8_t(v >> 8);
    }
    void I32(int32_t v)
    {
        const uint32_t u = uint32_t(v);
        for (int i = 0; i < 4; ++i) *p++ = uint8_t(u >> (8 * i));
    }
};

// Reads as far as the frame goes; a field cut short is left unchanged.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool Has(size_t n) const { return size_t(end - p) >= n; }
    void Bytes(void* dst, size_t n)
    {
        const size_t take = Has(n) ? n : size_t(end - p);
        std::memcpy(dst, p, take);
        p += take;
    }
    void U16(uint16_t& v)
    {
        if (!Has(2)) {
            p = end;
            return;
        }
        v = uint16_t(p[0] | (p[1] << 8));
        p += 2;
    }
    void I32(int32_t& v)
    {
        if (!Has(4)) {
            p = end;
            return;
        }
        v = int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
        p += 4;
    }
};

template <typename Stream, typename State>
void Walk(Stream& s, State& st)
{
    auto& k = st.keys;
    auto& m = st.mouse;
    s.U16(k.last_char);
    for (auto& unit : k.text) s.U16(unit);
    s.I32(k.last_key);
    s.I32(k.current_key);
    s.Bytes(k.down, sizeof k.down);
    s.Bytes(k.released, sizeof k.released);
    s.Bytes(k.pressed, sizeof k.pressed);
    for (auto& b : m.last_button) s.I32(b);
    for (auto& b : m.current_button) s.I32(b);
    s.Bytes(m.held, sizeof m.held);
    s.Bytes(m.released, sizeof m.released);
    s.Bytes(m.pressed, sizeof m.pressed);
    s.Bytes(m.wheel_up, sizeof m.wheel_up);
    s.Bytes(m.wheel_down, sizeof m.wheel_down);
    s.I32(m.cursor_x);
    s.I32(m.cursor_y);
    s.I32(m.mouse_x);
    s.I32(m.mouse_y);
}

// The writer only reads the state; one template serves both directions.
struct ConstWriter {
    Writer w;
    void Bytes(const void* src, size_t n) { w.Bytes(src, n); }
    void U16(uint16_t v) { w.U16(v); }
    void I32(int32_t v) { w.I32(v); }
};

}  // namespace

void IO_RecordConfigure(const char* record_file, const char* playback_file)
{
    g_playback = playback_file != nullptr;
    g_record = record_file != nullptr && !g_playback;
    g_file_name = g_playback ? playback_file : g_record ? record_file : "";
    g_record_unnamed = record_file != nullptr && record_file[0] == '\0';
}

bool IO_RecordOpen()
{
    // Said whichever option wins: an empty name names no file.
    if (g_record_unnamed) std::fprintf(stderr, "-record names no file: the name is empty\n");
    if (!g_record && !g_playback) return true;
    if (g_file != nullptr) std::fclose(g_file);
    g_file = nullptr;
    // Never a FIFO or a device: a pipe with no reader would stop the game
    // once it is full.
    if (!g_file_name.empty()) g_file = OS_FOpenRegular(g_file_name.c_str(), g_playback ? "rb" : "w+b");
    if (g_file == nullptr) {
        const int error = errno;
        const char* option = g_playback ? "-playback" : "-record";
        if (g_file_name.empty()) {
            if (g_playback) std::fprintf(stderr, "%s names no file: the name is empty\n", option);
        } else {
            std::fprintf(stderr, "Cannot open the %s file %s: %s\n", option, g_file_name.c_str(),
                         error == EINVAL ? "not a regular file" : std::strerror(error));
        }
        // A recording that cannot be made leaves the run as it is; a run
        // told to play a file back that is not there does not start.
        const bool playback = g_playback;
        g_record = g_playback = false;
        return !playback;
    }
    std::setvbuf(g_file, nullptr, _IONBF, 0);
    return true;
}

void IO_RecordClose()
{
    if (g_file != nullptr) std::fclose(g_file);
    g_file = nullptr;
}

bool IO_IsRecording() { return g_record && g_file != nullptr; }
bool IO_IsPlayingBack() { return g_playback; }

void IO_RecordReset()
{
    IO_RecordClose();
    g_record = g_playback = g_record_unnamed = false;
    g_file_name.clear();
}

void IO_EncodeRecordFrame(const InputState& state, uint8_t (&frame)[IO_RECORD_FRAME_SIZE])
{
    ConstWriter w{Writer{frame}};
    Walk(w, state);
}

void IO_DecodeRecordFrame(InputState& state, const uint8_t* frame, size_t length)
{
    Reader r{frame, frame + length};
    Walk(r, state);
    // The file's words are held to the window, as a live pointer is: a word
    // far outside would overflow the mapping into the room.
    int32_t width = 0, height = 0;
    if (IO_Platform().client_size) IO_Platform().client_size(&width, &height);
    if (width <= 0 || height <= 0) width = height = int32_t(SIZE_MAX_IMAGE_SIDE);
    state.mouse.mouse_x = std::clamp(state.mouse.mouse_x, 0, width - 1);
    state.mouse.mouse_y = std::clamp(state.mouse.mouse_y, 0, height - 1);
    // The frame's mouse position is device 0's, which everything that reads
    // the pointer asks for.
    state.mouse.device_x[0] = state.mouse.mouse_x;
    state.mouse.device_y[0] = state.mouse.mouse_y;
}

void IO_WriteRecordFrame()
{
    if (g_file == nullptr || !g_record) return;
    uint8_t frame[IO_RECORD_FRAME_SIZE];
    IO_EncodeRecordFrame(IO_State(), frame);
    const long whole = std::ftell(g_file);
    if (std::fwrite(frame, 1, sizeof frame, g_file) == sizeof frame && std::fflush(g_file) == 0) return;
    // A full disk: said once, and the recording ends at its last whole frame
    // (a playback would apply a frame cut short as far as it goes).
    const int error = errno;
    std::fprintf(stderr, "Cannot write the -record file %s: %s; the recording ends here\n", g_file_name.c_str(),
                 std::strerror(error));
    if (whole >= 0 && ftruncate(fileno(g_file), off_t(whole)) != 0) {
        // Nothing more can be done: the frame cut short stays.
    }
    std::fclose(g_file);
    g_file = nullptr;
}

void IO_ReadRecordFrame()
{
    if (g_file == nullptr || std::feof(g_file)) return;
    uint8_t frame[IO_RECORD_FRAME_SIZE];
    const size_t got = std::fread(frame, 1, sizeof frame, g_file);
    if (got > 0) IO_DecodeRecordFrame(IO_State(), frame, got);
}
