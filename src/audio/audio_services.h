// What the sound engine takes from the subsystems beside it: files of the
// bundle and the save area, data buffers, ds maps and asynchronous events,
// the debug overlay mode and the current room's speed. Every entry may be
// null: the operation then finds nothing (no file, no buffer, no map, no
// event). The runner installs the real services at start-up; tests install
// fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One key of a map handed to a script: a number, or a text when `text` is set.
struct AudioMapField {
    const char* key;
    double number;
    const char* text;
};

struct AudioServices {
    // The whole file in a memory-manager block (freed with MM_FREE); null when missing.
    uint8_t* (*read_bundle_file)(const char* name, size_t* size) = nullptr;
    bool (*bundle_file_exists)(const char* name) = nullptr;
    std::string (*resolve_bundle_path)(const char* name) = nullptr;
    bool (*save_file_exists)(const char* name) = nullptr;
    std::string (*resolve_save_path)(const char* name) = nullptr;

    // Data buffers: the bytes and used size of a buffer (false when none);
    // lent is set when the bytes are not the buffer's own (a network event's
    // packet, gone when the event ends), which a sound must copy.
    bool (*buffer_data)(int buffer, uint8_t** data, int32_t* used_size, bool* lent) = nullptr;
    // A sound's hold on a buffer: raises its use count (no delete, resize or
    // grow meanwhile) and answers a token naming that buffer (0: none).
    // Release lowers it again while the buffer is the one the token names.
    uint64_t (*buffer_hold)(int buffer) = nullptr;
    void (*buffer_release)(int buffer, uint64_t token) = nullptr;
    // A new bytes-only buffer (-1 when none).
    int (*create_buffer)(int32_t size, uint8_t** data) = nullptr;
    void (*set_buffer_used)(int buffer, int32_t used) = nullptr;

    // A new ds map holding the fields; -1 when none.
    int (*create_map)(const AudioMapField* fields, int count) = nullptr;
    // An asynchronous other-event with a new map of the fields and, when
    // buffer is not -1, that buffer attached.
    void (*post_event)(int event, const AudioMapField* fields, int count, int buffer) = nullptr;

    void (*set_debug_overlay)(int mode) = nullptr;
    // The current room's speed; 0 or less when there is no current room.
    double (*room_speed)() = nullptr;
};

AudioServices& Audio_Services();
void Audio_ResetServices();
