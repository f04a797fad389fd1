/*
 * Walks the loaded rooms, then the objects, then the repeated events, and adds one line of text
 * for each problem without changing the game. It must run after the chunks are loaded: AfterChunks
 * prints the dangling lines, while Runner_CheckGameFile turns them into refusals and keeps the
 * warnings apart.
 */
#include "main/index_audit.h"

#include <cstdarg>
#include <cstdio>

#include "draw/sprites/sprite.h"
#include "room/scene/room.h"
#include "room/scene/room_table.h"
#include "runner/instances/object.h"

namespace {

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// each call's arguments against its format string.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...)
{
    // Longer text is cut to 399 characters plus the terminator.
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace

IndexAudit Index_Audit()
{
    IndexAudit audit;
    for (int32_t r = 0; r < Room_Count(); ++r) {
        const CRoom* room = Room_Get(r);
        if (room == nullptr) continue;
        const char* name = Room_GetName(r);
        // Tested before has_record, so a room without a record still gets its speed warning.
        if (room->speed <= 0)
            audit.warnings.push_back(Line("room %d \"%s\": speed %d is below 1: the room runs at 1 step a second", r,
                                          name, room->speed));
        if (!room->has_record) continue;
        for (int32_t k = 0; k < room->stored_instances.count; ++k) {
            const RoomInstanceRecord rec = room->StoredInstance(k);
            // A negative object is an empty slot the room skips.
            if (rec.object_index >= 0 && Object_Get(rec.object_index) == nullptr)
                audit.dangling.push_back(Line("room %d \"%s\": instance %d: object %d names no object", r, name, rec.id,
                                              rec.object_index));
        }
    }
    for (int32_t o = 0; o < Object_Count(); ++o) {
        const CObject* object = Object_Get(o);
        if (object == nullptr) continue;
        const char* name = object->name != nullptr ? object->name : "";
        // A negative index means no sprite and passes; 12 is reported when sprite 12 does not
        // exist. The mask is tested separately, so one object can add two lines.
        if (object->sprite >= 0 && !Sprite_Exists(object->sprite))
            audit.dangling.push_back(Line("object %d \"%s\": sprite %d names no sprite", o, name, object->sprite));
        if (object->mask >= 0 && !Sprite_Exists(object->mask))
            audit.dangling.push_back(Line("object %d \"%s\": mask %d names no sprite", o, name, object->mask));
    }
    for (const RepeatedEvent& e : Object_RepeatedEvents())
        audit.dangling.push_back(Line("object %d \"%s\": event type %d number %d is given twice: only the last one "
                                      "runs", e.object, Object_GetName(e.object), e.type, e.number));
    return audit;
}
