/* Link-time stand-in for the device's libcutils.so: it gives the linker the
 * name the library imports. Never shipped; the device supplies the real one. */
int property_get(const char *key, char *value, const char *default_value) {
  (void)key;
  (void)value;
  (void)default_value;
  return 0;
}
