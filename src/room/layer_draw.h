// Drawing a room through its layers: each visible layer from the deepest,
// its elements in list order (backgrounds, instances by the instance draw
// rule, sprites, tiles, legacy tile groups). Layer_EventInstances gives the
// instances a draw event pass visits, in the same order.
#pragma once

#include <vector>

class CRoom;
struct CInstance;
struct VisibleRect;

void Layer_DrawLayers(CRoom* room, const VisibleRect& visible);
// The bound instances of the visible layers, deepest layer first; a layer's
// walk ends at its first deactivated instance (those are kept last).
void Layer_EventInstances(CRoom* room, std::vector<CInstance*>& out);
