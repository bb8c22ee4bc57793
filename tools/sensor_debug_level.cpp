// sensor-debug-level: prints the sensor debug level that a set of properties
// gives, computed by the shared library exactly as a client would.
#include <fcntl.h>
#include <tavrix_properties.h>
#include <tavrix_sensor_debug.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "getprop.h"

#ifndef TAVRIX_VERSION
#define TAVRIX_VERSION "unknown"
#endif

namespace {

// The names the library reads, from the prefix it was built with, and those
// its other build reads: a dump that holds them and not ours is told so.
constexpr std::string_view global_key = TAVRIX_PROPERTY_PREFIX ".global.debug";
constexpr std::string_view sensor_key = TAVRIX_PROPERTY_PREFIX ".sensor.debug";
constexpr std::string_view other_global_key = TAVRIX_OTHER_PROPERTY_PREFIX ".global.debug";
constexpr std::string_view other_sensor_key = TAVRIX_OTHER_PROPERTY_PREFIX ".sensor.debug";

// The longest value of a camera property: the store refuses longer ones.
constexpr size_t max_value = PROPERTY_VALUE_MAX - 1;

// The help text; the limits it names are the ones the code checks.
std::string usage() {
  const std::string global(global_key), sensor(sensor_key);
  return R"(usage: sensor-debug-level [--explain] [--getprop FILE] [--] [NAME=VALUE ...]

Sets the given system properties in the in-memory property store, refreshes
the sensor debug level through libtavrix_sensor_debug.so and prints it.

  NAME=VALUE      set property NAME to VALUE (an empty VALUE unsets it)
  --getprop FILE  take )" +
         global + " and\n                  " + sensor + R"( from the output of Android's
                  `getprop` ("[name]: [value]" records, values may span
                  lines; UTF-8, or UTF-16 with a byte-order mark; LF or
                  CRLF); FILE - reads stdin. A FILE that holds no record
                  (empty or blank: adb printed nothing) is bad input.
  --explain       after the level, say how it was reached
  --version       print the version
  --help          show this text
  --              end of options: what follows is NAME=VALUE

Inputs are applied in order, later ones winning. Only the two camera
properties, the names this build of the library reads, affect the level;
other names are not set, and are noted on stderr after the level, as are a
FILE that holds neither camera property and a camera-wide level outside the
table.
Table rows: a camera-wide level of 0, 1 or 2 selects table row 0, 1 or 2,
whose level is the same number, and the level is the larger of that and the
sensor's value; any other camera-wide level is ignored.
Values of the two may be at most )" +
         std::to_string(max_value) + " bytes, and lines of a getprop FILE at most\n" +
         std::to_string(getprop_parser::max_line) + R"( bytes besides their line end.
Exit status: 0; 1 when the result cannot be written; 2 for bad input.
)";
}

bool affects_level(std::string_view name) { return name == global_key || name == sensor_key; }

int fail(const std::string &what) {
  std::fprintf(stderr, "sensor-debug-level: %s\n", what.c_str());
  return 2;
}

// Writes text to stdout and makes sure it arrived; 1 where it did not.
int print(const std::string &text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "sensor-debug-level: cannot write the result: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// The last value given for each camera property; unset where none or empty.
struct inputs {
  std::string global, sensor;
  std::set<std::string> other_names;
  std::vector<std::string> dump_notes;

  void set(std::string_view name, std::string_view value) {
    (name == global_key ? global : sensor) = std::string(value);
  }
};

// The note for a dump that holds neither camera property, naming the other
// build's ones it holds instead.
std::string neither_note(const std::string &file, bool other_global, bool other_sensor) {
  std::string note = file + " holds neither " + std::string(global_key) + " nor " + std::string(sensor_key);
  if (other_global || other_sensor)
    note += "; it holds " + std::string(other_global ? other_global_key : other_sensor_key) +
            (other_global && other_sensor ? " and " + std::string(other_sensor_key) + ", which do not"
                                          : ", which does not") +
            " affect the level";
  return note;
}

// Reads a getprop dump from fd into in; returns an error text.
std::string read_getprop(int fd, const std::string &file, inputs &in) {
  bool other_global = false, other_sensor = false;
  getprop_parser parser(
      [&](std::string_view name) {
        other_global = other_global || name == other_global_key;
        other_sensor = other_sensor || name == other_sensor_key;
        return affects_level(name);
      },
      max_value);
  char buffer[65536];
  for (;;) {  // No signal handler is set: read is never interrupted.
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0)
      return file + ": read error: " + std::strerror(errno);
    if (n == 0 ? !parser.finish() : !parser.feed(buffer, static_cast<size_t>(n)))
      return file + (parser.error_line() ? ":" + std::to_string(parser.error_line()) : "") + ": " +
             parser.error();
    if (n == 0)
      break;
  }
  // getprop prints dozens of records on any device: none at all means the
  // command that made the dump failed, and its level would be a made-up 0.
  if (parser.record_count() == 0)
    return file +
           ": holds no getprop records: it is empty or blank, most likely because adb printed nothing "
           "(no device attached or authorized: see adb devices)";
  for (const auto &r : parser.records())
    in.set(r.name, r.value);
  // Only the two camera records are kept: none kept means neither is there.
  if (parser.records().empty())
    in.dump_notes.push_back(neither_note(file, other_global, other_sensor));
  return {};
}

