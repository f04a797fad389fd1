// What a room keeps of its layers (layer.h has the records and operations):
// the layer list in ascending depth and three id tables.
#pragma once

#include <cstdint>

#include "core/memory/robin_hood_map.h"

struct CLayer;
struct CLayerElement;
struct CLayerInstanceElement;

struct RoomLayers {
    RoomLayers() = default;
    ~RoomLayers();  // frees whatever is still linked
    RoomLayers(const RoomLayers&) = delete;
    RoomLayers& operator=(const RoomLayers&) = delete;

    CLayer* first = nullptr;
    CLayer* last = nullptr;
    int32_t count = 0;
    CRobinHoodMap<int32_t, CLayer*> by_id{128};
    CRobinHoodMap<int32_t, CLayerElement*> elements{128};
    CLayerElement* hint = nullptr;  // the element found last by id
    CRobinHoodMap<int32_t, CLayerInstanceElement*> instance_elements{128};
};
