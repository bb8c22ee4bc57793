// Reading the text that Android's `getprop` prints: one record per property,
// "[name]: [value]", where the value is verbatim and may span lines.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct getprop_record {
  std::string name, value;
  long line;  // where the record starts
};

// Takes a dump in pieces, as it is read, in bounded memory: UTF-8 (a BOM is
// skipped) or UTF-16LE/BE with a BOM (where it fails and starts like UTF-16
// without one, the error says so); LF or CRLF line ends (CRs before a line
// end are part of it). A record starts
// at a line "[name]: [" (a non-empty name free of ']') that follows a line
// ending in ']' (or the start); its value runs to the ']' that ends its last
// line. Blank lines between records and at the end are skipped, and so are
// lines of only white space before the first record. keep() is asked about
// every record's name, in order; only the records it accepts are kept, and
// every other one need only be well formed.
class getprop_parser {
 public:
  static constexpr size_t max_line = 65536;  // bytes in a line, without its LF or CRLF

  // Kept values longer than max_value bytes, or holding a NUL, are errors.
  getprop_parser(std::function<bool(std::string_view name)> keep, size_t max_value)
      : keep_(std::move(keep)), max_value_(max_value) {}

  // Each returns false once the input is found bad; error() then says why,
  // and error_line() where (0 where no line applies). The parser is then
  // done: call neither again.
  bool feed(const char *data, size_t size);
  bool finish();

  const std::vector<getprop_record> &records() const { return records_; }
  long record_count() const { return record_count_; }  // records read, kept or not
  const std::string &error() const { return error_; }
  long error_line() const { return error_line_; }

 private:
  bool start();
  bool put(char c);
  bool put_code_point(unsigned long cp);
  bool end_line();
  bool fail(long line, std::string why);
  bool close_record();

  std::function<bool(std::string_view)> keep_;
  size_t max_value_;
  enum class encoding { unknown, utf8, utf16le, utf16be } encoding_ = encoding::unknown;
  std::string head_;                      // the first bytes, until the encoding is known
  const char *unmarked_utf16_ = nullptr;  // the input starts like UTF-16 without a BOM
  std::string pending_bytes_;             // an incomplete UTF-16 code unit
  unsigned long high_surrogate_ = 0;
  std::string line_;  // the current line, without its end
  long line_number_ = 0;
  bool open_ = false;       // a record has started
  bool closable_ = false;   // and its last non-blank line ended in ']'
  long blank_lines_ = 0;    // blank lines since then
  getprop_record current_;  // the open record (value kept only where wanted)
  bool keeping_ = false;
  long record_count_ = 0;
  std::vector<getprop_record> records_;
  std::string error_;
  long error_line_ = 0;
};
