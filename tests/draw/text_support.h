// Fonts in data files built at test time, a console that keeps its lines, and
// a game folder with its save area for files named by scripts.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/system/console.h"
#include "data/save_area.h"
#include "draw/text/font.h"
#include "draw/text/text.h"
#include "fixture.h"

struct LinesConsole : tagIConsole {
    std::vector<std::string> lines;
    void Output(const char* format, ...) override
    {
        char buffer[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        lines.emplace_back(buffer);
    }
    bool Has(const std::string& text) const
    {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

// A monospaced test font: every glyph 8 x 12 with shift 10 (space 5), laid
// out in a row on a 512 x 16 page.
inline FontSpec GridFont(TexturePageWriter& pages, const std::string& characters, bool fallback)
{
    FontSpec f;
    f.name = "fnt_grid";
    f.display_name = "Grid Sans";
    f.size = 9;
    f.bold = true;
    f.first = 32;
    f.last = 127;
    f.entry = pages.AddImage(SolidPNG(512, 16, 0xFFFFFFFFu), 512, 16);
    std::string chars = characters;
    std::vector<uint16_t> codes(chars.begin(), chars.end());
    if (fallback) codes.push_back(kFallbackCharacter);
    std::sort(codes.begin(), codes.end());
    int16_t x = 0;
    for (uint16_t c : codes) {
        FontGlyphSpec g;
        g.character = c;
        g.x = x;
        g.y = 2;
        g.width = 8;
        g.height = c == 'g' ? 14 : 12;
        g.shift = c == ' ' ? 5 : 10;
        g.offset = 1;
        if (c == 'A') g.kerning = {{'V', -2}};
        f.glyphs.push_back(g);
        x = (int16_t)(x + 9);
    }
    return f;
}

// A game folder (the bundle) and a save area in a fresh temporary folder.
struct GameFolder {
    std::filesystem::path root, game;

    GameFolder()
    {
        static int counter = 0;
        root = std::filesystem::path(testing::TempDir()) /
               ("draw_text_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "game");
        std::filesystem::create_directories(root / "xdg");
        game = root / "game";
        setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
        LoadSave_SetGame((game / "data.win").c_str(), "fonttest");
    }
    ~GameFolder()
    {
        LoadSave_Reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    void Write(const std::string& name, const Bytes& bytes) const
    {
        std::ofstream out(game / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    }
    void Copy(const std::string& from, const std::string& name) const
    {
        std::filesystem::copy_file(from, game / name, std::filesystem::copy_options::overwrite_existing);
    }
};

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
