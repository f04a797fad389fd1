/*
 * Keeps two independent generators in file-level state and advances them in place. Seeding refills
 * all sixteen words and rewinds the index but leaves the mixing mask alone, so a sequence depends
 * on both seed and mask. Real, integer and 64-bit draws share one 32-bit step, so adding or
 * dropping a draw shifts every later result.
 */
#include "core/maths/random.h"

#include "os/system/clock.h"

namespace {

constexpr uint32_t MIX_MASK = 0xDA442D24u;
constexpr uint32_t MIX_MASK_OLD = 0xDA442D20u;

struct Well512 {
    uint32_t state[16];
    uint32_t index;
    int32_t seed;
    uint32_t mask;
};

// Each word feeds the next through a signed 32-bit step with an arithmetic
// shift, as the generator has always been seeded.
constexpr void fill_state(Well512& well, int32_t seed)
{
    int32_t x = seed;
    for (uint32_t& word : well.state) {
        // The step is computed unsigned so that it wraps instead of overflowing. Seed 0 gives
        // 2531011, whose upper half, 38, is the first word and the input of the next step.
        const auto stepped = static_cast<int32_t>(static_cast<uint32_t>(x) * 214013u + 2531011u);
        x = (stepped >> 16) & 0x7fffffff;
        word = static_cast<uint32_t>(x);
    }
    well.index = 0;
    well.seed = seed;
}

constexpr Well512 start_state()
{
    Well512 well = {};
    well.mask = MIX_MASK;
    fill_state(well, 0);
    return well;
}

// Constant-initialised: ready before any static constructor could draw.
constinit Well512 g_well = start_state();
constinit uint32_t g_crandom = 1;

}  // namespace

int32_t Random_Seed(int32_t seed)
{
    fill_state(g_well, seed);
    return seed;
}

int32_t Random_GetSeed() { return g_well.seed; }

void Random_SetOldVersion(bool old) { g_well.mask = old ? MIX_MASK_OLD : MIX_MASK; }

uint32_t Random_Next()
{
    uint32_t* s = g_well.state;
    uint32_t i = g_well.index;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = b ^ c;
    s[i] = a;
    const uint32_t d = a ^ ((a << 5) & g_well.mask);
    // Adding 15 modulo 16 steps back one word, from 0 to 15. The next draw starts at the word
    // written last here.
    i = (i + 15) & 15;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    g_well.index = i;
    return s[i];
}

double Random_Real(double x)
{
    const double r = static_cast<double>(Random_Next()) / 4294967296.0;
    return x == 1.0 ? r : x * r;
}

uint32_t Random_Int(int32_t n)
{
    // Returns before drawing, so a zero range leaves the sequence where it was.
    if (n == 0) return 0;
    // Negating as unsigned also covers the lowest int, whose magnitude is 2147483648. The result
    // is never negative: -5 gives 0 to 4.
    const uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    return Random_Next() % m;
}

int64_t Random_Int64Below(int64_t n)
{
    if (n == 0) return 0;
    // Separate statements fix the order of the two draws; within one expression the compiler could
    // choose it.
    const uint64_t low = Random_Next();
    const uint64_t high = Random_Next();
    const uint64_t r = ((high << 32) | low) & 0x7FFFFFFFFFFFFFFFull;
    const uint64_t m = n < 0 ? 0ull - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    const auto below = static_cast<int64_t>(r % m);  // below 2^63: fits
    return n < 0 ? -below : below;
}

uint32_t Random_SeedFromClock(int64_t t)
{
    const auto bits = static_cast<uint64_t>(t);
    const auto lo = static_cast<uint32_t>(bits);
    const auto hi = static_cast<uint32_t>(bits >> 32);
    // Reading 0x100000002 has halves 1 and 2: their sum 3, xor 0, xor 0x20000 gives 0x20003.
    return (hi + lo) ^ static_cast<uint32_t>((bits >> 16) & 0xFFFF) ^ (lo << 16);
}

namespace {
RandomClock g_randomize_clock = nullptr;
}

void Random_SetClock(RandomClock clock) { g_randomize_clock = clock; }

uint32_t Random_Randomize()
{
    const int64_t now = g_randomize_clock != nullptr ? g_randomize_clock() : OS_ClockMicroseconds();
    const uint32_t seed = Random_SeedFromClock(now);
    Random_Seed(static_cast<int32_t>(seed));
    return seed;
}

void Random_Reset()
{
    // Replaces the whole struct, so the mask returns to MIX_MASK too; a clock set by
    // Random_SetClock stays.
    g_well = start_state();
    g_crandom = 1;
}

// The portable generator of the C standard's example.
void CRandom_Seed(uint32_t seed) { g_crandom = seed; }

int CRandom_Next()
{
    // Wraps modulo 2^32. State 1 becomes 1103527590, which yields 16838.
    g_crandom = g_crandom * 1103515245u + 12345u;
    return static_cast<int>((g_crandom / 65536u) % 32768u);
}
