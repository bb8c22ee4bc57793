/*
 * Turns a getprop dump, handed over in pieces of any size, into a list of records. Input bytes are
 * first matched to an encoding, then UTF-8 passes straight through while UTF-16 is re-encoded as
 * UTF-8, so everything after that sees one byte stream cut into lines. A finished line opens a
 * record, continues the open one or is skipped as blank. A record is stored only once a later line
 * opens the next one or the input ends, so finish() has to follow the last feed().
 */
#include "getprop.h"

#include <utility>

namespace {

// "[name]: [rest", with a non-empty name free of ']'.
bool record_start(std::string_view line, std::string_view &name, std::string_view &rest) {
  constexpr std::string_view separator = "]: [";
  if (line.substr(0, 1) != "[")
    return false;
  const auto end = line.find(']');
  // An end of 1 would mean an empty name, as in "[]: [x]". On a line too short to hold the
  // separator, compare sees a clipped piece and reports a difference.
  if (end == std::string_view::npos || end < 2 || line.compare(end, separator.size(), separator) != 0)
    return false;
  name = line.substr(1, end - 1);
  // The rest keeps its closing bracket: "[a.b]: [1]" has end 4, giving the name "a.b" and the rest
  // "1]".
  rest = line.substr(end + separator.size());
  return true;
}

bool ends_record(std::string_view text) { return !text.empty() && text.back() == ']'; }

bool white_space(std::string_view line) {
  return line.find_first_not_of(" \t\r\f\v") == std::string_view::npos;
}

}  // namespace

// Called once: every caller returns its false at once.
bool getprop_parser::fail(long line, std::string why) {
  if (unmarked_utf16_) {
    const std::string name = unmarked_utf16_;
    error_ = "looks like " + name + " without a byte-order mark: convert it with iconv -f " + name +
             " -t UTF-8, or save it with a byte-order mark";
    error_line_ = 0;
  } else {
    error_ = std::move(why);
    error_line_ = line;
  }
  return false;
}

bool getprop_parser::feed(const char *data, size_t size) {
  if (encoding_ == encoding::unknown) {
    head_.append(data, size);
    // With fewer than four bytes so far nothing is decided; finish() calls start() for an input
    // that stays that short.
    return head_.size() < 4 || start();
  }
  if (encoding_ == encoding::utf8) {
    for (size_t i = 0; i < size; ++i)
      if (!put(data[i]))
        return false;
    return true;
  }
  const bool little = encoding_ == encoding::utf16le;
  for (size_t i = 0; i < size; ++i) {
    // A code unit may be split between two calls, so its first byte waits here for the second.
    pending_bytes_ += data[i];
    if (pending_bytes_.size() < 2)
      continue;
    const auto b0 = static_cast<unsigned char>(pending_bytes_[0]),
               b1 = static_cast<unsigned char>(pending_bytes_[1]);
    pending_bytes_.clear();
    const unsigned long unit = little ? (b1 * 256UL + b0) : (b0 * 256UL + b1);
    if (unit >= 0xD800 && unit < 0xDC00) {
      if (high_surrogate_ != 0)
        return fail(line_number_ + 1, "not valid UTF-16: a lone surrogate");
      high_surrogate_ = unit;
      continue;
    }
    unsigned long cp = unit;
    if (unit >= 0xDC00 && unit < 0xE000) {
      if (high_surrogate_ == 0)
        return fail(line_number_ + 1, "not valid UTF-16: a lone surrogate");
      // Each half carries ten bits: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((high_surrogate_ - 0xD800) << 10U) + (unit - 0xDC00);
      high_surrogate_ = 0;
    } else if (high_surrogate_ != 0) {
      return fail(line_number_ + 1, "not valid UTF-16: a lone surrogate");
    }
    if (!put_code_point(cp))
      return false;
  }
  return true;
}

// Chooses the encoding from the first bytes (all of them where there are
// fewer than four) and reads them.
bool getprop_parser::start() {
  const std::string_view h = head_;
  size_t skip = 0;
  if (h.substr(0, 3) == "\xEF\xBB\xBF") {
    encoding_ = encoding::utf8, skip = 3;
  } else if (h.substr(0, 2) == "\xFF\xFE") {
    encoding_ = encoding::utf16le, skip = 2;
  } else if (h.substr(0, 2) == "\xFE\xFF") {
    encoding_ = encoding::utf16be, skip = 2;
  } else {
    encoding_ = encoding::utf8;
    // Text in UTF-16 has a NUL in every other byte: where such an input
    // fails, that is the likely reason (fail() says so).
    const auto nul = [&](size_t i) { return h[i] == '\0'; };
    // "[a" in UTF-16LE is 5B 00 61 00: bytes 1 and 3 are NUL, bytes 0 and 2 are not.
    if (h.size() >= 4 && nul(0) != nul(1) && nul(0) == nul(2) && nul(1) == nul(3))
      unmarked_utf16_ = nul(1) ? "UTF-16LE" : "UTF-16BE";
  }
  std::string bytes = std::move(head_);
  head_.clear();
  // The encoding is set by now, so this call decodes the bytes and does not come back here.
  return feed(bytes.data() + skip, bytes.size() - skip);
}

