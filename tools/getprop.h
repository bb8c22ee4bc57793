// Parsing of the text that Android's `getprop` prints: one "[name]: [value]"
// line per property.
#pragma once

#include <string_view>

struct getprop_line {
  std::string_view name;
  std::string_view value;
};

// Splits one line (without its newline; a trailing '\r' is allowed) into name
// and value. Returns false where the line is not of the form "[name]: [value]"
// with a non-empty name free of ']'.
bool parse_getprop_line(std::string_view line, getprop_line &out);
