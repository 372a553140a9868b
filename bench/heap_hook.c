// Replaces glibc's allocator entry points with counting forwarders to its own
// implementation (the __libc_* names), as glibc allows for an executable.

#include "heap_hook.h"

#include <errno.h>
#include <malloc.h>
#include <stddef.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void* block);

static uint64_t allocations;
static uint64_t frees;
static int64_t bytes_held;
static int trap;

static void Count(void* block) {
    if (block == NULL) {
        return;
    }
    __atomic_fetch_add(&allocations, 1, __ATOMIC_RELAXED);
    __atomic_fetch_add(&bytes_held, (int64_t)malloc_usable_size(block), __ATOMIC_RELAXED);
    if (__atomic_load_n(&trap, __ATOMIC_RELAXED)) {
        heap_hook_allocation_seen();
    }
}

static void Uncount(void* block) {
    if (block == NULL) {
        return;
    }
    __atomic_fetch_add(&frees, 1, __ATOMIC_RELAXED);
    __atomic_fetch_sub(&bytes_held, (int64_t)malloc_usable_size(block), __ATOMIC_RELAXED);
}

// Kept out of line so that a breakpoint on it stops at every allocation.
__attribute__((noinline)) void heap_hook_allocation_seen(void) {
    __asm__ volatile("");
}

HeapSnapshot HeapNow(void) {
    HeapSnapshot now;
    now.allocations = __atomic_load_n(&allocations, __ATOMIC_RELAXED);
    now.frees = __atomic_load_n(&frees, __ATOMIC_RELAXED);
    now.bytes_held = __atomic_load_n(&bytes_held, __ATOMIC_RELAXED);
    return now;
}

void HeapTrap(int on) {
    __atomic_store_n(&trap, on, __ATOMIC_RELAXED);
}

void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    Count(block);
    return block;
}

void* calloc(size_t count, size_t size) {
    void* block = __libc_calloc(count, size);
    Count(block);
    return block;
}

void* realloc(void* block, size_t size) {
    // the old block's bytes leave, the new block's arrive; a move is one
    // allocation, like any other request for memory
    size_t old = block != NULL ? malloc_usable_size(block) : 0;
    void* moved = __libc_realloc(block, size);
    if (moved == NULL) {
        if (size == 0 && block != NULL) { // realloc(p, 0) frees p
            __atomic_fetch_add(&frees, 1, __ATOMIC_RELAXED);
            __atomic_fetch_sub(&bytes_held, (int64_t)old, __ATOMIC_RELAXED);
        }
        return NULL;
    }
    __atomic_fetch_sub(&bytes_held, (int64_t)old, __ATOMIC_RELAXED);
    if (block != NULL) {
        __atomic_fetch_add(&frees, 1, __ATOMIC_RELAXED);
    }
    Count(moved);
    return moved;
}

void free(void* block) {
    Uncount(block);
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size) {
    void* block = __libc_memalign(alignment, size);
    Count(block);
    return block;
}

void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* block = memalign(alignment, size);
    if (block == NULL) {
        return ENOMEM;
    }
    *result = block;
    return 0;
}
