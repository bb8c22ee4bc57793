// A refresh allocates nothing: this program replaces the C library's
// allocator with a counting one and refreshes under it.
#include <gtest/gtest.h>
#include <tavrix_properties.h>
#include <tavrix_sensor_debug.h>

#include <atomic>
#include <cstddef>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {
std::atomic<long> allocations{0};
}

extern "C" {
// Forwards to __libc_malloc, since a call to malloc from here would come straight back to this
// function.
void *malloc(size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void *calloc(size_t count, size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, n);
}
void *realloc(void *p, size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
void *memalign(size_t align, size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(align, n);
}
void *aligned_alloc(size_t align, size_t n) { return memalign(align, n); }
// Like aligned_alloc, goes through memalign, so one request adds one to the count and not two.
int posix_memalign(void **p, size_t align, size_t n) {
  *p = memalign(align, n);
  return *p ? 0 : 12;
}
void free(void *p) { __libc_free(p); }
}

TEST(AllocTest, RefreshAllocatesNothing) {
  ASSERT_EQ(property_set("persist.camera.global.debug", "1"), 0);
  // The leading space takes the conversion past its one-digit shortcut into the general loop,
  // while "1" takes the shortcut, so both paths run under the counter.
  ASSERT_EQ(property_set("persist.camera.sensor.debug", " 2"), 0);
  module_sensor_setLoglevel();  // First call: lazy binding may allocate.
  const long before = allocations.load();
  for (int i = 0; i < 100; ++i)
    module_sensor_setLoglevel();
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_EQ(sensor_debug_level, 2);
  // The counter itself works.
  void *volatile p = malloc(16);
  free(p);
  // One malloc since the snapshot makes 1, and free adds nothing. The volatile pointer keeps the
  // compiler from dropping the pair as unused.
  EXPECT_EQ(allocations.load() - before, 1);
}
