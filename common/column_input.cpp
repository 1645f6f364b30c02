#include "column_input.hpp"

#include <charconv>
#include <limits>
#include <system_error>

#include "exact_scan.hpp"
#include "run_frame.hpp"

namespace textrec {

namespace {

// A field is taken whole, or not at all.
ReadResult taken(std::string_view field) { return read_ok(field.data() + field.size()); }
ReadResult invalid(std::string_view field) {
  return read_failed(field.data(), ReadError::Conversion);
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The rest of a real field read as a word (blanks dropped): INF, INFINITY or
// NAN in any case.
bool read_real_word(std::string_view rest, bool minus, float& value) {
  char word[9];
  std::size_t n = 0;
  for (char c : rest) {
    if (c == ' ') continue;
    if (n == sizeof word - 1) return false;
    word[n++] = upper(c);
  }
  const std::string_view w(word, n);
  if (w == "INF" || w == "INFINITY") {
    value = minus ? -std::numeric_limits<float>::infinity()
                  : std::numeric_limits<float>::infinity();
    return true;
  }
  if (w == "NAN") {
    value = std::numeric_limits<float>::quiet_NaN();
    return true;
  }
  return false;
}

}  // namespace

ReadResult read_int_field_general(std::string_view field, std::int32_t& value) {
  // Blanks are ignored wherever they stand; nothing else is.
  std::size_t i = 0;
  auto next = [&]() -> int {
    while (i < field.size() && field[i] == ' ') ++i;
    return i < field.size() ? static_cast<unsigned char>(field[i++]) : -1;
  };
  int c = next();
  bool minus = false;
  if (c == '+' || c == '-') {
    minus = c == '-';
    c = next();
  }
  // Accumulate up to just past the 32-bit range; beyond it only validate.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; c != -1; c = next()) {
    if (c < '0' || c > '9') return invalid(field);
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (c - '0');
  }
  const std::int64_t signed_value = minus ? -magnitude : magnitude;
  if (signed_value < std::numeric_limits<std::int32_t>::min() ||
      signed_value > std::numeric_limits<std::int32_t>::max()) {
    return invalid(field);
  }
  value = static_cast<std::int32_t>(signed_value);
  return taken(field);
}

ReadResult read_real_field_general(std::string_view field, int decimals, float& value) {
  // Layout characters (tab to carriage return) and blanks before the number
  // are skipped; after that only blanks are, and a layout character is invalid.
  std::size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || (field[i] >= 9 && field[i] <= 13))) ++i;
  bool bad = false;
  auto next = [&]() -> int {
    while (i < field.size() && field[i] == ' ') ++i;
    if (i >= field.size()) return -1;
    const char c = field[i++];
    if (c >= 9 && c <= 13) bad = true;
    return static_cast<unsigned char>(c);
  };

  int c = next();
  bool minus = false;
  if (c == '+' || c == '-') {
    minus = c == '-';
    c = next();
  }
  if (c == 'I' || c == 'i' || c == 'N' || c == 'n') {
    return read_real_word(field.substr(i - 1), minus, value) ? taken(field) : invalid(field);
  }

  // Mantissa: significant digits (leading zeros dropped) into a small buffer;
  // the value is digits x 10^scale. Digits beyond the buffer cannot change the
  // rounding except through being non-zero, kept as one sticky digit.
  constexpr int kMaxDigits = 120;
  char text[kMaxDigits + 16];
  int length = 0;
  if (minus) text[length++] = '-';
  int digit_count = 0;  // significant digits stored
  long long scale = 0;
  bool any_digit = false;
  bool point = false;
  bool sticky = false;
  for (; c != -1; c = next()) {
    if (c == '.') {
      if (point) return invalid(field);
      point = true;
      continue;
    }
    if (!scan::is_digit(static_cast<char>(c))) break;
    any_digit = true;
    if (digit_count == 0 && c == '0') {
      if (point) --scale;
    } else if (digit_count < kMaxDigits - 1) {
      text[length++] = static_cast<char>(c);
      ++digit_count;
      if (point) --scale;
    } else {
      if (!point) ++scale;
      if (c != '0') sticky = true;
    }
  }
  if (bad) return invalid(field);
  if (sticky) {
    text[length++] = '1';
    ++digit_count;
    --scale;
  }

  // Exponent: a letter with an optional sign, or a sign alone, then digits
  // (none means 0). Kept saturated far beyond any finite float.
  if (c != -1) {
    if (!any_digit) return invalid(field);
    bool exponent_minus = false;
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q') {
      c = next();
      if (c == '+' || c == '-') {
        exponent_minus = c == '-';
        c = next();
      }
    } else if (c == '+' || c == '-') {
      exponent_minus = c == '-';
      c = next();
    } else {
      return invalid(field);
    }
    long long exponent = 0;
    for (; c != -1; c = next()) {
      if (!scan::is_digit(static_cast<char>(c))) return invalid(field);
      if (exponent < 1000000) exponent = exponent * 10 + (c - '0');
    }
    if (bad) return invalid(field);
    scale += exponent_minus ? -exponent : exponent;
  }
  if (!point) scale -= decimals;

  if (digit_count == 0) {
    // All digits zero gives a zero of the sign; no digits at all gives 0.0.
    value = (minus && any_digit) ? -0.0f : 0.0f;
    return taken(field);
  }
  // Decimal exponent of the leading digit: the value lies in [10^e, 10^(e+1)).
  const long long leading_exponent = scale + digit_count - 1;
  if (leading_exponent > 38) return invalid(field);
  if (leading_exponent < -46) {
    value = minus ? -0.0f : 0.0f;  // below half the smallest subnormal
    return taken(field);
  }
  text[length++] = 'e';
  const auto exp_end = std::to_chars(text + length, text + sizeof text, scale);
  const char* const end = exp_end.ptr;

  float result = 0.0f;
  std::from_chars_result r;
  if (leading_exponent < -36) {
    // Near or below the normal range: convert with subnormals kept, so the
    // field gives the nearest subnormal and not a flushed zero.
    ExactFpScope exact;
    r = std::from_chars(text, end, result);
  } else {
    r = std::from_chars(text, end, result);
  }
  if (r.ec == std::errc::result_out_of_range) {
    if (leading_exponent >= 0) return invalid(field);  // too large for a finite float
    result = minus ? -0.0f : 0.0f;            // rounds to zero
  } else if (r.ec != std::errc{} || r.ptr != end) {
    return invalid(field);
  }
  value = result;
  return taken(field);
}

}  // namespace textrec
