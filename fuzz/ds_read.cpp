// The text forms ds_*_read take, for every kind of data structure: the
// first byte picks the kind and the legacy form, the rest is the text. What
// was read is written out again.
#include <iterator>

#include "fuzz_support.h"

namespace {

struct Kind {
    const char* create;
    const char* read;
    const char* write;
    const char* destroy;
};

const Kind kKinds[] = {
    {"ds_list_create", "ds_list_read", "ds_list_write", "ds_list_destroy"},
    {"ds_map_create", "ds_map_read", "ds_map_write", "ds_map_destroy"},
    {"ds_grid_create", "ds_grid_read", "ds_grid_write", "ds_grid_destroy"},
    {"ds_queue_create", "ds_queue_read", "ds_queue_write", "ds_queue_destroy"},
    {"ds_stack_create", "ds_stack_read", "ds_stack_write", "ds_stack_destroy"},
    {"ds_priority_create", "ds_priority_read", "ds_priority_write", "ds_priority_destroy"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    if (size < 1) return 0;
    const Kind& kind = kKinds[(data[0] & 0x7F) % std::size(kKinds)];
    const bool legacy = (data[0] & 0x80) != 0;
    std::vector<RValue> create;
    if (kind.create == kKinds[2].create) create = {RValue_MakeReal(1), RValue_MakeReal(1)};
    const double id = Fuzz_CallReal(kind.create, create);
    Fuzz_Call(kind.read, {RValue_MakeReal(id), Fuzz_Text(data + 1, size - 1), RValue_MakeReal(legacy)});
    RValue text = Fuzz_Call(kind.write, {RValue_MakeReal(id)});
    RValue_Free(&text);
    Fuzz_Call(kind.destroy, {RValue_MakeReal(id)});
    return 0;
}
