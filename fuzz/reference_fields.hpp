// An independent, deliberately plain formatter of the number fields, used as
// the oracle of the fuzz targets and of the exhaustive float check. It takes
// the exact decimal expansion of a binary value from the C library's printf
// (which prints binary values exactly at any precision), then rounds half to
// even by hand on the digit string and builds each field from the rules.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <xmmintrin.h>

namespace reference {

// Clears flush-to-zero and denormals-are-zero for its lifetime, so that the
// oracle sees subnormal values as themselves whatever mode the caller runs in.
class PlainFpMode {
 public:
  PlainFpMode() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ & ~((1u << 15) | (1u << 6))); }
  ~PlainFpMode() { _mm_setcsr(saved_); }
  PlainFpMode(const PlainFpMode&) = delete;
  PlainFpMode& operator=(const PlainFpMode&) = delete;

 private:
  unsigned saved_;
};

// The exact double of a single-precision bit pattern, built from the bits so
// that no floating-point mode can touch it.
inline double widen(std::uint32_t bits) {
  const std::uint64_t sign = static_cast<std::uint64_t>(bits >> 31) << 63;
  std::uint32_t exponent = (bits >> 23) & 0xffu;
  std::uint64_t mantissa = bits & 0x7fffffu;
  std::uint64_t out;
  if (exponent == 0xff) {
    out = sign | (std::uint64_t{0x7ff} << 52) | (mantissa << 29);
  } else if (exponent == 0 && mantissa == 0) {
    out = sign;
  } else {
    long e = exponent == 0 ? -126 : static_cast<long>(exponent) - 127;
    if (exponent == 0) {  // subnormal: normalise
      while ((mantissa & 0x800000u) == 0) {
        mantissa <<= 1;
        --e;
      }
      mantissa &= 0x7fffffu;
    }
    out = sign | (static_cast<std::uint64_t>(e + 1023) << 52) | (mantissa << 29);
  }
  double x;
  std::memcpy(&x, &out, sizeof x);
  return x;
}

inline double widen(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return widen(bits);
}

// Classification by the bits alone, the same in every floating-point mode.
struct Kind {
  bool nan, inf, zero, negative;
};
inline Kind kind_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  const std::uint64_t exponent = (b >> 52) & 0x7ff;
  const std::uint64_t mantissa = b & ((std::uint64_t{1} << 52) - 1);
  return {exponent == 0x7ff && mantissa != 0, exponent == 0x7ff && mantissa == 0,
          exponent == 0 && mantissa == 0, (b >> 63) != 0};
}

// |x| = d1.d2d3...dn x 10^exponent exactly, d1 not zero, dn not zero.
struct Expansion {
  std::string digits;
  int exponent = 0;
};

// Significant digits enough for the exact expansion of every value: at most
// 112 for a single-precision value, 767 for a double-precision one.
inline constexpr int kSingleDigits = 120;
inline constexpr int kDoubleDigits = 780;

// Exact expansion of a finite, nonzero x printed with `significant` digits.
inline Expansion expand(double x, int significant) {
  PlainFpMode plain;
  char buf[kDoubleDigits + 16];
  const int n = std::snprintf(buf, sizeof buf, "%.*e", significant - 1, std::fabs(x));
  Expansion e;
  e.digits.reserve(static_cast<std::size_t>(significant));
  const char* p = buf;
  for (; *p != 'e'; ++p) {
    if (*p != '.') e.digits.push_back(*p);
  }
  e.exponent = std::atoi(p + 1);
  // The expansion is exact only when printf had digits to spare: the last
  // printed digit must be a padding zero.
  if (n <= 0 || e.digits.back() != '0') {
    std::fprintf(stderr, "reference: expansion of %a not exact at %d digits\n", x, significant);
    std::abort();
  }
  while (e.digits.size() > 1 && e.digits.back() == '0') e.digits.pop_back();
  return e;
}

