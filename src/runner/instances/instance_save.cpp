// The saved-game record of one instance: its built-in fields in a fixed
// order, then (when the instance has variable slots) the count of the game's
// instance variables and each slot's value. Slots never touched are written
// as unset without being created, so a save leaves the instance as it was.
#include <cstdint>

#include "core/system/console.h"
#include "core/streams/value_buffer.h"
#include "lang/objects/script_object.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/base/saved_game_io.h"
#include "script/variables/variables.h"

namespace {

const RValue* ExistingSlot(const CInstance* i, int32_t n)
{
    if (i->slots != nullptr) return n >= 0 && n < i->slotCount ? &i->slots[n] : nullptr;
    if (i->map == nullptr) return nullptr;
    RValue* const* cell = i->map->Find(n);
    return cell != nullptr ? *cell : nullptr;
}

}  // namespace

void CInstance::Save(IBuffer* buffer)
{
    if (bbox_dirty) Compute_BoundingBox(this, false);
    SavedWriter w{buffer};
    w.S32(id);
    w.Flag(deactivated);
    w.S32(object_index);
    w.S32(sprite_index);
    for (float f : {image_index, image_speed, image_xscale, image_yscale, image_angle, image_alpha}) w.F32(f);
    w.U32(image_blend);
    w.S32(mask_index);
    w.F32(depth);
    w.Flag(precise);
    for (float f : {x, y, xstart, ystart, xprevious, yprevious, direction, speed, friction, gravity_direction, gravity,
                    hspeed, vspeed})
        w.F32(f);
    for (int32_t n : {bbox_left, bbox_right, bbox_top, bbox_bottom}) w.S32(n);
    w.Flag(visible);
    w.Flag(solid);
    w.Flag(persistent);
    for (int32_t a : alarm) w.S32(a);
    w.Flag(destroyed);
    w.S32(path_index);
    for (float f : {path_position, path_positionprevious, path_speed, path_scale, path_orientation}) w.F32(f);
    w.S32(path_endaction);
    w.F32(path_xstart);
    w.F32(path_ystart);
    w.S32(timeline_index);
    for (float f : {timeline_position_previous, timeline_position, timeline_speed}) w.F32(f);
    w.Flag(timeline_running);
    w.Flag(timeline_loop);
    w.Flag(outside_room);
    w.S32(layer_id);
    if (SlotCount() <= 0) return;
    const int32_t count = Variable_InstanceCount();
    w.S32(count);
    RValue unset = RValue_MakeUndefined();
    unset.kind = VALUE_UNSET;
    for (int32_t n = 0; n < count; ++n) {
        const RValue* slot = ExistingSlot(this, n);
        RValue_WriteToBuffer(slot != nullptr ? slot : &unset, buffer);
    }
}

bool CInstance::Load(IBuffer* buffer, bool join_object_lists)
{
    SavedReader r{buffer};
    id = r.S32();
    deactivated = r.Flag();
    const int32_t object = r.S32();
    if (!r.ok) return false;
    // The object's settings first; the record's values then replace them.
    SetObjectIndex(object, join_object_lists && !deactivated);
    sprite_index = r.S32();
    for (float* f : {&image_index, &image_speed, &image_xscale, &image_yscale, &image_angle, &image_alpha}) *f = r.F32();
    image_blend = r.U32();
    mask_index = r.S32();
    depth = r.F32();
    precise = r.Flag();
    for (float* f : {&x, &y, &xstart, &ystart, &xprevious, &yprevious, &direction, &speed, &friction,
                     &gravity_direction, &gravity, &hspeed, &vspeed})
        *f = r.F32();
    for (int32_t* n : {&bbox_left, &bbox_right, &bbox_top, &bbox_bottom}) *n = r.S32();
    visible = r.Flag();
    solid = r.Flag();
    persistent = r.Flag();
    for (int32_t& a : alarm) a = r.S32();
    destroyed = r.Flag();
    path_index = r.S32();
    for (float* f : {&path_position, &path_positionprevious, &path_speed, &path_scale, &path_orientation}) *f = r.F32();
    path_endaction = r.S32();
    path_xstart = r.F32();
    path_ystart = r.F32();
    timeline_index = r.S32();
    for (float* f : {&timeline_position_previous, &timeline_position, &timeline_speed}) *f = r.F32();
    timeline_running = r.Flag();
    timeline_loop = r.Flag();
    outside_room = r.Flag();
    layer_id = r.S32();
    if (!r.ok) return false;
    if (SlotCount() <= 0) return true;

    const int32_t count = r.S32();
    // Every value takes at least its kind word.
    if (!r.ok || count < 0 || int64_t(count) > buffer->BytesLeft() / 4) return false;
    if (count != Variable_InstanceCount())
        ErrorConsole->Output("WARNING! game_load variable mismatch - unpredictable results!");
    for (int32_t n = 0; n < count; ++n) {
        if (n < SlotCount()) {
            // A value loaded into an unset slot is a variable as its first
            // write makes one (listed by for-in and JSON.stringify); the file
            // holds no attribute bits.
            RValue* slot = GetSlot(n);
            if (slot == nullptr) return false;
            const uint32_t attributes = RValue_AttributesAfterWrite(*slot);
            if (!RValue_ReadFromBuffer(slot, buffer)) return false;
            if (slot->Kind() != VALUE_UNSET) slot->flags = (slot->flags & ~ATTRIBUTE_MASK) | attributes;
            continue;
        }
        RValue dropped = RValue_MakeUndefined();
        const bool read = RValue_ReadFromBuffer(&dropped, buffer);
        RValue_Free(&dropped);
        if (!read) return false;
    }
    return true;
}
