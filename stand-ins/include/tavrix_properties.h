/* An in-memory system property store for Linux hosts, standing in for the
 * property functions of Android's libcutils. Properties live for the life
 * of the process; every function may be called from any thread. */
#ifndef TAVRIX_PROPERTIES_H
#define TAVRIX_PROPERTIES_H

#ifdef __cplusplus
extern "C" {
#endif

/* Buffer sizes, each with room for the terminating NUL. PROPERTY_KEY_MAX is
 * libcutils' and Android 7.x's limit; from 8.0 the platform takes longer
 * names (persist.vendor.camera.sensor.debug is 34 bytes), and so does the
 * store, up to TAVRIX_PROPERTY_NAME_MAX. */
#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92
#define TAVRIX_PROPERTY_NAME_MAX 128

/* Copies the value of `key` into `value` (PROPERTY_VALUE_MAX bytes). Where
 * the property is unset or empty, copies `default_value` instead, or an
 * empty text where that is null; a longer text is cut to fit. Returns the
 * number of characters copied. Allocates nothing. */
int property_get(const char *key, char *value, const char *default_value);

/* Sets `key` to `value`; an empty value unsets it. Returns 0, or a negative
 * number with nothing changed where the key is null, empty or longer than
 * TAVRIX_PROPERTY_NAME_MAX - 1 bytes, the value is null or longer than
 * PROPERTY_VALUE_MAX - 1 bytes, or the store already holds its 256
 * properties. */
int property_set(const char *key, const char *value);

#ifdef __cplusplus
}
#endif

#endif
