// The library's private conversion of a property text to a level.
#pragma once

#include <cstdint>

int32_t level_from_text(const char *text);
