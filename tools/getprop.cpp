#include "getprop.h"

bool parse_getprop_line(std::string_view line, getprop_line &out) {
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  constexpr std::string_view separator = "]: [";
  if (line.size() < 2 || line.front() != '[' || line.back() != ']')
    return false;
  const auto end = line.find(']');
  if (end < 2 || line.compare(end, separator.size(), separator) != 0)
    return false;
  const auto value_start = end + separator.size();
  if (value_start > line.size() - 1)
    return false;
  out.name = line.substr(1, end - 1);
  out.value = line.substr(value_start, line.size() - 1 - value_start);
  return true;
}
