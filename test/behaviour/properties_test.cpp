// The host property store's own rules.
#include <gtest/gtest.h>
#include <tavrix_properties.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What one property_get call gave back: its return value and the text up to the NUL, kept apart so
// that each can be checked against the expected text.
struct read_result {
  int length;
  std::string value;
};

read_result get(const char *key, const char *default_value) {
  char value[PROPERTY_VALUE_MAX];
  // A buffer with no NUL in it beforehand, so that the check below finds only a terminator that
  // property_get wrote.
  std::memset(value, 'x', sizeof value);
  const int length = property_get(key, value, default_value);
  EXPECT_NE(std::memchr(value, '\0', sizeof value), nullptr) << "no NUL within the buffer";
  return {length, value};
}

void expect_read(const char *key, const char *default_value, const std::string &want) {
  const auto r = get(key, default_value);
  EXPECT_EQ(r.value, want) << "key " << (key ? key : "(null)");
  // The returned length leaves out the NUL: "dflt" gives 4.
  EXPECT_EQ(r.length, static_cast<int>(want.size()));
}

// First in this program, so that the store starts empty: it holds exactly
// 256 properties, an update of one of them still succeeds when it is full,
// and an unset frees a place.
TEST(PropertiesTest, HoldsExactly256) {
  std::vector<std::string> keys;
  for (int i = 0; i < 256; ++i) {
    keys.push_back("capacity." + std::to_string(i));
    ASSERT_EQ(property_set(keys.back().c_str(), "1"), 0) << keys.back();
  }
  EXPECT_EQ(property_set("capacity.extra", "1"), -1);
  EXPECT_EQ(property_set(keys[7].c_str(), "2"), 0);
  // The store moves its last entry, capacity.255, into the freed slot, which leaves 255 entries
  // and room for one more key.
  EXPECT_EQ(property_set(keys[7].c_str(), ""), 0);
  EXPECT_EQ(property_set("capacity.extra", "1"), 0);
  // Keeps the list equal to what the store holds, so that the loop below empties it for the tests
  // that follow.
  keys[7] = "capacity.extra";
  for (const auto &k : keys)
    ASSERT_EQ(property_set(k.c_str(), ""), 0);
}

TEST(PropertiesTest, UnsetOrEmptyReadsAsTheDefault) {
  expect_read("test.unset", "dflt", "dflt");
  expect_read("test.unset", nullptr, "");
  expect_read(nullptr, "dflt", "dflt");
  ASSERT_EQ(property_set("test.empty", "v"), 0);
  expect_read("test.empty", "dflt", "v");
  ASSERT_EQ(property_set("test.empty", ""), 0);
  expect_read("test.empty", "dflt", "dflt");
  EXPECT_EQ(property_set("test.empty", ""), 0) << "unsetting twice is fine";
}

TEST(PropertiesTest, LongestAcceptedTextsRoundTripAndLongerDefaultsAreCut) {
  // 127 and 91 characters: each fills its buffer with the NUL included.
  const std::string key(TAVRIX_PROPERTY_NAME_MAX - 1, 'k'), value(PROPERTY_VALUE_MAX - 1, 'v');
  ASSERT_EQ(property_set(key.c_str(), value.c_str()), 0);
  expect_read(key.c_str(), "dflt", value);
  const std::string long_default(200, 'd');
  expect_read("test.unset", long_default.c_str(), long_default.substr(0, PROPERTY_VALUE_MAX - 1));
  ASSERT_EQ(property_set(key.c_str(), ""), 0);
}

TEST(PropertiesTest, RejectedSetsChangeNothing) {
  ASSERT_EQ(property_set("test.kept", "old"), 0);
  // One character more than the longest accepted, 128 and 92, which leaves no room for the NUL.
  const std::string long_key(TAVRIX_PROPERTY_NAME_MAX, 'k'), long_value(PROPERTY_VALUE_MAX, 'v');
  const struct {
    const char *key, *value;
  } rejected[] = {{nullptr, "v"},
                  {"", "v"},
                  {long_key.c_str(), "v"},
                  {"test.kept", nullptr},
                  {"test.kept", long_value.c_str()}};
  for (const auto &r : rejected)
    EXPECT_LT(property_set(r.key, r.value), 0) << "key " << (r.key ? r.key : "(null)");
  expect_read("test.kept", "dflt", "old");
  expect_read(long_key.c_str(), "dflt", "dflt");
  ASSERT_EQ(property_set("test.kept", ""), 0);
}

TEST(PropertiesTest, AFullStoreRejectsNewKeysButUpdatesAndUnsetsStillWork) {
  int stored = 0;
  // Ends at the first refused key, so stored is both the number of keys added and the suffix of
  // the refused one: from an empty store, test.fill.0 to test.fill.255 go in and test.fill.256
  // does not.
  for (; stored < 10000; ++stored)
    if (property_set(("test.fill." + std::to_string(stored)).c_str(), "1") != 0)
      break;
  ASSERT_GT(stored, 0);
  ASSERT_LT(stored, 10000) << "the store is bounded";
  expect_read(("test.fill." + std::to_string(stored)).c_str(), "dflt", "dflt");
  EXPECT_EQ(property_set("test.fill.0", "2"), 0);
  expect_read("test.fill.0", "dflt", "2");
  // Each unset may move the last entry into the hole, so the later ones must still find keys that
  // have changed slots.
  for (int i = 0; i < stored; ++i)
    ASSERT_EQ(property_set(("test.fill." + std::to_string(i)).c_str(), ""), 0);
  EXPECT_EQ(property_set("test.after", "3"), 0);
  expect_read("test.fill.1", "dflt", "dflt");
  expect_read("test.after", "dflt", "3");
}

}  // namespace
