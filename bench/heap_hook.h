#pragma once

// Counts every heap allocation of the process: the benchmark binaries replace
// malloc and its relatives (glibc forwards C++ new to malloc), so allocations
// by the plug-in, the C++ runtime and the C library are all seen.
//
//   HeapSnapshot before = HeapNow();
//   ... work ...
//   HeapSnapshot after = HeapNow();
//   after.allocations - before.allocations   // calls of malloc & co.
//   after.bytes_held - before.bytes_held     // bytes allocated minus freed
//
// For finding the code that allocates: HeapTrap(1) makes every allocation call
// heap_hook_allocation_seen(), a place for a debugger's breakpoint.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HeapSnapshot {
    uint64_t allocations; // malloc, calloc, realloc, memalign family
    uint64_t frees;
    int64_t bytes_held; // usable bytes of live blocks
} HeapSnapshot;

HeapSnapshot HeapNow(void);
void HeapTrap(int on);
void heap_hook_allocation_seen(void);

#ifdef __cplusplus
}
#endif
