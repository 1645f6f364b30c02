// Column-format input fields (Iw, Fw.d): the characters of one field to a
// value. `field` holds the field's w columns (the caller pads with blanks
// where the record ended; since trailing blanks never change a value, a
// field cut at the record end reads the same). An invalid field is a
// ReadError::Conversion, the value left alone.
#pragma once

#include <cstdint>
#include <string_view>

#include "exact_scan.hpp"
#include "read_result.hpp"

namespace textrec {

// The general conversions alone: every valid field, by the rules of the
// field, and the reference the fast scanners are held against.
ReadResult read_int_field_general(std::string_view field, std::int32_t& value);
ReadResult read_real_field_general(std::string_view field, int decimals, float& value);

// The fast scanners for the common shapes first, then the general
// conversion.
inline ReadResult read_int_field(std::string_view field, std::int32_t& value) {
  const ReadResult fast = scan::int_field(field, value);
  if (fast.ok()) return fast;
  return read_int_field_general(field, value);
}

inline ReadResult read_real_field(std::string_view field, int decimals, float& value) {
  if (field.size() == 8) {
    const ReadResult fast = scan::real_field8(field.data(), decimals, value);
    if (fast.ok()) return fast;
  }
  return read_real_field_general(field, decimals, value);
}

}  // namespace textrec
