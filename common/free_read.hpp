// Free-format read statement: values separated by blanks, tabs, commas or
// line ends, pulled item by item by kind. Lives for one statement on one unit.
#pragma once

#include <cstdint>
#include <string_view>

namespace textrec {

class Unit;

// Outcome of converting one value for an item: a syntax error (not a number
// nor an accepted word) or a conversion error (a number the item cannot hold,
// or a value named as such: quoted text, a logical value, ...).
enum class ValueError { None, Syntax, Conversion };

// Convert one value (the characters between two separators) for an item of
// the given kind. On an error `out` is left unchanged.
ValueError convert_int(std::string_view token, std::int32_t& out);
ValueError convert_real(std::string_view token, float& out);
ValueError convert_real(std::string_view token, double& out);

class FreeRead {
 public:
  // Reads the first record of the statement. Without an end-of-file branch an
  // end of file anywhere in the statement is fatal (24).
  FreeRead(Unit& unit, bool eof_branch);

  // Each stores the next value into `item` (a null value or an item after a
  // slash leaves it unchanged). Returns false once the end of file has been
  // met (only with an end-of-file branch); every later call returns false too.
  // Malformed values are fatal (59 or 64).
  bool get(std::int32_t& item);
  bool get(float& item);
  bool get(double& item);

  // True after a value was converted or a null/slash was applied: false only
  // when the end of file was met.
  bool ok() const { return !at_eof_; }

 private:
  enum class Scan { Value, Null, Slash, Eof };

  template <class T>
  bool get_item(T& item);
  Scan next_value(std::string_view& token);
  bool next_record();
  [[noreturn]] void fail(ValueError error) const;

  Unit& unit_;
  bool eof_branch_;
  bool at_eof_ = false;
  bool ended_by_slash_ = false;
  std::string_view record_;
  std::size_t pos_ = 0;
  // A comma met now is a null value: at the start of the statement and right
  // after a comma (only blanks, tabs and line ends between).
  bool comma_seen_ = true;
  // Pending repeat r*c: items still to take it, and c (empty for r*, nulls).
  // The view stays valid: no record is read while a repeat is pending.
  std::uint64_t repeat_left_ = 0;
  std::string_view repeat_value_;
};

}  // namespace textrec
