/* A C client, built without position independence so that it reads the level
 * through a copy relocation: it must see what the library stored. */
#include <stdio.h>
#include <tavrix_properties.h>
#include <tavrix_sensor_debug.h>

static int failures;

static void expect(int32_t want, const char *what) {
  if (sensor_debug_level != want) {
    fprintf(stderr, "%s: level %d, expected %d\n", what, (int)sensor_debug_level, (int)want);
    failures++;
  }
}

int main(void) {
  expect(0, "at load");
  module_sensor_setLoglevel();
  expect(0, "no properties");
  property_set("persist.camera.global.debug", "1");
  property_set("persist.camera.sensor.debug", "-6");
  expect(0, "properties set, no refresh");
  module_sensor_setLoglevel();
  expect(1, "camera-wide 1, sensor -6");
  property_set("persist.camera.global.debug", "5");
  module_sensor_setLoglevel();
  expect(-6, "camera-wide 5, sensor -6");
  printf("%d passed, %d failed\n", 5 - failures, failures);
  return failures != 0;
}
