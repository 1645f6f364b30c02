// Free-format output statement: numbers in fields of fixed width (integer 12,
// single 15, double 24), texts with their leading-blank rules, records wrapped
// at 80 columns and handed to the system as soon as each is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace textrec {

class Unit;

inline constexpr std::size_t kFreeRecordWidth = 80;

// The field of one number, exactly as a free-format output writes it.
std::string free_field(std::int32_t value);
std::string free_field(float value);
std::string free_field(double value);

// Lays out the items of one free-format output statement into records. Each
// record is handed to the sink as soon as it is complete; finish() hands over
// the record in progress, whatever it holds.
class FreeRecordBuilder {
 public:
  using Sink = std::function<void(std::string_view)>;

  explicit FreeRecordBuilder(Sink sink);
  // A text of any length, trailing blanks included.
  void place_text(std::string_view text);
  // A number's complete field (see free_field).
  void place_number(std::string_view field);
  void finish();

 private:
  std::size_t columns_left() const { return kFreeRecordWidth - record_.size(); }
  void end_record();

  Sink sink_;
  std::string record_;
  bool record_start_ = true;
  enum class Last { None, Number, Text } last_ = Last::None;
};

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
  FreeRecordBuilder records_;
};

}  // namespace textrec
