// A refresh allocates nothing: this program runs under the counting allocator.
#include <gtest/gtest.h>
#include <tavrix_properties.h>
#include <tavrix_sensor_debug.h>

#include <cstdlib>

#include "counting_allocator.h"

TEST(AllocTest, RefreshAllocatesNothing) {
  ASSERT_EQ(property_set(TAVRIX_PROPERTY_PREFIX ".global.debug", "1"), 0);
  ASSERT_EQ(property_set(TAVRIX_PROPERTY_PREFIX ".sensor.debug", " 2"), 0);
  module_sensor_setLoglevel();  // First call: lazy binding may allocate.
  const long before = allocations_so_far();
  for (int i = 0; i < 100; ++i)
    module_sensor_setLoglevel();
  EXPECT_EQ(allocations_so_far() - before, 0);
  EXPECT_EQ(sensor_debug_level, 2);
  // The counter itself sees each way to allocate.
  void *volatile p = malloc(16);
  free(p);
  p = calloc(1, 16);
  p = realloc(p, 32);
  free(p);
  EXPECT_EQ(allocations_so_far() - before, 3);
}
