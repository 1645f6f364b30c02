// The exact fast scanners: the common shapes of numbers converted in one
// pass, for the free and the column formats alike. Each takes the
// characters it is given, storing the value exactly as the general
// conversion would, or declines them (ReadError::Declined, the value left
// alone), and the general conversion decides; a scanner never reports an
// error of its own.
//
// The free-format scans need no end position: they read within a record
// handed out by a unit, and the byte past its end (a line feed or carriage
// return) is no blank, digit, sign, point or exponent letter, so every scan
// stops there at the latest. Words of four bytes may be read up to three
// bytes past that byte, within the unit's padding.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

#include "read_result.hpp"

namespace textrec::scan {

static_assert(std::endian::native == std::endian::little);

inline bool is_digit(char c) { return static_cast<unsigned>(c - '0') < 10u; }
inline unsigned digit_value(char c) { return static_cast<unsigned>(c - '0'); }
inline bool is_sign(char c) { return c == '+' || c == '-'; }

// The text between the first and the last character that is not a blank
// (only ' ' counts); empty when there is none.
inline std::string_view trim_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

inline ReadResult declined(const char* at) { return read_failed(at, ReadError::Declined); }

// ---------------------------------------------------------------------------
// Free-format values: each reads a number that begins at `p`; the caller
// checks that a separator follows.

// An optional sign and decimal digits, within -2147483648..2147483647.
inline ReadResult read_int(const char* const start, std::int32_t& out) {
  const char* p = start;
  bool negative = false;
  if (is_sign(*p)) {
    negative = *p == '-';
    ++p;
  }
  const char* const first = p;
  std::uint64_t v = 0;
  for (; is_digit(*p); ++p) {
    v = v * 10 + digit_value(*p);
    if (v > 2147483648u) return declined(start);
  }
  if (p == first || v > (negative ? 2147483648u : 2147483647u)) return declined(start);
  const std::int64_t value = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  out = static_cast<std::int32_t>(value);
  return read_ok(p);
}

// The powers of ten that are exact in each precision, and the largest
// mantissa that is: m and 10^k both exact, one multiplication or division
// rounds once, to the nearest, as a correctly rounded conversion does.
template <class T>
struct ExactDecimal;

template <>
struct ExactDecimal<double> {
  static constexpr std::uint64_t kMaxMantissa = std::uint64_t{1} << 53;
  static constexpr int kMaxPower = 22;
  static constexpr double kPower[kMaxPower + 1] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
};

template <>
struct ExactDecimal<float> {
  static constexpr std::uint64_t kMaxMantissa = std::uint64_t{1} << 24;
  static constexpr int kMaxPower = 10;
  static constexpr float kPower[kMaxPower + 1] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                                  1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
};

// True when the four bytes of w are decimal digits: each high nibble is 3,
// and adding 6 leaves it 3 (the low nibble is at most 9). A carry out of a
// byte comes only from a byte that fails itself.
inline bool four_digits(std::uint32_t w) {
  return ((w & 0xF0F0F0F0u) | (((w + 0x06060606u) & 0xF0F0F0F0u) >> 4)) == 0x33333333u;
}

// The number four digit bytes make, the first in the lowest byte (as read
// from memory): pairs first, then the pair of pairs.
inline std::uint32_t four_digit_value(std::uint32_t w) {
  std::uint32_t v = w - 0x30303030u;
  v = ((v * 10) + (v >> 8)) & 0x00FF00FFu;
  return ((v * 100) + (v >> 16)) & 0xFFFFu;
}

// Accumulates the digits from p into m, four at a time while four are
// there; returns the end of the digits, or nullptr at a 20th significant
// digit.
inline const char* digit_run(const char* p, std::uint64_t& m) {
  constexpr std::uint64_t kFifteenDigits = 1000000000000000u;   // 10^15
  constexpr std::uint64_t kNineteenDigits = 1000000000000000000u;  // 10^18
  for (;;) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    if (!four_digits(w)) break;
    if (m >= kFifteenDigits) return nullptr;
    m = m * 10000 + four_digit_value(w);
    p += 4;
  }
  for (; is_digit(*p); ++p) {
    if (m >= kNineteenDigits) return nullptr;
    m = m * 10 + digit_value(*p);
  }
  return p;
}

