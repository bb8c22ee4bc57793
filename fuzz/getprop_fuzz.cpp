// The getprop reader over arbitrary input, fed in two pieces: it must never
// read outside its input or keep more than it may, and what it accepts must
// read back the same when its records are printed again as getprop prints them.
#include <tavrix_properties.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "getprop.h"

namespace {

// The tool's limit: the longest value the property store takes.
constexpr size_t max_value = PROPERTY_VALUE_MAX - 1;

bool keep_all(std::string_view) { return true; }

std::vector<getprop_record> read(std::string_view text, size_t split, bool &ok) {
  getprop_parser parser(keep_all, max_value);
  split = split < text.size() ? split : text.size();
  ok = parser.feed(text.data(), split) && parser.feed(text.data() + split, text.size() - split) &&
       parser.finish();
  return parser.records();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  bool ok = false;
  const auto records = read(text, size / 2, ok);
  if (!ok)
    return 0;
  std::string printed;
  for (const auto &r : records) {
    if (r.name.empty() || r.name.find(']') != std::string::npos || r.value.size() > max_value ||
        r.value.find('\0') != std::string::npos)
      std::abort();
    printed += "[" + r.name + "]: [" + r.value + "]\n";
  }
  bool again = false;
  const auto reread = read(printed, printed.size() / 3, again);
  if (!again || reread.size() != records.size())
    std::abort();
  for (size_t i = 0; i < records.size(); ++i)
    if (reread[i].name != records[i].name || reread[i].value != records[i].value)
      std::abort();
  return 0;
}
