// The conversion against an independent reference: strtoll in the C locale,
// clamped to 32 bits, over any text of up to 91 bytes (a property's longest).
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversion_access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 91)
    return 0;
  char text[92];
  std::memcpy(text, data, size);
  text[size] = '\0';
  long long want = std::strtoll(text, nullptr, 10);  // The program never calls setlocale.
  if (want > INT32_MAX)
    want = INT32_MAX;
  if (want < INT32_MIN)
    want = INT32_MIN;
  const int32_t got = level_from_text(text);
  if (got != want) {
    std::fprintf(stderr, "text \"%s\": got %d, strtoll gives %lld\n", text, static_cast<int>(got), want);
    std::abort();
  }
  return 0;
}
