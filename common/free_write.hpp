// Free-format output statement: numbers in fields of fixed width (integer 12,
// single 15, double 24), texts with their leading-blank rules, records wrapped
// at 80 columns and handed to the system as soon as each is complete.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace textrec {

class Unit;

// The field of one number, exactly as a free-format output writes it.
std::string free_field(std::int32_t value);
std::string free_field(float value);
std::string free_field(double value);

class FreeWrite {
 public:
  explicit FreeWrite(Unit& unit);
  FreeWrite& text(std::string_view text);
  FreeWrite& put(std::int32_t value);
  FreeWrite& put(float value);
  FreeWrite& put(double value);
  // Writes the current record, whatever it holds (an empty statement writes
  // an empty line).
  void finish();

 private:
  void place_number(std::string_view field);
  void end_record();
  Unit& unit_;
  std::string record_;
  bool record_start_ = true;
  enum class Last { None, Number, Text } last_ = Last::None;
};

}  // namespace textrec
