// Column-format output fields (Iw, Fw.d, Ew.d): one value to exactly
// `width` characters appended to `out` (width at most kMaxFieldWidth),
// right-justified, or asterisks when the value does not fit.
#pragma once

#include <cstdint>
#include <string>

namespace textrec {

// Widest field a format may hold; keeps every conversion within fixed buffers.
inline constexpr int kMaxFieldWidth = 255;

void append_int_field(std::string& out, int width, std::int32_t value);
void append_fixed_field(std::string& out, int width, int decimals, double value);
void append_exponent_field(std::string& out, int width, int decimals, double value);

}  // namespace textrec
