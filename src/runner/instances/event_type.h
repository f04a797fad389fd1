// Event numbering shared by objects, the event passes and error reports: an
// event is a type (EventType) and a number whose meaning depends on the type.
#pragma once

#include <cstdint>

enum EventType : int32_t {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,      // alarm 0 to 11
    EVENT_STEP = 3,       // EVENT_STEP_NORMAL, _BEGIN, _END
    EVENT_COLLISION = 4,  // index of the other object
    EVENT_KEYBOARD = 5,   // key code
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,      // OTHER_* below; 60 to 75 are asynchronous results
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    EVENT_UNNAMED = 11,
    EVENT_CLEANUP = 12,
    EVENT_GESTURE = 13,
    EVENT_PRECREATE = 14,
};

constexpr int32_t EVENT_TYPE_COUNT = 15;
// The per-event object lists cover numbers 0 to 255 of every type.
constexpr int32_t EVENT_NUMBER_LIMIT = 256;
constexpr int32_t ALARM_COUNT = 12;

constexpr int32_t EVENT_STEP_NORMAL = 0, EVENT_STEP_BEGIN = 1, EVENT_STEP_END = 2;

enum OtherEvent : int32_t {
    OTHER_OUTSIDE_ROOM = 0,
    OTHER_INTERSECT_BOUNDARY = 1,
    OTHER_GAME_START = 2,
    OTHER_GAME_END = 3,
    OTHER_ROOM_START = 4,
    OTHER_ROOM_END = 5,
    OTHER_NO_MORE_LIVES = 6,
    OTHER_ANIMATION_END = 7,
    OTHER_END_OF_PATH = 8,
    OTHER_NO_MORE_HEALTH = 9,
    OTHER_USER0 = 10,
    OTHER_CLOSE_BUTTON = 30,
    OTHER_OUTSIDE_VIEW0 = 40,
    OTHER_BOUNDARY_VIEW0 = 50,
    OTHER_ANIMATION_UPDATE = 58,
    OTHER_ANIMATION_EVENT = 59,
    OTHER_ASYNC_FIRST = 60,
    OTHER_ASYNC_HTTP = 62,
    OTHER_ASYNC_LAST = 75,
};

// Texts that name events in error reports (formatted ones live in a
// buffer that the next call overwrites).
const char* Event_Name(int32_t type, int32_t number);
const char* Key_Name(int32_t key);
const char* Mouse_EventName(int32_t number);
const char* Other_EventName(int32_t number);
const char* Async_EventName(int32_t number);
