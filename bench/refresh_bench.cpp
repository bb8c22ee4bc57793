// Wall time of a refresh through the property store, of one property read,
// and of one conversion, with the texts "1" and "2".
#include <benchmark/benchmark.h>
#include <tavrix_properties.h>
#include <tavrix_sensor_debug.h>

#include "conversion_access.h"

namespace {

void set_levels() {
  property_set("persist.camera.global.debug", "1");
  property_set("persist.camera.sensor.debug", "2");
}

void BM_Refresh(benchmark::State &state) {
  set_levels();
  for (auto _ : state)
    module_sensor_setLoglevel();
  benchmark::DoNotOptimize(sensor_debug_level);
}
BENCHMARK(BM_Refresh);

void BM_PropertyGet(benchmark::State &state) {
  set_levels();
  char value[PROPERTY_VALUE_MAX];
  for (auto _ : state) {
    property_get("persist.camera.sensor.debug", value, "0");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PropertyGet);

void BM_Conversion(benchmark::State &state) {
  char text[] = "2";
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(level_from_text(text));
  }
}
BENCHMARK(BM_Conversion);

}  // namespace

BENCHMARK_MAIN();
