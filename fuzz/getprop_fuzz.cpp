// The getprop line parser over arbitrary lines: it must never read outside
// the line, and what it accepts must be exactly "[name]: [value]".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "getprop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view line(reinterpret_cast<const char *>(data), size);
  getprop_line p;
  if (!parse_getprop_line(line, p))
    return 0;
  std::string rebuilt = "[" + std::string(p.name) + "]: [" + std::string(p.value) + "]";
  if (p.name.empty() || p.name.find(']') != std::string_view::npos ||
      (rebuilt != line && rebuilt + "\r" != line))
    std::abort();
  return 0;
}
