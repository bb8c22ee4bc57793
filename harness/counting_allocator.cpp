/*
 * Defines the C allocation functions over glibc's __libc_ entry points, adding one to a relaxed
 * atomic before each request is forwarded, whether or not it then succeeds. Frees pass through
 * uncounted, so the total never falls.
 */
#include "counting_allocator.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace {
std::atomic<long> allocations{0};
void count() { allocations.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

long allocations_so_far() { return allocations.load(); }

// glibc's own entry points, which the replacements forward to.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);

void *malloc(size_t n) {
  count();
  return __libc_malloc(n);
}
void *calloc(size_t count_, size_t n) {
  count();
  return __libc_calloc(count_, n);
}
void *realloc(void *p, size_t n) {
  count();
  return __libc_realloc(p, n);
}
void *memalign(size_t align, size_t n) {
  count();
  return __libc_memalign(align, n);
}
void *aligned_alloc(size_t align, size_t n) { return memalign(align, n); }
// Counted once, inside memalign; failure is reported by the return value, with *p left null.
int posix_memalign(void **p, size_t align, size_t n) {
  *p = memalign(align, n);
  return *p ? 0 : ENOMEM;
}
void free(void *p) { __libc_free(p); }
}
