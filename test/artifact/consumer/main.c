/* Sets the two properties, refreshes and prints the level: 2 expected. */
#include <stdio.h>
#include <tavrix_properties.h>
#include <tavrix_sensor_debug.h>

int main(void) {
  property_set("persist.camera.global.debug", "2");
  property_set("persist.camera.sensor.debug", "1");
  module_sensor_setLoglevel();
  printf("level %d\n", (int)sensor_debug_level);
  return sensor_debug_level == 2 ? 0 : 1;
}
