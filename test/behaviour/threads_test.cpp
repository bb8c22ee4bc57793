// Refreshes on several threads while others read the level and one changes
// the properties: every level a reader sees must be one that some state of
// the properties gives.
#include <gtest/gtest.h>
#include <sched.h>
#include <tavrix_properties.h>
#include <tavrix_sensor_debug.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr const char *global_key = TAVRIX_PROPERTY_PREFIX ".global.debug";
constexpr const char *sensor_key = TAVRIX_PROPERTY_PREFIX ".sensor.debug";

// Steps of the writer and reads of the readers; the stress run raises it.
long iterations() {
  const char *env = std::getenv("TAVRIX_THREADS_ITERATIONS");
  return env ? std::atol(env) : 20000;
}

int32_t read_level() { return __atomic_load_n(&sensor_debug_level, __ATOMIC_RELAXED); }

// Runs `refreshers` threads calling the operation and `readers` threads
// recording every level they see, while this thread calls step(i) until it
// has taken `iterations()` steps and the readers as many reads.
template <typename Step>
std::set<int32_t> run(int refreshers, int readers, Step step) {
  std::atomic<bool> done{false};
  std::atomic<long> reads{0};
  std::vector<std::set<int32_t>> seen(static_cast<size_t>(readers));
  std::vector<std::thread> threads;
  for (int i = 0; i < refreshers; ++i)
    threads.emplace_back([&] {
      while (!done.load(std::memory_order_relaxed))
        module_sensor_setLoglevel();
    });
  for (auto &s : seen)
    threads.emplace_back([&] {
      do {
        s.insert(read_level());
        reads.fetch_add(1, std::memory_order_relaxed);
      } while (!done.load(std::memory_order_relaxed));
    });
  const long n = iterations();
  for (long i = 0; i < n || reads.load(std::memory_order_relaxed) < n; ++i)
    step(i);
  done = true;
  for (auto &t : threads)
    t.join();
  std::set<int32_t> all;
  for (const auto &s : seen)
    all.insert(s.begin(), s.end());
  return all;
}

// The CPUs this process may run on (taskset and cgroups narrow them), not
// the machine's count.
int usable_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0)
    return 1;
  return CPU_COUNT(&set);
}

// Threads of each kind: half the usable CPUs, times TAVRIX_THREADS_FACTOR
// (the stress run sets it), and at least two.
int threads_each() {
  const char *env = std::getenv("TAVRIX_THREADS_FACTOR");
  const int factor = env ? std::max(1, std::atoi(env)) : 1;
  return std::max(2, usable_cpus() / 2 * factor);
}

// With camera-wide 2 and sensor 0 the level is 2 before and after every
// refresh; a reader must never catch the sensor's 0 on its own.
TEST(ThreadsTest, SteadyPropertiesGiveOneLevel) {
  ASSERT_EQ(property_set(global_key, "2"), 0);
  ASSERT_EQ(property_set(sensor_key, "0"), 0);
  module_sensor_setLoglevel();
  std::printf("%d usable CPUs: %d threads of each kind\n", usable_cpus(), threads_each());
  const auto seen = run(threads_each(), threads_each(), [](long) { module_sensor_setLoglevel(); });
  EXPECT_EQ(seen, std::set<int32_t>{2});
}

// The writer flips between (2, unset) and (7, -4), one property at a time,
// so the states in between are (7, unset) and (2, -4): the levels are 2, -4,
// 0 and 2. Unsetting and setting again reshapes the store's table under the
// readers.
TEST(ThreadsTest, ChangingPropertiesGiveOnlyLevelsOfSomeState) {
  const auto seen = run(threads_each(), threads_each(), [](long i) {
    const bool first = i % 2 == 0;
    property_set(global_key, first ? "2" : "7");
    property_set(sensor_key, first ? "" : "-4");
    module_sensor_setLoglevel();
  });
  ASSERT_FALSE(seen.empty());
  for (const int32_t level : seen)
    EXPECT_TRUE(level == 2 || level == -4 || level == 0) << "level " << level;
}

}  // namespace
