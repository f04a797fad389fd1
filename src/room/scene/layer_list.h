// What a room keeps of its layers (layer.h has the records and operations):
// the layer list in ascending depth, an ordered index of it and three id tables.
#pragma once

#include <cstdint>
#include <map>
#include <memory_resource>
#include <utility>

#include "core/memory/robin_hood_map.h"

struct CLayer;
struct CLayerElement;
struct CLayerInstanceElement;

struct RoomLayers {
    RoomLayers() = default;
    ~RoomLayers();  // frees whatever is still linked
    RoomLayers(const RoomLayers&) = delete;
    RoomLayers& operator=(const RoomLayers&) = delete;

    // List position as (depth, order): order grows for layers joining the back
    // of their depth's run and falls for those joining the front, so finding
    // a depth or the place of a new layer takes log time.
    using Position = std::pair<int32_t, int64_t>;
    using Index = std::pmr::map<Position, CLayer*>;

    CLayer* first = nullptr;
    CLayer* last = nullptr;
    int32_t count = 0;
    CRobinHoodMap<int32_t, CLayer*> by_id{128};
    CRobinHoodMap<int32_t, CLayerElement*> elements{128};
    CLayerElement* hint = nullptr;  // the element found last by id
    CRobinHoodMap<int32_t, CLayerInstanceElement*> instance_elements{128};
    // Index nodes come back to this pool, so layers made after warm-up allocate nothing.
    std::pmr::unsynchronized_pool_resource index_pool;
    Index index{&index_pool};          // every linked layer
    Index dynamic_index{&index_pool};  // the dynamic ones
    int64_t front_order = 0, back_order = 0;
};
