// The queue keeps a buffer by its handle and its serial, so a buffer freed
// (or its slot reused) before the next step is noticed instead of read.
// Reading goes over the pieces twice at most: the globals are checked in
// passing and read again, from their recorded position, once everything
// after them has been read too.
#include "room/saving/room_save_game.h"

#include <cstdint>
#include <string>
#include <vector>

#include "runner/datafile/game_header.h"
#include "core/system/debug_capture.h"
#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/streams/value_buffer.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/save_area.h"
#include "input/virtual_buttons.h"
#include "room/saving/room_save.h"
#include "runner/base/runner_hooks.h"
#include "runner/base/saved_game_io.h"
#include "runner/builtins/saved_game.h"
#include "script/variables/global_variables.h"
#include "script/variables/variables.h"

namespace {

constexpr int32_t kSaveBufferSize = 131072;

struct BufferRef {
    int32_t index = -1;
    uint64_t serial = 0;
};

BufferRef g_queued;      // the load applied at the next step
BufferRef g_file_load;   // the buffer game_load made; freed after the load

BufferRef RefTo(int32_t index)
{
    const Buffer_Base* buffer = Buffer_Get(index);
    return buffer != nullptr ? BufferRef{index, buffer->serial} : BufferRef();
}

Buffer_Base* Resolve(const BufferRef& ref)
{
    Buffer_Base* buffer = ref.index >= 0 ? Buffer_Get(ref.index) : nullptr;
    return buffer != nullptr && buffer->serial == ref.serial ? buffer : nullptr;
}

void FreeFileLoad()
{
    if (Resolve(g_file_load) != nullptr) Buffer_Free(g_file_load.index);
    g_file_load = BufferRef();
}

bool PlausibleCount(IBuffer* buffer, int32_t count, int32_t bytes)
{
    return count >= 0 && int64_t(count) <= buffer->BytesLeft() / bytes;
}

// Reads past the globals without keeping them; a global count other than
// the game's is fatal, as the globals' own reader has it.
bool SkipGlobals(IBuffer* buffer)
{
    SavedReader r{buffer};
    const int32_t count = r.S32();
    if (!r.ok) return false;
    if (count != Variable_GlobalCount()) {
        Error_Fatal("Save game format has changed");
        return false;
    }
    if (!PlausibleCount(buffer, count, 4)) return false;
    for (int32_t n = 0; n < count; ++n) {
        RValue value = RValue_MakeUndefined();
        const bool read = RValue_ReadFromBuffer(&value, buffer);
        RValue_Free(&value);
        if (!read) return false;
    }
    const int32_t flags = r.S32();
    if (!r.ok || !PlausibleCount(buffer, flags, 4)) return false;
    for (int32_t n = 0; n < flags; ++n) r.S32();
    return r.ok;
}

void ProcessPendingLoad() { Game_ProcessPendingLoad(); }

}  // namespace

void SavedGame_Write(IBuffer* buffer)
{
    Game_WriteState(buffer);
    Variable_SaveGlobals(buffer);
    Camera_WriteAll(buffer);
    Room_WriteAll(buffer);
    IO_SaveVirtualButtons(buffer);
}

bool SavedGame_Read(Buffer_Base* buffer)
{
    SavedGameState state;
    if (!Game_ParseState(buffer, &state)) return false;
    const int32_t globals_at = buffer->position;
    if (!SkipGlobals(buffer)) return false;
    std::vector<CCamera> cameras;
    if (!Camera_ReadAll(buffer, &cameras)) return false;
    SavedRooms rooms;
    if (!Room_ReadAll(buffer, &rooms)) return false;
    const int32_t rooms_end = buffer->position;
    VirtualButtonTable table;
    const bool buttons = IO_ReadVirtualButtons(buffer, &table);
    const int32_t end = buttons ? buffer->position : rooms_end;

    Game_ApplyState(state);
    buffer->Seek(0, globals_at);
    Variable_LoadGlobals(buffer);
    Camera_ApplyAll(cameras);
    Room_ApplyAll(&rooms, state.room);
    if (buttons) IO_ApplyVirtualButtons(table);
    buffer->Seek(0, end);
    return buttons;
}

