// The level that property texts give, through the real property store and
// the shared library linked as a client links it.
#include <gtest/gtest.h>
#include <tavrix_properties.h>
#include <tavrix_sensor_debug.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>

// From the client shared library built beside this test.
extern "C" int32_t level_seen_by_client_library();

namespace {

constexpr const char *global_key = TAVRIX_PROPERTY_PREFIX ".global.debug";
constexpr const char *sensor_key = TAVRIX_PROPERTY_PREFIX ".sensor.debug";
// Setting an empty value removes the property from the store, so the refresh then reads its own
// default, "0".
constexpr const char *unset = "";

// Sets both properties, refreshes, and returns the level, which this program
// and a client library must see alike.
int32_t refresh(const char *global, const char *sensor) {
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so need a void
  // function.
  EXPECT_EQ(property_set(global_key, global), 0);
  EXPECT_EQ(property_set(sensor_key, sensor), 0);
  module_sensor_setLoglevel();
  EXPECT_EQ(level_seen_by_client_library(), sensor_debug_level);
  return sensor_debug_level;
}

struct level_case {
  const char *global;
  const char *sensor;
  int32_t level;
};

// gtest finds this by argument-dependent lookup and uses it to show the parameter when a case
// fails.
void PrintTo(const level_case &c, std::ostream *os) {
  *os << "global '" << c.global << "', sensor '" << c.sensor << "' -> " << c.level;
}

class LevelTest : public ::testing::TestWithParam<level_case> {};

TEST_P(LevelTest, CombinesTheTwoProperties) {
  const auto &c = GetParam();
  EXPECT_EQ(refresh(c.global, c.sensor), c.level);
}

// A camera-wide level of 0 to 2 acts as a floor under the sensor's value; any other leaves that
// value as it is. With "2" and "-4", row 2 gives 2, which is above -4, so the level is 2. With "7"
// there is no such row and -4 stands. "-1" is compared as unsigned, 4294967295, so it also misses
// the table. "-4294967295" would wrap to 1 and pick a row, but saturates to INT32_MIN instead.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelTest,
    ::testing::Values(level_case{unset, unset, 0}, level_case{"0", "0", 0}, level_case{"2", unset, 2},
                      level_case{"1", "2", 2}, level_case{"2", "1", 2}, level_case{"1", "0", 1},
                      level_case{"3", "1", 1}, level_case{"-1", "5", 5}, level_case{"0", "-4", 0},
                      level_case{"7", "-4", -4}, level_case{"2", "-4", 2}, level_case{"abc", " 2abc", 2},
                      // The camera-wide text goes through the same conversion.
                      level_case{" +2x", "-5", 2},
                      // 2^32 + 2 saturates rather than wrapping into the table.
                      level_case{"4294967298", "-5", -5}, level_case{"-4294967295", "-5", -5}));

// The text is a std::string because some cases are built at run time, such as 80 zeros followed by
// 42.
struct text_case {
  std::string text;
  int32_t value;
};

void PrintTo(const text_case &c, std::ostream *os) { *os << "'" << c.text << "' -> " << c.value; }

class ConversionTest : public ::testing::TestWithParam<text_case> {};

// A camera-wide level outside the table leaves the sensor's value alone.
TEST_P(ConversionTest, FollowsAtoiAndSaturates) {
  const auto &c = GetParam();
  EXPECT_EQ(refresh("9", c.text.c_str()), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConversionTest,
    ::testing::Values(text_case{"0", 0}, text_case{"42", 42}, text_case{"+7", 7}, text_case{"-7", -7},
                      text_case{" \t\n\v\f\r12", 12}, text_case{"  -3x", -3}, text_case{"3 4", 3},
                      text_case{"007", 7}, text_case{"x3", 0}, text_case{"+", 0}, text_case{"-", 0},
                      text_case{"+-3", 0}, text_case{"--3", 0}, text_case{"- 3", 0}, text_case{"0x10", 0},
                      text_case{std::string("\xc2\xa0") + "5", 0}, text_case{"2147483647", INT32_MAX},
                      text_case{"2147483648", INT32_MAX}, text_case{"2147483650", INT32_MAX},
                      text_case{"-2147483647", -INT32_MAX}, text_case{"-2147483648", INT32_MIN},
                      text_case{"-2147483649", INT32_MIN}, text_case{"99999999999999999999", INT32_MAX},
                      text_case{"-99999999999999999999", INT32_MIN},
                      text_case{std::string(80, '0') + "42", 42}, text_case{std::string(91, '9'), INT32_MAX},
                      // The characters just past the digits and the white space.
                      text_case{":", 0}, text_case{"+1:", 1}, text_case{std::string("\x0e") + "5", 0},
                      text_case{"\b5", 0}));

// The second step would stay at 2 if a refresh took the larger of the old level and the new one.
TEST(SequenceTest, EachRefreshStartsFromThePropertiesAlone) {
  EXPECT_EQ(refresh("2", "0"), 2);
  EXPECT_EQ(refresh("0", "0"), 0);
  EXPECT_EQ(refresh("9", "-3"), -3);
  EXPECT_EQ(refresh(unset, unset), 0);
}

TEST(SequenceTest, PropertyChangesTakeEffectAtTheNextRefreshOnly) {
  EXPECT_EQ(refresh("1", "0"), 1);
  ASSERT_EQ(property_set(sensor_key, "5"), 0);
  ASSERT_EQ(property_set(global_key, "2"), 0);
  EXPECT_EQ(sensor_debug_level, 1);
  module_sensor_setLoglevel();
  // The larger of sensor 5 and camera-wide 2; refreshing again with the same properties must give
  // the same level.
  EXPECT_EQ(sensor_debug_level, 5);
  module_sensor_setLoglevel();
  EXPECT_EQ(sensor_debug_level, 5);
}

// The names the library's other build reads (the vendor names beside the
// default ones, else the default ones) leave the level alone.
TEST(NamesTest, OnlyTheNamesOfThisBuildAreRead) {
  constexpr const char *other_global = TAVRIX_OTHER_PROPERTY_PREFIX ".global.debug";
  constexpr const char *other_sensor = TAVRIX_OTHER_PROPERTY_PREFIX ".sensor.debug";
  ASSERT_EQ(property_set(other_sensor, "2"), 0);
  EXPECT_EQ(refresh(unset, unset), 0) << other_sensor << "=2 alone";
  ASSERT_EQ(property_set(other_global, "1"), 0);
  EXPECT_EQ(refresh(unset, unset), 0) << other_global << "=1 alone";
  EXPECT_EQ(refresh(unset, "2"), 2) << sensor_key << "=2";
  EXPECT_EQ(refresh("1", unset), 1) << global_key << "=1";
  ASSERT_EQ(property_set(other_sensor, ""), 0);
  ASSERT_EQ(property_set(other_global, ""), 0);
}

}  // namespace
