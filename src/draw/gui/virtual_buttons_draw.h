// Draws the shown virtual buttons as white rectangles over the finished
// frame, mapped from GUI space onto the window's application-surface area.
#pragma once

void IO_DrawVirtualButtons();
