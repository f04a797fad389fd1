// The engine's random generator (WELL512a over 16 words, seeded by a linear
// congruential sequence) that every script-visible random function, particle
// and engine choice draws from, and the C-library-style 15-bit generator that
// start-up and restart seed with 2101988. Both are our own code, so a seed
// gives the same sequence on every machine. Main thread only.
#pragma once

#include <cstdint>

// Stores the seed and refills the state from it; answers the seed.
int32_t Random_Seed(int32_t seed);
// The seed last given to Random_Seed.
int32_t Random_GetSeed();
// The older variant's mixing constant when set.
void Random_SetOldVersion(bool old);
// Next 32-bit draw.
uint32_t Random_Next();
// x * draw / 2^32; exactly draw / 2^32 for x == 1, so never 1 itself.
double Random_Real(double x);
// Draw modulo |n| (0 for n == 0).
uint32_t Random_Int(int32_t n);
// Two draws (low word, then high word) as a 63-bit number modulo |n|, negated
// for negative n; 0 for n == 0.
int64_t Random_Int64Below(int64_t n);
// The seed the clock reading t (microseconds) gives.
uint32_t Random_SeedFromClock(int64_t t);
// Seeds from the clock (the monotonic clock unless a test set another);
// answers the new seed.
uint32_t Random_Randomize();
// The clock Random_Randomize reads, in microseconds; null: the monotonic clock.
using RandomClock = int64_t (*)();
void Random_SetClock(RandomClock clock);  // [for tests]
// Process-start state of both generators: the engine one seeded with 0 and
// its current mixing constant, the C-library one seeded with 1.
void Random_Reset();  // [for tests]

// C-library-style generator: 15-bit results (0 to CRANDOM_MAX) of the
// portable linear congruential sequence. Seed 1 at process start.
constexpr int CRANDOM_MAX = 32767;
constexpr uint32_t CRANDOM_GAME_SEED = 2101988;
void CRandom_Seed(uint32_t seed);
int CRandom_Next();
