// The reads a refresh makes: this program interposes property_get (the
// library calls it through its PLT) and records each call before passing it
// on to the store.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <tavrix_properties.h>
#include <tavrix_sensor_debug.h>

#include <string>
#include <vector>

namespace {

struct read_call {
  std::string key, default_value;
};
std::vector<read_call> calls;

}  // namespace

extern "C" int property_get(const char *key, char *value, const char *default_value) {
  using get_fn = int (*)(const char *, char *, const char *);
  static const auto real = reinterpret_cast<get_fn>(dlsym(RTLD_NEXT, "property_get"));
  calls.push_back({key, default_value ? default_value : "(null)"});
  return real(key, value, default_value);
}

// Camera-wide first, then the sensor's, each with the default "0", once each.
TEST(ReadsTest, CameraWideFirstThenSensorWithDefaultZero) {
  calls.clear();
  module_sensor_setLoglevel();
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[0].key, TAVRIX_PROPERTY_PREFIX ".global.debug");
  EXPECT_EQ(calls[1].key, TAVRIX_PROPERTY_PREFIX ".sensor.debug");
  EXPECT_EQ(calls[0].default_value, "0");
  EXPECT_EQ(calls[1].default_value, "0");
  EXPECT_EQ(sensor_debug_level, 0);
}