// The number [start, end) in the form read_real scans, converted with
// std::from_chars; not `ok` when the result is out of range. Kept out of
// line, as the rare case, and returning the value rather than storing it,
// so that the caller's value can stay in a register.
template <class T>
struct BeyondExact {
  T value;
  bool ok;
};

template <class T>
[[gnu::noinline]] BeyondExact<T> beyond_exact(const char* const start, const char* const end) {
  const char* const text = *start == '+' ? start + 1 : start;
  T value{};
  const std::from_chars_result r = std::from_chars(text, end, value);
  return {value, r.ec == std::errc() && r.ptr == end};
}

// [sign] digits [. digits] [E|e [sign] digits], digits on at least one side
// of the point, at most 19 significant digits. The digits make an exact
// integer m and the point and exponent a power p of ten; the value is m
// scaled by 10^|p| when both are exact in T. Such a quotient or product is
// never subnormal (m >= 1, |p| <= 22), so the flush-to-zero mode does not
// touch it; a zero mantissa gives a zero of the number's sign. Other
// mantissas and powers are converted by std::from_chars on the characters
// scanned (a plus dropped, as the general conversion does), which is where
// the general conversion ends for this form too: the same text, the same
// call, the same value. A result out of range is declined, for the general
// conversion's own rules.
template <class T>
inline ReadResult read_real(const char* const start, T& out) {
  const char* p = start;
  using Exact = ExactDecimal<T>;
  bool negative = false;
  if (is_sign(*p)) {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t m = 0;
  const char* const int_begin = p;
  if (is_digit(p[0]) && !is_digit(p[1])) {
    // One digit before the point, the common case: no run to scan.
    m = digit_value(p[0]);
    ++p;
  } else {
    p = digit_run(p, m);
    if (p == nullptr) return declined(start);
  }
  std::ptrdiff_t digits = p - int_begin;
  std::ptrdiff_t fraction = 0;
  if (*p == '.') {
    ++p;
    const char* const frac_begin = p;
    p = digit_run(p, m);
    if (p == nullptr) return declined(start);
    fraction = p - frac_begin;
    digits += fraction;
  }
  if (digits == 0) return declined(start);
  std::ptrdiff_t exponent = 0;
  if (*p == 'e' || *p == 'E') {
    ++p;
    bool exp_negative = false;
    if (is_sign(*p)) {
      exp_negative = *p == '-';
      ++p;
    }
    const char* const exp_begin = p;
    for (; is_digit(*p); ++p) {
      if (exponent >= 10000) return declined(start);
      exponent = exponent * 10 + digit_value(*p);
    }
    if (p == exp_begin) return declined(start);
    if (exp_negative) exponent = -exponent;
  }
  T value = T(0);
  if (m != 0) {
    const std::ptrdiff_t power = exponent - fraction;
    if (m > Exact::kMaxMantissa || power < -Exact::kMaxPower || power > Exact::kMaxPower) {
      const BeyondExact<T> converted = beyond_exact<T>(start, p);
      if (!converted.ok) return declined(start);
      out = converted.value;
      return read_ok(p);
    }
    value = static_cast<T>(static_cast<std::int64_t>(m));
    if (power < 0) {
      value = value / Exact::kPower[-power];
    } else if (power > 0) {
      value = value * Exact::kPower[power];
    }
  }
  out = negative ? -value : value;
  return read_ok(p);
}

// An optional sign and one to nine digits: an integer that fits, checked
// but not converted.
inline ReadResult skip_int(const char* const start) {
  const char* p = start;
  if (is_sign(*p)) ++p;
  const char* const first = p;
  while (is_digit(*p)) ++p;
  if (p == first || p - first > 9) return declined(start);
  return read_ok(p);
}

// Blanks and tabs from p on; runs of four blanks are passed at once.
inline const char* skip_blanks(const char* p) {
  for (;;) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    if (w != 0x20202020u) break;
    p += 4;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// ---------------------------------------------------------------------------
// Column fields

// Iw: blanks, an optional sign, then 1 to 9 digits reaching the field's end.
inline ReadResult int_field(std::string_view field, std::int32_t& value) {
  std::size_t i = 0;
  const std::size_t n = field.size();
  while (i < n && field[i] == ' ') ++i;
  bool minus = false;
  if (i < n && is_sign(field[i])) minus = field[i++] == '-';
  const std::size_t digits = n - i;
  if (digits == 0 || digits > 9) return declined(field.data());  // nine digits never leave the range
  std::int32_t magnitude = 0;
  for (; i < n; ++i) {
    const unsigned d = static_cast<unsigned char>(field[i]) - unsigned{'0'};
    if (d > 9) return declined(field.data());
    magnitude = magnitude * 10 + static_cast<std::int32_t>(d);
  }
  value = minus ? -magnitude : magnitude;
  return read_ok(field.data() + n);
}

// Byte-parallel tests on the 8 bytes of a field held in one 64-bit word,
// column 1 in the lowest byte. Each gives 0x80 in the bytes that pass.
constexpr std::uint64_t kBytes01 = 0x0101010101010101u;
constexpr std::uint64_t kBytes7F = 0x7F7F7F7F7F7F7F7Fu;
constexpr std::uint64_t kBytes80 = 0x8080808080808080u;

// Bytes equal to zero (exact: no carry crosses a byte).
constexpr std::uint64_t zero_bytes(std::uint64_t v) {
  return ~(((v & kBytes7F) + kBytes7F) | v) & kBytes80;
}
constexpr std::uint64_t bytes_equal(std::uint64_t v, unsigned char c) {
  return zero_bytes(v ^ (kBytes01 * c));
}
// Bytes holding '0' to '9'.
constexpr std::uint64_t digit_bytes(std::uint64_t v) {
  const std::uint64_t t = v ^ (kBytes01 * '0');  // a digit becomes 0..9
  return ~(((t & kBytes7F) + kBytes01 * (0x80 - 10)) | t) & kBytes80;
}

// F8.d on the 8 bytes at `field`: leading blanks, an optional minus, then
// digits with at most one point up to the last column.
inline ReadResult real_field8(const char* field, int decimals, float& value) {
  std::uint64_t x;
  std::memcpy(&x, field, sizeof x);
  const std::uint64_t digits = digit_bytes(x);
  const std::uint64_t blanks = bytes_equal(x, ' ');
  const std::uint64_t points = bytes_equal(x, '.');
  const std::uint64_t minus = bytes_equal(x, '-');
  if ((digits | blanks | points | minus) != kBytes80 || digits == 0) return declined(field);
  // Blanks only before the first other byte, a minus only as that byte, at
  // most one point.
  const int lead = std::countr_zero(~blanks & kBytes80);  // bit 7 of the first other byte
  if ((blanks >> lead) != 0) return declined(field);
  if (minus != 0 && minus != (std::uint64_t{1} << lead)) return declined(field);
  if ((points & (points - 1)) != 0) return declined(field);

  // The digit values, with every other byte 0 (leading zeros change nothing).
  std::uint64_t v = x & (kBytes01 * 0x0F) & ((digits >> 7) * 0xFF);
  int fraction_digits = decimals;
  if (points != 0) {
    // Close the gap of the point: the bytes before it move up by one.
    const int at = std::countr_zero(points) - 7;  // bit 0 of the point's byte
    const std::uint64_t before = (std::uint64_t{1} << at) - 1;
    v = ((v & before) << 8) | (v & ~before);
    fraction_digits = 7 - at / 8;
  }
  // Eight digits, most significant first, into one integer.
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
  v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
  const auto m = static_cast<std::uint32_t>(v);
  if (m > ExactDecimal<float>::kMaxMantissa || fraction_digits > ExactDecimal<float>::kMaxPower) {
    return declined(field);
  }
  // Both operands are exact, so the one division rounds the decimal value
  // correctly; a nonzero result is at least 1e-10, far from the subnormals.
  const float magnitude = static_cast<float>(static_cast<std::int32_t>(m)) /
                          ExactDecimal<float>::kPower[fraction_digits];
  // The sign goes on without a branch (signs of data are unpredictable);
  // "-0.00000" keeps its negative zero.
  const std::uint32_t sign = static_cast<std::uint32_t>(minus >> lead) << 31;
  value = std::bit_cast<float>(std::bit_cast<std::uint32_t>(magnitude) | sign);
  return read_ok(field + 8);
}

// The shape written for values below ten in magnitude, "sD.DDDDD" with s a
// blank or a minus, in each of 1, 2 or 4 consecutive F8.d fields at `fields`
// (8 bytes each): checked and converted together. Declined (nothing stored)
// when any of them has another shape.
template <int kCount>
inline ReadResult point5_fields(const char* fields, float* out) {
  static_assert(kCount == 1 || kCount == 2 || kCount == 4);
  // A 16-byte half holds two fields. XOR with the template turns a digit into
  // its value (0..9), the point into 0, a blank sign into 0 and a minus into
  // 13; the minus of a sign column is then cleared as well. A field is of
  // the shape when no byte exceeds the limit of its column. A single field
  // is loaded into the low 8 bytes; the high ones stay 0 and pass.
  const __m128i pattern =
      kCount == 1 ? _mm_setr_epi8(' ', '0', '.', '0', '0', '0', '0', '0', 0, 0, 0, 0, 0, 0, 0, 0)
                  : _mm_setr_epi8(' ', '0', '.', '0', '0', '0', '0', '0',
                                  ' ', '0', '.', '0', '0', '0', '0', '0');
  const __m128i limits = _mm_setr_epi8(0, 9, 0, 9, 9, 9, 9, 9, 0, 9, 0, 9, 9, 9, 9, 9);
  const __m128i sign_cols = _mm_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0);
  const __m128i minus_char = _mm_set1_epi8('-');
  auto load = [&](int half) {
    const char* p = fields + 16 * half;
    return kCount == 1 ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))
                       : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  auto minus_of = [&](__m128i v) {
    return _mm_and_si128(_mm_cmpeq_epi8(v, minus_char), sign_cols);
  };
  auto digits_of = [&](__m128i v, __m128i minus) {
    return _mm_andnot_si128(minus, _mm_xor_si128(v, pattern));
  };
  auto fits = [&](__m128i d) { return _mm_cmpeq_epi8(_mm_min_epu8(d, limits), d); };

  const __m128i a = load(0);
  const __m128i minus_a = minus_of(a);
  const __m128i da = digits_of(a, minus_a);
  __m128i minus_b = _mm_setzero_si128();
  __m128i db = _mm_setzero_si128();
  __m128i ok = fits(da);
  if constexpr (kCount == 4) {
    const __m128i b = load(1);
    minus_b = minus_of(b);
    db = digits_of(b, minus_b);
    ok = _mm_and_si128(ok, fits(db));
  }
  if (_mm_movemask_epi8(ok) != 0xFFFF) return declined(fields);

  // Digits D0 . D1 D2 D3 D4 D5 to the integer D0D1D2D3D4D5 in three steps of
  // multiply-add on 16-bit lanes; the sign and point columns weigh nothing.
  const __m128i zero = _mm_setzero_si128();
  const __m128i pairs = _mm_setr_epi16(0, 1, 0, 1, 10, 1, 10, 1);  // D0, D1, D2D3, D4D5
  const __m128i quads = _mm_setr_epi16(10, 1, 100, 1, 10, 1, 100, 1);  // D0D1, D2D3D4D5
  const __m128i whole = _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1);
  auto two_fields = [&](__m128i d) {
    const __m128i first = _mm_madd_epi16(_mm_unpacklo_epi8(d, zero), pairs);
    const __m128i second =
        kCount == 1 ? zero : _mm_madd_epi16(_mm_unpackhi_epi8(d, zero), pairs);
    return _mm_madd_epi16(_mm_packs_epi32(first, second), quads);
  };
  const __m128i m =
      _mm_madd_epi16(_mm_packs_epi32(two_fields(da), kCount == 4 ? two_fields(db) : zero), whole);
  // Integers below 10^6 and 10^5 are exact floats: each quotient is the
  // correctly rounded decimal value.
  const __m128 magnitude = _mm_div_ps(_mm_cvtepi32_ps(m), _mm_set1_ps(1e5f));
  // The minus of each field (its first byte) to bit 31 of its lane.
  const __m128 signs = _mm_shuffle_ps(_mm_castsi128_ps(_mm_slli_epi64(minus_a, 56)),
                                      _mm_castsi128_ps(_mm_slli_epi64(minus_b, 56)),
                                      _MM_SHUFFLE(3, 1, 3, 1));
  const __m128 values = _mm_or_ps(magnitude, _mm_and_ps(signs, _mm_set1_ps(-0.0f)));
  if constexpr (kCount == 4) {
    _mm_storeu_ps(out, values);
  } else if constexpr (kCount == 2) {
    _mm_storel_pi(reinterpret_cast<__m64*>(out), values);
  } else {
    _mm_store_ss(out, values);
  }
  return read_ok(fields + 8 * kCount);
}


}  // namespace textrec::scan
