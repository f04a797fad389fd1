/*
 * Holds the sizes a manifest asks for to fixed limits and adds them up in the caller's SizeBudget.
 * A size is first tested by itself, then against what is left of the budget, and is added only
 * when it passes both. A fault leaves through Bad as an exception, with the budget as it was. The
 * totals live only in the SizeBudget, so one and the same object has to go through the whole
 * manifest.
 */
#include "manifest_bounds.h"

#include "core/memory/size_limits.h"
#include "manifest_nodes.h"

namespace {

std::string Size(int64_t w, int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// `pixels` more of what the images decode to, `described` as the fault says.
void ChargePixels(SizeBudget& budget, const std::string& path, int64_t pixels, const std::string& described)
{
    const int64_t bytes = pixels * 4;
    // Comparing with what is left, instead of adding first, keeps the sum from overflowing.
    if (bytes > SIZE_MAX_DECODED_ASSETS - budget.decoded_bytes)
        Bad(path, described + " decodes to " + std::to_string(bytes) + " bytes, which with the " +
                      std::to_string(budget.decoded_bytes) + " before it passes the budget of " +
                      std::to_string(SIZE_MAX_DECODED_ASSETS) + " bytes for the images of one data file");
    budget.decoded_bytes += bytes;
}

}  // namespace

int64_t Bounds_ChargeElements(SizeBudget& budget, const std::string& path, int64_t a, int64_t b, const char* what)
{
    // The product is negative when it passes the bound: 65536 x 65536 cells stop at the next test.
    // 8192 x 8192 is exactly the bound, 67108864, and fits only while the budget is still empty.
    const int64_t count = Size_Product(a, b, kManifestMaxElements);
    const std::string bound = std::to_string(kManifestMaxElements) + " tile-map cells and frame-table entries";
    if (count < 0) Bad(path, Size(a, b) + " " + what + " pass the bound of " + bound);
    if (count > kManifestMaxElements - budget.elements)
        Bad(path, Size(a, b) + " " + what + ", which with the " + std::to_string(budget.elements) +
                      " before them pass the bound of " + bound + " of one data file");
    budget.elements += count;
    return count;
}

void Bounds_CheckImage(const std::string& path, int64_t width, int64_t height, const std::string& what)
{
    if (!Size_ImageFits(width, height))
        Bad(path, what + " of " + Size(width, height) + " is past the image bound (at most " +
                      std::to_string(SIZE_MAX_IMAGE_SIDE) + " a side and " + std::to_string(SIZE_MAX_IMAGE_PIXELS) +
                      " pixels)");
}

void Bounds_ChargeImage(SizeBudget& budget, const std::string& path, int64_t width, int64_t height,
                        const std::string& what)
{
    // Has to come first: with both sides bounded, the width * height below cannot overflow.
    Bounds_CheckImage(path, width, height, what);
    ChargePixels(budget, path, width * height, what + " of " + Size(width, height));
}

void Bounds_ChargeStrip(SizeBudget& budget, const std::string& path, int64_t width, int64_t height, int64_t count)
{
    Bounds_CheckImage(path, width, height, "a frame");
    // Only the strip's pixels are held to the image bound, not its width: 300 frames of 64 x 64
    // make a strip of 19200 x 64, 1228800 pixels, which passes.
    const int64_t strip = Size_Product(width, count, INT64_MAX);
    if (strip < 0 || !Size_PixelsFit(strip, height))
        Bad(path, std::to_string(count) + " frames of " + Size(width, height) + " make a strip past the image bound of " +
                      std::to_string(SIZE_MAX_IMAGE_PIXELS) + " pixels");
    ChargePixels(budget, path, strip * height, std::to_string(count) + " frames of " + Size(width, height));
}
