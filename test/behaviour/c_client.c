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

/* The bounds of this program's own image, from the linker. */
extern char __executable_start[], _end[];

int main(void) {
  /* A copy relocation puts the variable inside the program's image. */
  const char *level = (const char *)&sensor_debug_level;
  if (level < __executable_start || level >= _end) {
    fprintf(stderr,
            "sensor_debug_level is not copied into the program: the test no longer reads through a copy "
            "relocation\n");
    return 1;
  }
  expect(0, "at load");
  module_sensor_setLoglevel();
  expect(0, "no properties");
  property_set(TAVRIX_PROPERTY_PREFIX ".global.debug", "1");
  property_set(TAVRIX_PROPERTY_PREFIX ".sensor.debug", "-6");
  expect(0, "properties set, no refresh");
  module_sensor_setLoglevel();
  expect(1, "camera-wide 1, sensor -6");
  property_set(TAVRIX_PROPERTY_PREFIX ".global.debug", "5");
  module_sensor_setLoglevel();
  expect(-6, "camera-wide 5, sensor -6");
  printf("%d passed, %d failed\n", 5 - failures, failures);
  return failures != 0;
}
