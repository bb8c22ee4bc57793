// sensor-debug-level: prints the sensor debug level that a set of properties
// gives, computed by the shared library exactly as a client would.
#include <tavrix_properties.h>
#include <tavrix_sensor_debug.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "getprop.h"

namespace {

constexpr std::string_view global_key = "persist.camera.global.debug";
constexpr std::string_view sensor_key = "persist.camera.sensor.debug";

constexpr const char *usage = R"(usage: sensor-debug-level [--getprop FILE] [NAME=VALUE ...]

Sets the given system properties in the in-memory property store, refreshes
the sensor debug level through libtavrix_sensor_debug.so and prints it.

  NAME=VALUE      set property NAME to VALUE (an empty VALUE unsets it)
  --getprop FILE  take persist.camera.global.debug and
                  persist.camera.sensor.debug from the output of Android's
                  `getprop` ("[name]: [value]" lines); FILE - reads stdin
  --help          show this text

Inputs are applied in order, later ones winning. Names may be at most 31
bytes and values at most 91. Exit status: 0, or 2 for bad input.
)";

struct setting {
  std::string name, value;
};

bool affects_level(std::string_view name) { return name == global_key || name == sensor_key; }

bool fits(std::string_view name, std::string_view value) {
  return !name.empty() && name.size() < PROPERTY_KEY_MAX && value.size() < PROPERTY_VALUE_MAX;
}

int fail(const std::string &what) {
  std::cerr << "sensor-debug-level: " << what << '\n';
  return 2;
}

// Adds the two level properties from a getprop dump; returns an error text.
std::string read_getprop(std::istream &in, const std::string &file, std::vector<setting> &out) {
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    getprop_line p;
    if (line.empty() || line == "\r")
      continue;
    const std::string where = file + ":" + std::to_string(number);
    if (!parse_getprop_line(line, p))
      return where + ": expected \"[name]: [value]\"";
    if (!affects_level(p.name))
      continue;
    if (!fits(p.name, p.value))
      return where + ": value of " + std::string(p.name) + " is longer than 91 bytes";
    out.push_back({std::string(p.name), std::string(p.value)});
  }
  if (in.bad())
    return file + ": read error";
  return {};
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<setting> settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << usage;
      return 0;
    }
    if (arg == "--getprop") {
      if (i + 1 == argc)
        return fail("--getprop needs a FILE (- for stdin)");
      const std::string file = argv[++i];
      std::string error;
      if (file == "-") {
        error = read_getprop(std::cin, "<stdin>", settings);
      } else {
        std::ifstream in(file);
        if (!in)
          return fail(file + ": " + std::strerror(errno));
        error = read_getprop(in, file, settings);
      }
      if (!error.empty())
        return fail(error);
      continue;
    }
    const auto eq = arg.find('=');
    if (arg.empty() || arg.front() == '-' || eq == std::string_view::npos)
      return fail("argument " + std::to_string(i) + " '" + std::string(arg) +
                  "': " + (arg.size() > 1 && arg.front() == '-' ? "unknown option" : "expected NAME=VALUE"));
    const auto name = arg.substr(0, eq), value = arg.substr(eq + 1);
    if (!fits(name, value))
      return fail("argument " + std::to_string(i) + " '" + std::string(arg) +
                  "': NAME must be 1 to 31 bytes and VALUE at most 91");
    if (!affects_level(name))
      std::cerr << "sensor-debug-level: note: " << name << " does not affect the level\n";
    settings.push_back({std::string(name), std::string(value)});
  }

  for (const auto &s : settings)
    if (property_set(s.name.c_str(), s.value.c_str()) != 0)
      return fail("cannot set " + s.name);
  module_sensor_setLoglevel();
  std::printf("%d\n", static_cast<int>(sensor_debug_level));
  return 0;
}
