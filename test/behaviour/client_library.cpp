// A client shared library, as the camera stack's other libraries are: built
// position-independent, it reads the level through its GOT.
#include <tavrix_sensor_debug.h>

extern "C" __attribute__((visibility("default"))) int32_t level_seen_by_client_library() {
  return sensor_debug_level;
}
