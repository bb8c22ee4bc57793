/* Debug level of the camera sensor module, shared by the libraries of the
 * camera stack through libtavrix_sensor_debug.so. */
#ifndef TAVRIX_SENSOR_DEBUG_H
#define TAVRIX_SENSOR_DEBUG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The current level, 0 until the first refresh. Clients read it directly;
 * each refresh replaces it with one aligned 32-bit store, so a read never
 * sees a half-written value. Threaded C11/C++ code that reads it while
 * another thread refreshes should use a relaxed atomic load, e.g.
 * __atomic_load_n(&sensor_debug_level, __ATOMIC_RELAXED). */
extern int32_t sensor_debug_level;

/* Recomputes the level from the properties "persist.camera.global.debug" and
 * "persist.camera.sensor.debug" (a build for other names: PREFIX.global.debug
 * and PREFIX.sensor.debug), read afresh at each call; any thread, any time. */
void module_sensor_setLoglevel(void);

#ifdef __cplusplus
}
#endif

#endif
