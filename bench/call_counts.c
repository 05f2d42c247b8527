/* The process's own malloc family and lock functions, in front of the C
 * library's: each counts the call and passes it on to the C library, so the
 * memory still comes from, and goes back to, the one allocator. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The C library's allocator under its own names. */
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void* block);

static uint64_t allocations;
static uint64_t locks;

static void CountAllocation(void) { __atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED); }
static void CountLock(void) { __atomic_add_fetch(&locks, 1, __ATOMIC_RELAXED); }

void orvel_bench_call_counts(uint64_t* allocationCount, uint64_t* lockCount) {
    *allocationCount = __atomic_load_n(&allocations, __ATOMIC_RELAXED);
    *lockCount = __atomic_load_n(&locks, __ATOMIC_RELAXED);
}

void* malloc(size_t size) {
    CountAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    CountAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    CountAllocation();
    return __libc_realloc(block, size);
}
void free(void* block) { __libc_free(block); }
void* memalign(size_t alignment, size_t size) {
    CountAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    CountAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, size_t alignment, size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    CountAllocation();
    void* p = __libc_memalign(alignment, size);
    if (p == NULL) return ENOMEM;
    *block = p;
    return 0;
}

/* The C library's function of that name, found once. */
static void* Next(void** slot, const char* name) {
    void* f = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (f == NULL) {
        f = dlsym(RTLD_NEXT, name);
        if (f == NULL) {
            fprintf(stderr, "call counts: no %s after this program\n", name);
            abort();
        }
        __atomic_store_n(slot, f, __ATOMIC_RELEASE);
    }
    return f;
}

/* The symbol's address becomes a function pointer by copy: C has no cast
 * from an object pointer to a function pointer. */
#define COUNTED_LOCK(name, type)                \
    int name(type* lock) {                      \
        static void* next;                      \
        void* symbol = Next(&next, #name);      \
        int (*call)(type*);                     \
        memcpy(&call, &symbol, sizeof call);    \
        CountLock();                            \
        return call(lock);                      \
    }

COUNTED_LOCK(pthread_mutex_lock, pthread_mutex_t)
COUNTED_LOCK(pthread_mutex_trylock, pthread_mutex_t)
COUNTED_LOCK(pthread_rwlock_rdlock, pthread_rwlock_t)
COUNTED_LOCK(pthread_rwlock_wrlock, pthread_rwlock_t)
COUNTED_LOCK(pthread_spin_lock, pthread_spinlock_t)
