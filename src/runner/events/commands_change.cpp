/*
 * Changes an instance into another object or gives it another sprite, after checking that the
 * target exists. A change can run the closing events of the old object and the creation events of
 * the new one around the switch, and a failed check is reported and leaves the instance as it was.
 */
#include "runner/events/commands_change.h"

#include "core/system/error.h"
#include "runner/events/commands.h"
#include "runner/events/event_type.h"
#include "runner/events/events.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/sprite_seam.h"

bool Command_ChangeTargetExists(int32_t object_index)
{
    if (Object_Exists(object_index)) return true;
    Error_ReportRuntime(Run_MessageWithNumber("Asking to change into non-existing object: ", object_index), false);
    return false;
}

void Command_ChangeInstance(CInstance* instance, int32_t object_index, bool perform)
{
    if (instance == nullptr || !Command_ChangeTargetExists(object_index)) return;
    // Changing to the same object does nothing, even when events were asked for.
    if (object_index == instance->object_index) return;
    // An instance whose destruction has already begun does not get the closing events twice. The
    // mark is not set here, so the changed instance can still be destroyed later with its own
    // events.
    if (perform && !instance->destroy_done) {
        PerformEventOnInstance(instance, instance, EVENT_DESTROY, 0);
        PerformEventOnInstance(instance, instance, EVENT_CLEANUP, 0);
    }
    // The switch has to sit between the two pairs of events, so that the first pair runs under the
    // old object and the second under the new one.
    instance->ChangeObject(object_index);
    if (perform) {
        PerformEventOnInstance(instance, instance, EVENT_PRECREATE, 0);
        PerformEventOnInstance(instance, instance, EVENT_CREATE, 0);
    }
}

void Command_SetSprite(CInstance* instance, int32_t sprite_index)
{
    if (instance == nullptr) return;
    if (!SpriteSeam_Exists(sprite_index)) {
        Error_ReportRuntime(Run_MessageWithNumber("Setting instance to non-existing sprite: ", sprite_index), false);
        return;
    }
    instance->SetSpriteIndex(sprite_index);
}