inline Expansion expand(double x) { return expand(x, kDoubleDigits); }

// Adds one to a decimal digit string.
inline void increment(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// The decimal digits (no leading zeros, "0" for zero) of |x| x 10^shift
// rounded to an integer, to nearest with ties to even.
inline std::string round_to_integer(const Expansion& x, int shift) {
  const long q = static_cast<long>(x.exponent) + 1 + shift;  // integer digits taken from x.digits
  const long n = static_cast<long>(x.digits.size());
  if (q >= n) return x.digits + std::string(static_cast<std::size_t>(q - n), '0');
  if (q < 0) return "0";
  std::string integer = q == 0 ? std::string("0") : x.digits.substr(0, static_cast<std::size_t>(q));
  const char first = x.digits[static_cast<std::size_t>(q)];
  const bool more = n - q > 1;  // digits are stripped of trailing zeros
  const bool odd = (integer.back() - '0') % 2 == 1;
  if (first > '5' || (first == '5' && (more || odd))) increment(integer);
  return integer;
}

// |x| rounded to `count` significant digits: the digits and the exponent of
// the first one (|x| ~ d1.d2... x 10^exponent).
inline Expansion round_significant(const Expansion& x, int count) {
  Expansion r;
  r.digits = round_to_integer(x, count - 1 - x.exponent);
  r.exponent = x.exponent;
  if (static_cast<int>(r.digits.size()) > count) {  // carried into 10^count
    r.digits.resize(static_cast<std::size_t>(count));
    ++r.exponent;
  }
  return r;
}

inline std::string right_justify(std::string_view body, std::size_t width) {
  std::string s;
  if (body.size() < width) s.assign(width - body.size(), ' ');
  s.append(body);
  return s;
}

inline std::string asterisks(int width) { return std::string(static_cast<std::size_t>(width), '*'); }

// A right-justified body with an optional minus, or asterisks when too long.
inline std::string fit(int width, bool minus, const std::string& body) {
  const std::string text = (minus ? "-" : "") + body;
  if (static_cast<int>(text.size()) > width) return asterisks(width);
  return right_justify(text, static_cast<std::size_t>(width));
}

// ---------------------------------------------------------------------------
// Free-format output fields

inline std::string free_int(std::int32_t v) {
  return right_justify(std::to_string(v), 12);
}

// The field of x (a single-precision value widened exactly, or a double) with
// width w, digits d, exponent digits e. X is the exact expansion of x, used
// only when x is finite and not zero.
inline std::string free_real(double x, const Expansion& X, int w, int d, int e) {
  const Kind k = kind_of(x);
  if (k.nan) return right_justify("NaN", static_cast<std::size_t>(w));
  if (k.inf) return right_justify(k.negative ? "-Infinity" : "Infinity", static_cast<std::size_t>(w));
  if (k.zero) return "  0." + std::string(static_cast<std::size_t>(d), '0') + "E+" +
                     std::string(static_cast<std::size_t>(e), '0');
  const bool minus = k.negative;
  // R = |x| rounded to d places, as the integer R x 10^d.
  const std::string r = round_to_integer(X, d);
  const int r_len = static_cast<int>(r.size());
  const bool at_least_tenth = r != "0" && r_len >= d;  // R >= 10^-1
  const bool below_limit = r_len <= 2 * d;             // R < 10^d
  if (at_least_tenth && below_limit) {
    const int integer_digits = r_len > d ? r_len - d : 0;  // of R
    const int places = d - integer_digits;
    std::string n = round_to_integer(X, places);
    if (static_cast<int>(n.size()) < places + 1) {
      n.insert(0, static_cast<std::size_t>(places + 1 - static_cast<int>(n.size())), '0');
    }
    const std::size_t split = n.size() - static_cast<std::size_t>(places);
    const std::string body = (minus ? "-" : "") + n.substr(0, split) + "." + n.substr(split);
    return right_justify(body, static_cast<std::size_t>(w - e - 2)) +
           std::string(static_cast<std::size_t>(e + 2), ' ');
  }
  const Expansion m = round_significant(X, d + 1);
  std::string exponent = std::to_string(std::abs(m.exponent));
  if (static_cast<int>(exponent.size()) < e) {
    exponent.insert(0, static_cast<std::size_t>(e - static_cast<int>(exponent.size())), '0');
  }
  const std::string body = (minus ? "-" : "") + m.digits.substr(0, 1) + "." + m.digits.substr(1) +
                           "E" + (m.exponent < 0 ? "-" : "+") + exponent;
  return right_justify(body, static_cast<std::size_t>(w));
}

// Exact expansion of x when it is finite and not zero, else an empty one.
inline Expansion expand_if_needed(double x, int significant) {
  const Kind k = kind_of(x);
  return k.nan || k.inf || k.zero ? Expansion{} : expand(x, significant);
}

inline std::string free_single(float v) {
  const double x = widen(v);
  return free_real(x, expand_if_needed(x, kSingleDigits), 15, 7, 2);
}
inline std::string free_double(double v) {
  return free_real(v, expand_if_needed(v, kDoubleDigits), 24, 15, 3);
}

// ---------------------------------------------------------------------------
// Column-format output fields

inline std::string int_field(int width, std::int32_t v) {
  const std::int64_t wide = v;
  return fit(width, v < 0, std::to_string(wide < 0 ? -wide : wide));
}

// NaN and infinity in F and E fields; empty for a finite value.
inline std::string special_field(int width, double x) {
  const Kind k = kind_of(x);
  if (k.nan) return fit(width, false, "NaN");
  if (k.inf) {
    const bool minus = k.negative;
    if (width >= 8 + (minus ? 1 : 0)) return fit(width, minus, "Infinity");
    return fit(width, minus, "Inf");
  }
  return {};
}

inline std::string fixed_field(int width, int d, double x, const Expansion& X) {
  const Kind k = kind_of(x);
  if (k.nan || k.inf) return special_field(width, x);
  const bool minus = k.negative && !k.zero;
  std::string n = k.zero ? std::string("0") : round_to_integer(X, d);
  if (static_cast<int>(n.size()) < d + 1) {
    n.insert(0, static_cast<std::size_t>(d + 1 - static_cast<int>(n.size())), '0');
  }
  const std::size_t split = n.size() - static_cast<std::size_t>(d);
  const std::string integer = n.substr(0, split);
  const std::string tail = "." + n.substr(split);
  std::string body = integer + tail;
  // A zero integer part is written only when the field has a column for it.
  if (integer == "0" && static_cast<int>(body.size()) + (minus ? 1 : 0) > width) body = tail;
  return fit(width, minus, body);
}

inline std::string fixed_field(int width, int d, double x) {
  return fixed_field(width, d, x, expand_if_needed(x, kDoubleDigits));
}

inline std::string exponent_field(int width, int d, double x) {
  const Kind k = kind_of(x);
  if (k.nan || k.inf) return special_field(width, x);
  const bool minus = k.negative && !k.zero;
  std::string digits(static_cast<std::size_t>(d), '0');
  long power = 0;  // value = 0.digits x 10^power
  if (!k.zero) {
    const Expansion m = round_significant(expand(x), d);
    digits = m.digits;
    power = m.exponent + 1;
  }
  const long magnitude = power < 0 ? -power : power;
  if (magnitude > 999) return asterisks(width);
  std::string exponent = std::to_string(magnitude);
  if (exponent.size() < 2) exponent.insert(0, "0");
  const std::string tail = "." + digits + (magnitude <= 99 ? "E" : "") + (power < 0 ? "-" : "+") + exponent;
  std::string body = "0" + tail;
  if (static_cast<int>(body.size()) + (minus ? 1 : 0) > width) body = tail;
  return fit(width, minus, body);
}

}  // namespace reference
