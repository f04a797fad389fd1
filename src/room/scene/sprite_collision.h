// Hands the sprite table to the runner (the sprite seam and the per-pixel
// tests of the instance collision tests), and installs the collision pass
// and its tree maintenance.
#pragma once

void SpriteCollision_Install();
