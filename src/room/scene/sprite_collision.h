// Hands the sprite table to the runner (the sprite seam, the per-pixel
// tests of the instance collision tests and the skeleton sprites' tests by
// their posed bounding boxes), and installs the collision pass
// and its tree maintenance.
#pragma once

void SpriteCollision_Install();