std::string read_getprop_file(const std::string &file, inputs &in) {
  if (file == "-")
    return read_getprop(0, "<stdin>", in);
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return file + ": " + std::strerror(errno);
  std::string error = read_getprop(fd, file, in);
  close(fd);
  return error;
}

// Sets both camera properties in the store and refreshes the level. The
// store takes them: it holds nothing else, the keys fit, and the values
// have been checked to be at most max_value bytes.
static_assert(global_key.size() < TAVRIX_PROPERTY_NAME_MAX && sensor_key.size() < TAVRIX_PROPERTY_NAME_MAX);
void refresh(const std::string &global, const std::string &sensor) {
  property_set(global_key.data(), global.c_str());
  property_set(sensor_key.data(), sensor.c_str());
  module_sensor_setLoglevel();
}

// The number a property text gives, found by asking the library itself: a
// sensor value with the camera-wide level out of the table ("9").
int32_t converted(const std::string &text) {
  refresh("9", text);
  return sensor_debug_level;
}

// Whether a camera-wide level selects a row of the table.
bool in_table(int32_t global) { return global >= 0 && global <= 2; }

std::string text_of(const std::string &v) { return v.empty() ? std::string("unset (\"0\")") : '"' + v + '"'; }

// How the level was reached: each text's number, and the row the
// camera-wide level selects where it is 0 to 2.
std::string explain(const inputs &in, int32_t level) {
  const int32_t sensor = converted(in.sensor);
  const int32_t global = converted(in.global);
  std::string out = std::string(global_key) + ": " + text_of(in.global) + " -> " + std::to_string(global);
  const bool row = in_table(global);
  out += row ? ", selects table row " + std::to_string(global) + " (level " + std::to_string(global) + ")\n"
             : ", outside the table (0 to 2): ignored\n";
  out += std::string(sensor_key) + ": " + text_of(in.sensor) + " -> " + std::to_string(sensor) + "\n";
  if (!row || sensor > global)
    out += "level " + std::to_string(level) + ": the sensor's value\n";
  else if (sensor < global)
    out += "level " + std::to_string(level) + ": the camera-wide table row, larger than the sensor's value\n";
  else
    out += "level " + std::to_string(level) + ": the sensor's value and the table row agree\n";
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  inputs in;
  bool explaining = false, options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const std::string where = "argument " + std::to_string(i) + " '" + std::string(arg) + "'";
    if (options && (arg == "--help" || arg == "-h"))
      return print(usage());
    if (options && arg == "--version")
      return print("sensor-debug-level " TAVRIX_VERSION "\n");
    if (options && arg == "--") {
      options = false;
      continue;
    }
    if (options && arg == "--explain") {
      explaining = true;
      continue;
    }
    if (options && arg == "--getprop") {
      if (i + 1 == argc)
        return fail("--getprop needs a FILE (- for stdin)");
      const std::string error = read_getprop_file(argv[++i], in);
      if (!error.empty())
        return fail(error);
      continue;
    }
    const auto eq = arg.find('=');
    if (options && arg.size() > 1 && arg.front() == '-')
      return fail(where + ": unknown option");
    if (eq == std::string_view::npos || eq == 0)
      return fail(where + ": expected NAME=VALUE");
    const auto name = arg.substr(0, eq), value = arg.substr(eq + 1);
    if (!affects_level(name)) {
      in.other_names.insert(std::string(name));
      continue;
    }
    if (value.size() > max_value)
      return fail(where + ": VALUE must be at most " + std::to_string(max_value) + " bytes");
    in.set(name, value);
  }

  refresh(in.global, in.sensor);
  const int32_t level = sensor_debug_level;
  // The result first (print flushes it), then the notes about it.
  const int status = print(std::to_string(level) + "\n" + (explaining ? explain(in, level) : std::string()));
  for (const auto &note : in.dump_notes)
    std::fprintf(stderr, "sensor-debug-level: note: %s\n", note.c_str());
  if (const int32_t global = converted(in.global); !in_table(global))
    std::fprintf(stderr, "sensor-debug-level: note: %s %s gives %d, outside the table (0 to 2): ignored\n",
                 global_key.data(), text_of(in.global).c_str(), static_cast<int>(global));
  for (const auto &name : in.other_names)
    std::fprintf(stderr, "sensor-debug-level: note: %s does not affect the level\n", name.c_str());
  return status;
}