bool Game_SaveToBuffer(int32_t index)
{
    Buffer_Base* buffer = Buffer_Get(index);
    if (buffer == nullptr) return false;
    SavedGame_Write(buffer);
    if (Header_DebugTagsWanted()) Debug_AddTag(DEBUG_TAG_GAME_FLOW, "Save game");
    return true;
}

bool Game_SaveToFile(const char* name)
{
    if (name == nullptr) return false;
    const int32_t index = Buffer_Create(kSaveBufferSize, BUFFER_GROW, 1);
    const Buffer_Base* buffer = Buffer_Get(index);
    if (buffer == nullptr) return false;
    Game_SaveToBuffer(index);
    // A saved game the buffer could not hold whole (past the buffer bound)
    // would replace the last save with one that never loads: the file is kept.
    if (buffer->grow_refused) {
        DebugConsole->Output("Unable to save file %s: the saved game passes %lld bytes, so the file is kept\n",
                             LoadSave_ResolveSavePath(name).c_str(), static_cast<long long>(buffer->size_bound));
        Buffer_Free(index);
        return false;
    }
    // A new buffer counts its whole block as used: the file ends where the
    // saved game does.
    const bool written = LoadSave_WriteSaveFile(name, buffer->data, size_t(buffer->position));
    Buffer_Free(index);
    return written;
}

bool Game_LoadFromBuffer(int32_t index)
{
    if (g_file_load.index >= 0) {
        DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (Buffer_Get(index) == nullptr) {
        DebugConsole->Output("WARNING: No buffer available for %d\n", index);
        return false;
    }
    g_queued = RefTo(index);
    if (Header_DebugTagsWanted()) Debug_AddTag(DEBUG_TAG_GAME_FLOW, "Load game");
    return true;
}

bool Game_LoadFromFile(const char* name)
{
    if (name == nullptr) {
        DebugConsole->Output("WARNING: Game load failed, null filename passed\n");
        return false;
    }
    std::string path;
    if (LoadSave_SaveFileExists(name)) path = LoadSave_ResolveSavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_ResolveBundlePath(name);
    // Read straight into the buffer the load takes, refused before a byte is
    // read when it passes what a buffer holds (no saved game is written past it).
    const int32_t index = Buffer_Create(0, BUFFER_GROW, 1);
    Buffer_Base* buffer = Buffer_Get(index);
    if (buffer == nullptr) return false;
    const BufferFileCopy read =
        path.empty() ? BufferFileCopy::NoFile : Buffer_CopyFile(buffer, path.c_str(), 0, -1, 0, true, false);
    if (read != BufferFileCopy::Copied) {
        const long long bound = (long long)buffer->size_bound;
        Buffer_Free(index);
        if (read == BufferFileCopy::NoFile) DebugConsole->Output("WARNING: Game load failed, %s not found\n", path.c_str());
        else DebugConsole->Output("WARNING: Game load failed, %s passes %lld bytes\n", path.c_str(), bound);
        return false;
    }
    buffer->Seek(0, 0);
    if (!Game_LoadFromBuffer(index)) {
        Buffer_Free(index);
        return false;
    }
    g_file_load = RefTo(index);
    return true;
}

bool Game_ProcessPendingLoad()
{
    if (g_queued.index < 0) return false;
    const BufferRef queued = g_queued;
    g_queued = BufferRef();
    Buffer_Base* buffer = Resolve(queued);
    bool loaded = false;
    if (buffer == nullptr) DebugConsole->Output("WARNING: No buffer available for %d\n", queued.index);
    else loaded = SavedGame_Read(buffer);
    FreeFileLoad();
    return loaded;
}

void SavedGame_Install()
{
    SavedGame_Reset();
    SavedGameServices services;
    services.save_to_file = Game_SaveToFile;
    services.save_to_buffer = Game_SaveToBuffer;
    services.load_from_file = Game_LoadFromFile;
    services.load_from_buffer = Game_LoadFromBuffer;
    SavedGame_SetServices(services);
    Runner_Hooks().process_pending_load = ProcessPendingLoad;
}

void SavedGame_Reset()
{
    FreeFileLoad();
    g_queued = BufferRef();
}
