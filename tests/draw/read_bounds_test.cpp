// The drawing family's readers of a game's files (images, fonts, models) at
// the bound on a file's size: each answers or refuses in a child of its own
// under an address space of 4 GiB, and a file of another kind costs what
// telling its kind takes, not its size.
#include <filesystem>
#include <string>

#include "fixture.h"
#include "text_support.h"

#include "../support/hostile_files.h"
#include "../support/read_bounds.h"
#include "draw/builtins/builtins_3d.h"
#include "draw/sprites/background_file.h"
#include "draw/sprites/sprite_runtime.h"
#include "draw/sprites/sprite_vector.h"
#include "draw/text/font.h"
#include "gfx/shapes/model3d.h"
#include "gfx/images/image_codecs.h"

namespace {

using read_bounds::Answered;
using read_bounds::kFileBound;
using read_bounds::Row;

class DrawReadBounds : public DrawTest {};

TEST_F(DrawReadBounds, EachFileReaderAtItsBound)
{
    GameFolder folder;
    Font_Init();  // FreeType too
    Model3D_RegisterFunctions();
    const Row rows[] = {
        // Zeros: none of the image forms, told from the first bytes.
        {"sprite_add", kFileBound, false, [] { return Answered(Sprite_Add("bound.dat", 1, false, false, false, 0, 0) >= 0); }},
        {"sprite_replace", kFileBound, false,
         [] { return Answered(Sprite_Replace(Sprite_AddEmpty(), "bound.dat", 1, false, false, false, 0, 0)); }},
        {"background_add", kFileBound, false, [] { return Answered(Background_Add("bound.dat", false, false, false) >= 0); }},
        {"background_replace", kFileBound, false,
         [] { return Answered(Background_Replace(Background_AddEmpty(), "bound.dat", false, false, false)); }},
        // A PNG's signature with a header past the pixel bound: told from the head too.
        {"sprite_add of a PNG declaring too much", kFileBound, false,
         [] { return Answered(Sprite_Add("bound.dat", 1, false, false, false, 0, 0) >= 0); },
         [](const std::string& path, uint64_t size) {
             const Bytes bytes = EncodePNG(std::vector<uint8_t>(4, 0xFF), 1, 1);
             std::string head(bytes.begin(), bytes.begin() + 33);
             head[16] = head[20] = char(0x40);  // 16384 x 16384 plus
             read_bounds::SparseFile(path, size, head);
         }},
        // A JPEG whose frame header, past the pixel bound, follows 128 KiB
        // of other segments: those are passed over, not read.
        {"sprite_add of a JPEG declaring too much after other segments", kFileBound, false,
         [] { return Answered(Sprite_Add("bound.dat", 1, false, false, false, 0, 0) >= 0); },
         [](const std::string& path, uint64_t size) {
             const std::string jpeg = hostile::Jpeg(20000, 20000, 64);
             std::string head = jpeg.substr(0, 2);
             for (int i = 0; i < 2; ++i) head += std::string("\xFF\xE1\xFF\xFD", 4) + std::string(65533, 'x');
             read_bounds::SparseFile(path, size, head + jpeg.substr(2));
         }},
        // FreeType takes no face from zeros, reading what it asks for alone
        // (font_add answers a font whose file did not load too).
        {"font_add", kFileBound, false,
         [] { return Answered(Font_Get(Font_Add("bound.dat", 12, false, false, 32, 127))->file_bytes != nullptr); }},
        // Read a piece at a time: a first line that is not "100" ends the reading.
        {"d3d_model_load", kFileBound, false,
         [] {
             const double model = read_bounds::CallReal("d3d_model_create", {});
             read_bounds::CallReal("d3d_model_load", {RValue_MakeReal(model), read_bounds::Text("bound.dat")});
             return Answered(!Model3D_Get(int64_t(model))->commands.empty());
         },
         [](const std::string& path, uint64_t size) { read_bounds::SparseFile(path, size, "101\n1\n2 1 2 3\n"); }},
    };
    for (const Row& row : rows) read_bounds::Check(row, (folder.game / "bound.dat").string());
}

// A vector file whose bitmap's alpha blob inflates to a gigabyte.
TEST_F(DrawReadBounds, FilesWhoseCostLiesInALibrary)
{
    GameFolder folder;
    read_bounds::CheckCostlyFiles("sprite_add", (folder.game / "bound.kxs").string(),
                                  [] { return Answered(Sprite_Add("bound.kxs", 1, false, false, false, 0, 0) >= 0); });
}

std::string Words(std::initializer_list<uint32_t> words)
{
    std::string out;
    for (const uint32_t w : words) out.append(reinterpret_cast<const char*>(&w), 4);
    return out;
}

// A vector file's records and its gradients' textures are held to a budget:
// a file of a word or two a record, of 48 bytes a gradient, or of bitmaps
// that decode to many times their bytes, is refused at it, not made into
// many times its size (1.5 GiB from 48 MiB, 340 MiB of textures from 1 MiB,
// 512 MiB of images from a few hundred kilobytes). What is left of each file is zeros: the words after
// its records (no frames, no bounds, no masks) and records of no kind.
TEST_F(DrawReadBounds, AVectorFileHoldsItsRecordsToABudget)
{
    GameFolder folder;
    constexpr uint32_t kMany = 12 << 20;
    constexpr uint32_t kGradients = (1 << 20) / 48;
    constexpr uint64_t kTail = 9 * 4;
    // One shape item of one subshape, its fills, lines and paths counted.
    auto shape = [](uint32_t fills) { return Words({0, 1, kVectorShape, 0, 0, 0, 0, 0, 1, fills, 0, 0}); };
    std::string gradients = shape(kGradients);
    for (uint32_t k = 0; k < kGradients; ++k) gradients += Words({2, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0});
    // Eight bitmap items, each a PNG of 4096 x 4096 (64 MiB decoded) of a few
    // kilobytes.
    constexpr int kSide = 4096;
    const Bytes png = EncodePNG(std::vector<uint8_t>(size_t(kSide) * kSide * 4, 0), kSide, kSide);
    std::string bitmaps = Words({0, 8});
    for (uint32_t k = 0; k < 8; ++k) {
        bitmaps += Words({kVectorBitmap, k, 1, kSide, kSide, uint32_t(png.size()), 0, 0});
        bitmaps.append(png.begin(), png.end());
        bitmaps.append((4 - png.size() % 4) % 4, '\0');
    }
    const struct {
        const char* what;
        std::string head;
        uint64_t size;
    } rows[] = {
        {"items of no kind", Words({0, kMany}), 8 + uint64_t(kMany) * 8 + kTail},
        {"fills of no type", shape(kMany), 48 + uint64_t(kMany) * 4 + kTail},
        {"radial gradients", gradients, gradients.size() + kTail},
        {"bitmaps", bitmaps, bitmaps.size() + kTail},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        read_bounds::SparseFile((folder.game / "bound.kxs").string(), row.size, row.head);
        const read_bounds::Outcome out = read_bounds::Run(
            [] { return Answered(Sprite_Add("bound.kxs", 1, false, false, false, 0, 0) >= 0); }, 0, 1, false, 60);
        EXPECT_EQ(out.status, 1) << "refused";
        EXPECT_LE(out.peak, int64_t(row.size + kVectorMaxRecordBytes) + read_bounds::kAllowance);
    }
}

// A gradient is counted at what its texture keeps (its pixels and the
// device's copy), not at its texels alone: a file of 15,000 radial
// gradients (720 KB) kept 546 MB where 246 MB were counted. Answered or
// refused, it keeps no more than the budget.
TEST_F(DrawReadBounds, AVectorFileKeepsNoMoreThanItsBudgetOfGradients)
{
    GameFolder folder;
    constexpr uint32_t kGradients = 15000;
    std::string file = Words({0, 1, kVectorShape, 0, 0, 0, 0, 0, 1, kGradients, 0, 0});
    for (uint32_t k = 0; k < kGradients; ++k) file += Words({2, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0});
    read_bounds::SparseFile((folder.game / "bound.kxs").string(), file.size() + 9 * 4, file);
    const read_bounds::Outcome out = read_bounds::Run(
        [] { return Answered(Sprite_Add("bound.kxs", 1, false, false, false, 0, 0) >= 0); }, 0, 1, false, 60);
    EXPECT_LE(out.kept, int64_t(kVectorMaxRecordBytes) + read_bounds::kAllowance) << out.kept / kGradients << " bytes a gradient";
}

#if !RUNNER_SANITIZED  // 16 million commands take several times as long in the checked build
// A model holds at most the element bound of commands: a file of short
// lines past it keeps the first ones, as a model of that many costs.
TEST_F(DrawReadBounds, AModelFileKeepsAtMostTheElementBoundOfCommands)
{
    GameFolder folder;
    Model3D_RegisterFunctions();
    std::string text = "100\n99999999\n";
    text.reserve(text.size() + 2 * (size_t(SIZE_MAX_ELEMENTS) + 2));
    for (int64_t i = 0; i < SIZE_MAX_ELEMENTS + 2; ++i) text += "1\n";
    folder.Write("model.txt", Bytes(text.begin(), text.end()));
    text = std::string();
    const read_bounds::Outcome out = read_bounds::Run(
        [] {
            const double model = read_bounds::CallReal("d3d_model_create", {});
            read_bounds::CallReal("d3d_model_load", {RValue_MakeReal(model), read_bounds::Text("model.txt")});
            return Model3D_Get(int64_t(model))->commands.size() == size_t(SIZE_MAX_ELEMENTS) ? 0 : 2;
        },
        0, 1, false, 60);
    EXPECT_EQ(out.status, 0);
}

#endif

}  // namespace
