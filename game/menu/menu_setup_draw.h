// Pieces of the set-up page's picture that tests check on their own.
#pragma once

#include <cstdint>

namespace menu {

// The walking preview sprite for a costume (hair, hakama, robe, hat).
int32_t Setup_PreviewSprite(double hair, double hak, double robe, double hat);
// The x of a colour bar's knob for a value 0..250 in the column centred at x.
double Setup_KnobX(double column_x, double value);

}  // namespace menu
