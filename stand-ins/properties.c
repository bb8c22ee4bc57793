/* A fixed table under one mutex: hosts hold a handful of properties, so a
 * linear search is fast enough, and reads never allocate. */
#include <pthread.h>
#include <string.h>

#include "tavrix_properties.h"

#define PROPERTY_CAPACITY 256

struct property {
  char key[TAVRIX_PROPERTY_NAME_MAX];
  char value[PROPERTY_VALUE_MAX];
};

static struct property properties[PROPERTY_CAPACITY];
static int property_count;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

/* Copies at most max - 1 characters of src and a NUL; returns the length. */
static int copy_text(char *dst, const char *src, size_t max) {
  size_t n = strnlen(src, max - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
  return (int)n;
}

/* Caller holds the lock. Empty values are never stored. */
static struct property *find(const char *key) {
  for (int i = 0; i < property_count; i++)
    if (strcmp(properties[i].key, key) == 0)
      return &properties[i];
  return NULL;
}

int property_get(const char *key, char *value, const char *default_value) {
  pthread_mutex_lock(&lock);
  const struct property *p = key ? find(key) : NULL;
  int n = p ? copy_text(value, p->value, PROPERTY_VALUE_MAX) : -1;
  pthread_mutex_unlock(&lock);
  if (n < 0)
    n = copy_text(value, default_value ? default_value : "", PROPERTY_VALUE_MAX);
  return n;
}

int property_set(const char *key, const char *value) {
  if (!key || !value)
    return -1;
  size_t key_len = strnlen(key, TAVRIX_PROPERTY_NAME_MAX);
  if (key_len == 0 || key_len >= TAVRIX_PROPERTY_NAME_MAX ||
      strnlen(value, PROPERTY_VALUE_MAX) >= PROPERTY_VALUE_MAX)
    return -1;
  int rc = 0;
  pthread_mutex_lock(&lock);
  struct property *p = find(key);
  if (value[0] == '\0') {
    if (p) /* Unset: the last entry fills the hole. */
      *p = properties[--property_count];
  } else if (p || property_count < PROPERTY_CAPACITY) {
    if (!p) {
      p = &properties[property_count++];
      copy_text(p->key, key, TAVRIX_PROPERTY_NAME_MAX);
    }
    copy_text(p->value, value, PROPERTY_VALUE_MAX);
  } else {
    rc = -1;
  }
  pthread_mutex_unlock(&lock);
  return rc;
}
