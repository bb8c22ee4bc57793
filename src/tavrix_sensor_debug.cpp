// The sensor module's debug level: the exported variable and its refresh.
//
// Built freestanding for the device: only the compiler's own <stdint.h> is
// used, and the property read is the platform's libcutils entry point.
#include "tavrix_sensor_debug.h"

#include <stdint.h>

extern "C" int property_get(const char *key, char *value, const char *default_value);

namespace {

struct level_row {
  int32_t global_level;
  int32_t module_level;
};

// Row g maps camera-wide level g; only module_level is read.
constexpr level_row sensor_level_map[] = {{0, 0}, {1, 1}, {2, 2}};
constexpr uint32_t map_rows = sizeof sensor_level_map / sizeof sensor_level_map[0];

// Room for a property value and its NUL, as property_get expects.
constexpr int property_value_max = 92;

uint32_t byte(char c) { return static_cast<unsigned char>(c); }
uint32_t digit(char c) { return byte(c) - '0'; }

// atoi's rules (C-locale white space, one optional sign, decimal digits up
// to the first other character), saturating to the int32_t range where atoi
// leaves the result undefined. No input overflows anything.
int32_t to_level(const char *s) {
  const uint32_t first = digit(*s);
  if (first <= 9 && digit(s[1]) > 9)  // One digit: nearly every level is one.
    return static_cast<int32_t>(first);
  while (*s == ' ' || byte(*s) - '\t' < 5)
    ++s;
  const bool negative = *s == '-';
  if (negative || *s == '+')
    ++s;
  // The magnitude, held at 2^31 once it is past any int32_t; below that,
  // n * 10 + d cannot wrap.
  uint32_t n = 0;
  for (uint32_t d; (d = digit(*s)) <= 9; ++s)
    n = n > INT32_MAX / 10 ? uint32_t{1} << 31 : n * 10 + d;
  if (n > INT32_MAX)
    return negative ? INT32_MIN : INT32_MAX;
  return negative ? -static_cast<int32_t>(n) : static_cast<int32_t>(n);
}

// Reads one property, "0" where it is unset, into the caller's buffer.
int32_t read_level(const char *key, char (&value)[property_value_max]) {
  property_get(key, value, "0");
  return to_level(value);
}

}  // namespace

#define TAVRIX_EXPORT __attribute__((visibility("default")))  // The interface; all else is hidden.
#ifndef TAVRIX_PROPERTY_PREFIX  // The names' first part: a build for other names gives its own.
#define TAVRIX_PROPERTY_PREFIX "persist.camera"
#endif
// Leaves a local out of -ftrivial-auto-var-init, which the platform adds to
// every compile: its zero-fill of the value buffer calls memset in 32-bit
// ARM code, an import and code without unwind entries. The buffer is always
// written before it is read. Empty where the compiler lacks the attribute.
#if defined(__has_attribute)
#if __has_attribute(uninitialized)
#define TAVRIX_UNINITIALIZED __attribute__((uninitialized))
#endif
#endif
#ifndef TAVRIX_UNINITIALIZED
#define TAVRIX_UNINITIALIZED
#endif
extern "C" {

TAVRIX_EXPORT int32_t sensor_debug_level;

TAVRIX_EXPORT void module_sensor_setLoglevel(void) {
  char value[property_value_max] TAVRIX_UNINITIALIZED;
  const int32_t global = read_level(TAVRIX_PROPERTY_PREFIX ".global.debug", value);
  int32_t level = read_level(TAVRIX_PROPERTY_PREFIX ".sensor.debug", value);
  if (static_cast<uint32_t>(global) < map_rows && sensor_level_map[global].module_level > level)
    level = sensor_level_map[global].module_level;
  // One store, so readers see the old level or the new one, never the
  // sensor's value alone. Relaxed: the level is the only data published.
  __atomic_store_n(&sensor_debug_level, level, __ATOMIC_RELAXED);
}

}  // extern "C"
