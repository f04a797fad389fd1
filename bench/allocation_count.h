// The C heap counted for benchmarks that report a run's heap traffic: a
// program built with allocation_count.cpp takes over malloc, calloc, realloc
// and free for the whole process (operator new and the memory manager's
// blocks and pool pages all come through them) and passes them on.
#pragma once

// Calls that allocated or resized a block.
long long Bench_Allocations();
// Blocks held.
long long Bench_LiveBlocks();
// Whether this program's heap calls are counted at all: a run's zero means
// nothing without it.
bool Bench_CountsAllocations();
