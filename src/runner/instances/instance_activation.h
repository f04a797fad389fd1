// Deactivating and activating instances. Each change sets or clears the
// instance's flag at once and appends it to the activation-change queue; the
// room moves it between its lists at the next list update. The walks reuse
// one pointer list, so steady use allocates nothing.
#pragma once

#include <cstdint>

struct CInstance;
struct RValue;

// The region: x1 = left, y1 = top, x2 = left + width, y2 = top + height.
struct ActivationRegion {
    float x1, y1, x2, y2;
};
inline ActivationRegion Activation_Region(float left, float top, float width, float height)
{
    return {left, top, left + width, top + height};
}

void Instance_DeactivateAll(CInstance* self, bool notme);
void Instance_DeactivateObject(CInstance* self, CInstance* other, int32_t target);
// inside true: instances touching the region; false: those entirely outside.
void Instance_DeactivateRegion(CInstance* self, const ActivationRegion& region, bool inside, bool notme);
// Arrays of object indices or instance ids; a value that is no array is an
// empty list.
void Instance_DeactivateRegionSpecial(CInstance* self, const ActivationRegion& region, bool inside, bool notme,
                                      const RValue* keep, const RValue* deactivate);
void Instance_ActivateAll();
void Instance_ActivateObject(CInstance* self, CInstance* other, int32_t target);
void Instance_ActivateRegion(const ActivationRegion& region, bool inside);

// Frees the reusable list.
void Activation_Reset();
