// The library's source once more, with its exported names renamed so that
// it can sit beside the real library, to reach the private conversion from
// the fuzzers and benchmarks.
#define sensor_debug_level conversion_access_level
#define module_sensor_setLoglevel conversion_access_refresh
#include "conversion_access.h"

#include "../../src/tavrix_sensor_debug.cpp"

int32_t level_from_text(const char *text) { return to_level(text); }
