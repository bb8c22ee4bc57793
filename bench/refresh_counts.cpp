// Counts what refreshes cost in property reads and heap allocations, and
// gives callgrind a steady loop of refreshes to count instructions in.
//   refresh_counts [N]   N refreshes with the texts "1" and "2" (default 1000)
// Prints "reads_per_refresh R" and "allocations_per_refresh A".
#include <dlfcn.h>
#include <tavrix_properties.h>
#include <tavrix_sensor_debug.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "counting_allocator.h"

namespace {
std::atomic<long> reads{0};
}

// Interposes the store's property_get for the library, counting the calls.
extern "C" int property_get(const char *key, char *value, const char *default_value) {
  using get_fn = int (*)(const char *, char *, const char *);
  static const auto real = reinterpret_cast<get_fn>(dlsym(RTLD_NEXT, "property_get"));
  reads.fetch_add(1, std::memory_order_relaxed);
  return real(key, value, default_value);
}

int main(int argc, char **argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 1000;
  if (property_set("persist.camera.global.debug", "1") != 0 ||
      property_set("persist.camera.sensor.debug", "2") != 0)
    return 1;
  module_sensor_setLoglevel();  // Binds the library's symbols before counting.
  const long reads_before = reads.load(), allocations_before = allocations_so_far();
  for (long i = 0; i < n; ++i)
    module_sensor_setLoglevel();
  std::printf("reads_per_refresh %g\nallocations_per_refresh %g\n",
              static_cast<double>(reads.load() - reads_before) / static_cast<double>(n),
              static_cast<double>(allocations_so_far() - allocations_before) / static_cast<double>(n));
  return sensor_debug_level == 2 ? 0 : 1;
}
