// Free-format read statement: values separated by blanks, tabs, commas or
// line ends, pulled item by item by kind. Lives for one statement on one unit.
#pragma once

#include <cstdint>
#include <string_view>

namespace textrec {

class Unit;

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
  // Implementation state (record view, position, pending repeat) is private
  // to free_read.cpp; add members here as needed.
  Unit& unit_;
  bool eof_branch_;
  bool at_eof_ = false;
  bool ended_by_slash_ = false;
  std::string_view record_;
  std::size_t pos_ = 0;
};

}  // namespace textrec
