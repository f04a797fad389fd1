// The JSON text of a large save-like value: a map of 20,000 entities, each
// a map of a name, numbers and a list of tags (about 3 MB of text), in both
// layouts (json_encode's spaced, JSON.stringify's plain), and a list of
// long texts full of characters to escape. "allocations" is the heap calls
// one text makes.
#include <benchmark/benchmark.h>

#include <string>

#include "allocation_count.h"

#include "data/ds/ds_engine.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/json.h"
#include "lang/library/json_writer.h"

namespace {

DsIndex Entities()
{
    static const DsIndex map = [] {
        const DsIndex entities = DS_Map_Create();
        for (int i = 0; i < 20000; ++i) {
            const DsIndex entity = DS_Map_Create();
            DS_Map_AddString(entity, "name", ("soldier \"" + std::to_string(i) + "\" of the north/east").c_str());
            DS_Map_AddReal(entity, "x", i * 0.25);
            DS_Map_AddReal(entity, "y", -i * 1.5e3);
            DS_Map_AddReal(entity, "hp", i % 100);
            const DsIndex tags = DS_List_Create();
            DS_List_AddInt64(tags, i);
            DS_List_AddInt64(tags, -i);
            DS_Map_AddList(entity, "tags", tags);
            RValue key = RValue_MakeUndefined();
            RValue_CreateString(&key, ("entity " + std::to_string(i)).c_str());
            RValue value = RValue_MakeReal(double(entity));
            value.kind |= MapMark;
            DS_Map_Get(entities)->Add(&key, &value);
            RValue_Free(&key);
        }
        return entities;
    }();
    return map;
}

void BM_JsonEntities(benchmark::State& state)
{
    const DsIndex map = Entities();
    size_t bytes = 0;
    const long long before = Bench_Allocations();
    for (auto _ : state) {
        JsonWriter out(state.range(0) != 0);
        Json_WriteDsMap(&out, map);
        bytes = out.Text().size();
        benchmark::DoNotOptimize(out.Text().data());
    }
    state.counters["text_bytes"] = double(bytes);
    state.counters["allocations"] = double(Bench_Allocations() - before) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_JsonEntities)->ArgName("spaced")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// 256 texts of 16 KiB, about one character in six escaped.
void BM_JsonLongTexts(benchmark::State& state)
{
    static const DsIndex list = [] {
        std::string text;
        const std::string piece = "a line \"quoted\" of a/b\n\tand \x01 more ";
        while (text.size() < 16384) text += piece;
        text.resize(16384);
        const DsIndex texts = DS_List_Create();
        for (int i = 0; i < 256; ++i) {
            RValue value = RValue_MakeUndefined();
            RValue_CreateString(&value, text.c_str());
            DS_List_Get(texts)->Add(&value);
            RValue_Free(&value);
        }
        return texts;
    }();
    size_t bytes = 0;
    const long long before = Bench_Allocations();
    for (auto _ : state) {
        JsonWriter out(true);
        Json_WriteDsList(&out, list);
        bytes = out.Text().size();
        benchmark::DoNotOptimize(out.Text().data());
    }
    state.counters["text_bytes"] = double(bytes);
    state.counters["allocations"] = double(Bench_Allocations() - before) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_JsonLongTexts)->Unit(benchmark::kMillisecond);

}  // namespace
