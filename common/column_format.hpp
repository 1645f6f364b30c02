// Column formats: the format text, fixed-width field descriptors (A1, Iw,
// Fw.d, Ew.d) with repeat counts, and the read and write statements, one
// statement at a time with record wrap. The conversions of single fields
// are in column_input.hpp and column_output.hpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "column_input.hpp"
#include "column_output.hpp"

namespace textrec {

class Unit;

struct FieldDescriptor {
  char code;      // 'A', 'I', 'F' or 'E'
  int repeat;     // how many fields this descriptor stands for
  int width;      // w
  int decimals;   // d (F and E); 0 otherwise
};

// A parsed format such as "100I7", "9F8.5" or "I2,3F9.6". Malformed text is
// a programming error and throws std::invalid_argument.
class ColumnFormat {
 public:
  explicit ColumnFormat(std::string_view text);
  const std::vector<FieldDescriptor>& descriptors() const { return descriptors_; }
  int field_count() const;  // fields in one pass of the format

 private:
  std::vector<FieldDescriptor> descriptors_;
};

// One column-format read statement. The first record is read by begin()
// before any item is stored; items are then pulled one by one, wrapping to a
// new record when the format is used up.
class ColumnRead {
 public:
  // Without an end-of-file branch an end of file is fatal (24).
  ColumnRead(Unit& unit, const ColumnFormat& format, bool eof_branch);
  // Reads the first record; false when the end of file takes the branch.
  bool begin();
  // Each returns false when an end of file at a wrap record takes the branch.
  // An invalid field is fatal (64).
  bool get(std::int32_t& item);
  bool get(float& item);
  bool get(char& item);
  // The items in order, exactly as one get(float&) per item would store them.
  bool get(std::span<float> items);

 private:
  bool read_next_record();
  // The descriptor of the next field and its columns; null when an end of
  // file at a wrap record takes the branch.
  const FieldDescriptor* next_field(std::string_view& field, char code_wanted);
  [[noreturn]] void conversion_error();
  Unit& unit_;
  const ColumnFormat& format_;
  bool eof_branch_;
  bool fast_;  // the fast conversions in front of the general ones
  bool at_eof_ = false;
  std::string_view record_;
  std::size_t descriptor_ = 0;
  int repeat_done_ = 0;
  std::size_t column_ = 0;
};

// One column-format write statement: put the items, then finish() writes
// the record (and any wrap records before it).
class ColumnWrite {
 public:
  ColumnWrite(Unit& unit, const ColumnFormat& format);
  void put(std::int32_t item);
  void put(float item);   // single precision value, formatted from its exact value
  void put(double item);
  void finish();

 private:
  const FieldDescriptor& next_descriptor(char code_wanted, char other_code);
  Unit& unit_;
  const ColumnFormat& format_;
  std::string record_;
  std::size_t descriptor_ = 0;
  int repeat_done_ = 0;
};

}  // namespace textrec
