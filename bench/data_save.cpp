// One save through the whole-file replace (temporary file, flush to the
// disk, rename, folder flush) against the plain truncate-and-write it took
// the place of, for a 1 KB and a 1 MB file. The folder is $TMPDIR (else
// /tmp): the flush costs what that disk makes it cost.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "os/files/files.h"

namespace {

std::string Target()
{
    static const std::string path = OS_TempFolder() + "/save_bench_" + std::to_string(getpid()) + ".sav";
    return path;
}

void BM_SaveReplace(benchmark::State& state)
{
    const std::vector<char> bytes(size_t(state.range(0)), 'x');
    std::string reason;
    for (auto _ : state) {
        if (!OS_ReplaceFile(Target().c_str(), bytes.data(), bytes.size(), &reason)) state.SkipWithError(reason.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    std::remove(Target().c_str());
}
BENCHMARK(BM_SaveReplace)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// What a save cost before: no flush, and a kill in between leaves the file torn.
void BM_SaveTruncateWrite(benchmark::State& state)
{
    const std::vector<char> bytes(size_t(state.range(0)), 'x');
    for (auto _ : state) {
        FILE* f = std::fopen(Target().c_str(), "wb");
        if (f == nullptr) {
            state.SkipWithError("cannot open");
            break;
        }
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    std::remove(Target().c_str());
}
BENCHMARK(BM_SaveTruncateWrite)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