// Surrogates never get here, since feed() has joined or refused them. 0x20AC takes the three-byte
// form E2 82 AC.
bool getprop_parser::put_code_point(unsigned long cp) {
  char out[4];
  size_t n = 0;
  if (cp < 0x80) {
    out[n++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    out[n++] = static_cast<char>(0xC0 | cp >> 6U);
    out[n++] = static_cast<char>(0x80 | (cp & 0x3FU));
  } else if (cp < 0x10000) {
    out[n++] = static_cast<char>(0xE0 | cp >> 12U);
    out[n++] = static_cast<char>(0x80 | (cp >> 6U & 0x3FU));
    out[n++] = static_cast<char>(0x80 | (cp & 0x3FU));
  } else {
    out[n++] = static_cast<char>(0xF0 | cp >> 18U);
    out[n++] = static_cast<char>(0x80 | (cp >> 12U & 0x3FU));
    out[n++] = static_cast<char>(0x80 | (cp >> 6U & 0x3FU));
    out[n++] = static_cast<char>(0x80 | (cp & 0x3FU));
  }
  for (size_t i = 0; i < n; ++i)
    if (!put(out[i]))
      return false;
  return true;
}

bool getprop_parser::put(char c) {
  if (c == '\n')
    return end_line();
  // The limit leaves out the line end: a CR may follow the longest line.
  if (line_.size() >= max_line && (c != '\r' || line_.size() > max_line))
    return fail(line_number_ + 1,
                "line longer than " + std::to_string(max_line) + " bytes: not getprop output");
  line_ += c;
  return true;
}

bool getprop_parser::end_line() {
  ++line_number_;
  std::string_view line = line_;
  while (!line.empty() && line.back() == '\r')  // CRLF, or a CRLF file converted once more
    line.remove_suffix(1);
  std::string_view name, rest;
  // Blank between records (or inside a value), or of only white space before the first.
  if (open_ ? closable_ && line.empty() : white_space(line)) {
    // Only counted for now: a later line decides whether these blanks separate records or belong
    // to the value.
    blank_lines_ += open_ ? 1 : 0;
  } else if ((!open_ || closable_) && record_start(line, name, rest)) {
    // The previous record must be stored before current_ is overwritten below.
    if (open_ && !close_record())
      return false;
    open_ = true;
    ++record_count_;
    keeping_ = keep_(name);
    current_ = {std::string(name), keeping_ ? std::string(rest) : std::string(), line_number_};
    closable_ = ends_record(rest);
    blank_lines_ = 0;
  } else if (!open_) {
    return fail(line_number_, "expected \"[name]: [value]\"");
  } else {  // The value goes on, with the blank lines it held.
    // After "[a]: [x]", a blank line and "y]", the count is 1, so two newlines are added and the
    // value becomes "x]\n\ny]". A value already over the limit stops growing, and its size still
    // makes close_record() refuse it.
    if (keeping_ && current_.value.size() <= max_value_ + 1)
      current_.value.append(static_cast<size_t>(blank_lines_) + 1, '\n').append(line);
    closable_ = ends_record(line);
    blank_lines_ = 0;
  }
  line_.clear();
  return true;
}

bool getprop_parser::close_record() {
  open_ = false;
  if (!keeping_)
    return true;
  std::string &value = current_.value;
  if (value.size() > max_value_ + 1)  // the value and its closing ']'
    return fail(current_.line,
                "value of " + current_.name + " is longer than " + std::to_string(max_value_) + " bytes");
  // Both callers check closable_ first, so the last character is the closing bracket.
  value.pop_back();
  if (value.find('\0') != std::string::npos)
    return fail(current_.line, "value of " + current_.name + " holds a NUL byte");
  records_.push_back(std::move(current_));
  return true;
}

bool getprop_parser::finish() {
  if (encoding_ == encoding::unknown && !start())  // fewer than 4 bytes in all
    return false;
  if (!pending_bytes_.empty() || high_surrogate_ != 0)
    return fail(line_number_ + 1, "not valid UTF-16: the input ends inside a character");
  // A last line without a line end is handled here. It may itself open or close a record, so open_
  // and closable_ are tested only afterwards.
  if (!line_.empty() && !end_line())
    return false;
  if (open_ && !closable_)
    return fail(current_.line, "the record of " + current_.name + " never closes: no ']' ends its value");
  return !open_ || close_record();
}
