// Contact sheets: every drawn asset of a family on one picture, each strip
// on its own labelled row over a checkerboard, at 1x and 4x.
#pragma once

#include <string>
#include <vector>

#include "canvas.h"

struct SheetItem {
    std::string name;
    std::string family;
    const Canvas* strip = nullptr;  // owned by the caller
    int frame_width = 0;            // frames wrap onto further lines at this step
};

// The family a sprite's contact sheet groups it with; `module` is the one that drew it.
std::string Sheet_Family(const std::string& name, const std::string& module);

struct Sheet {
    std::string name;  // file name without extension
    Canvas picture;
};
// One sheet per family (long families split into parts), ordered by family name.
std::vector<Sheet> Sheets_Build(const std::vector<SheetItem>& items, const std::string& font_dir);
// Nearest-neighbour enlargement.
Canvas Canvas_Scale(const Canvas& src, int factor);
