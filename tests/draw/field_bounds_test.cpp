// The fields a later step walks are held to what they describe at load: a
// sprite's size and box within the image bound, a texture-page entry's
// rectangles within its page and its bounding size, which stays within the
// image bound. A file breaking one is refused with a line naming the chunk,
// the entry and the field; the files the writer makes (and a manual box that
// reaches past its frame) load.
#include <climits>
#include <functional>

#include "fixture.h"
#include "manifest.h"

namespace {

class FieldBounds : public DrawTest {};

struct FieldCase {
    const char* what;
    std::function<void(SpriteSpec&, PageEntrySpec&)> change;
    const char* refusal;  // null: the file loads
};

TEST_F(FieldBounds, EachFieldOutsideWhatItDescribesIsRefusedNamingChunkEntryAndField)
{
    const FieldCase cases[] = {
        {"as written", [](SpriteSpec&, PageEntrySpec&) {}, nullptr},
        {"a manual box past the frame", [](SpriteSpec& s, PageEntrySpec&) { s.box_bottom = 40; }, nullptr},
        {"box_left at INT_MIN", [](SpriteSpec& s, PageEntrySpec&) { s.box_left = INT_MIN; },
         "sprite 0 \"spr\": box_left -2147483648 lies outside"},
        {"box_right at INT_MAX", [](SpriteSpec& s, PageEntrySpec&) { s.box_right = INT_MAX; },
         "sprite 0 \"spr\": box_right 2147483647"},
        {"box_top far above", [](SpriteSpec& s, PageEntrySpec&) { s.box_top = -0x7FFF7FFF; }, "sprite 0 \"spr\": box_top -2147450879"},
        {"box_bottom far below", [](SpriteSpec& s, PageEntrySpec&) { s.box_bottom = 0x7FFF7FFF; }, "sprite 0 \"spr\": box_bottom 2147450879"},
        {"a negative width", [](SpriteSpec& s, PageEntrySpec&) { s.width = -1; }, "sprite 0 \"spr\": size -1 x 6"},
        {"a width past the bound", [](SpriteSpec& s, PageEntrySpec&) { s.width = 0x7FFF7FFF; }, "sprite 0 \"spr\": size 2147450879 x 6"},
        {"a source past its page", [](SpriteSpec&, PageEntrySpec& e) { e.source_width = 32767; },
         "texture page entry 0: source_width 32767 runs past its page's width"},
        {"a source below its page", [](SpriteSpec&, PageEntrySpec& e) { e.source_y = -1; },
         "texture page entry 0: source_y -1 is below 0"},
        {"a bounding size past the image bound",
         [](SpriteSpec&, PageEntrySpec& e) { e.bounding_width = e.bounding_height = 32767; },
         "texture page entry 0: bounding_width 32767 (by its bounding_height) lies past the image bound"},
        {"a target past the bounding size", [](SpriteSpec&, PageEntrySpec& e) { e.target_x = 5; },
         "texture page entry 0: target_width 8 runs past bounding_width"},
    };
    for (const FieldCase& c : cases) {
        Assets a;
        const int page = a.pages.AddPage(SolidPNG(8, 6, 0x102030FFu));
        PageEntrySpec entry;
        entry.source_width = entry.target_width = entry.bounding_width = 8;
        entry.source_height = entry.target_height = entry.bounding_height = 6;
        entry.page = int16_t(page);
        SpriteSpec sprite;
        sprite.name = "spr";
        sprite.width = 8;
        sprite.height = 6;
        sprite.box_right = 7;
        sprite.box_bottom = 5;
        c.change(sprite, entry);
        sprite.frames = {a.pages.AddEntry(entry)};
        a.sprites = {sprite};
        const bool loaded = Load(a.Build());
        if (c.refusal == nullptr) {
            EXPECT_TRUE(loaded) << c.what << ": " << Error();
            continue;
        }
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_NE(Error().find(c.refusal), std::string::npos) << c.what << ": " << Error();
        const bool in_sprite = std::string(c.refusal).find("texture page entry") == std::string::npos;
        EXPECT_NE(Error().find(in_sprite ? "(chunk SPRT" : "(chunk TXTR"), std::string::npos) << c.what << ": " << Error();
    }
}

}  // namespace
