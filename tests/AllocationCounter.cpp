/*
 * Replaces the C allocation functions with wrappers that bump a thread-local count while armed and
 * forward to glibc's internal entry points. Where a sanitizer supplies malloc, or the library is
 * not glibc, each call does nothing and isAvailable returns false so callers can skip.
 */
#include "AllocationCounter.h"

#include <cstddef>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define MURMEX2_SANITIZED_MALLOC 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define MURMEX2_SANITIZED_MALLOC 1
#endif

#if ! defined(MURMEX2_SANITIZED_MALLOC) && defined(__GLIBC__)

namespace
{
    // Thread-local, so allocations on other threads never reach the count of the thread that
    // armed.
    thread_local bool counting = false;
    thread_local long allocations = 0;

    inline void count() noexcept
    {
        if (counting)
            ++allocations;
    }
}

// glibc's own entry points, so every allocation of the process passes here.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size) { count(); return __libc_malloc (size); }
    void* calloc (size_t n, size_t size) { count(); return __libc_calloc (n, size); }
    // Every realloc counts, growing or shrinking.
    void* realloc (void* p, size_t size) { count(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size) { count(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) { count(); return __libc_memalign (alignment, size); }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        count();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12;
    }

    // Frees are passed through uncounted.
    void free (void* p) { __libc_free (p); }
}

bool AllocationCounter::isAvailable() { return true; }
// The count is reset before counting starts; disarm stops counting before reading it.
void AllocationCounter::arm() { allocations = 0; counting = true; }
long AllocationCounter::disarm() { counting = false; return allocations; }

#else

bool AllocationCounter::isAvailable() { return false; }
void AllocationCounter::arm() {}
long AllocationCounter::disarm() { return 0; }

#endif

