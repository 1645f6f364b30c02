// Free-format read statement: values separated by blanks, tabs, commas or
// line ends, pulled item by item by kind. Lives for one statement on one unit.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#include "reading_paths.hpp"
#include "unit_table.hpp"

namespace textrec {

// Outcome of converting one value for an item: a syntax error (not a number
// nor an accepted word) or a conversion error (a number the item cannot hold,
// or a value named as such: quoted text, a logical value, ...).
enum class ValueError { None, Syntax, Conversion };

// Convert one value (the characters between two separators) for an item of
// the given kind. On an error `out` is left unchanged.
ValueError convert_int(std::string_view token, std::int32_t& out);
ValueError convert_real(std::string_view token, float& out);
ValueError convert_real(std::string_view token, double& out);

// An integer item whose value the reader does not keep (a running index,
// say). It is read as an integer item, with the same errors; the value of a
// plain one is not worked out.
struct UnusedInt {};

// Plain numbers, by far the most common values: converted here in one pass.
// Each function reads a number that begins at `p`, stores its value and
// returns where it ends; the caller checks that a separator follows. Any
// other form gives nullptr with `out` untouched, and the general conversion
// takes the value.
//
// The scans need no end position: `p` lies in a record handed out by a unit,
// and the byte past its end (a line feed or carriage return) is no blank,
// digit, sign, point or exponent letter, so every scan stops there at the
// latest. Words of four bytes may be read up to three bytes past that byte,
// within the unit's padding.
namespace plain {

static_assert(std::endian::native == std::endian::little);

inline bool is_digit(char c) { return static_cast<unsigned>(c - '0') < 10u; }
inline unsigned digit_value(char c) { return static_cast<unsigned>(c - '0'); }

// An optional sign and decimal digits, within -2147483648..2147483647.
inline const char* read_int(const char* p, std::int32_t& out) {
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  const char* const first = p;
  std::uint64_t v = 0;
  for (; is_digit(*p); ++p) {
    v = v * 10 + digit_value(*p);
    if (v > 2147483648u) return nullptr;
  }
  if (p == first || v > (negative ? 2147483648u : 2147483647u)) return nullptr;
  const std::int64_t value = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  out = static_cast<std::int32_t>(value);
  return p;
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

// [sign] digits [. digits] [E|e [sign] digits], digits on at least one side
// of the point, at most 19 significant digits. The digits make an exact
// integer m and the point and exponent a power p of ten; the value is m
// scaled by 10^|p| when both are exact in T. Such a quotient or product is
// never subnormal (m >= 1, |p| <= 22), so the flush-to-zero mode does not
// touch it; a zero mantissa gives a zero of the number's sign.
template <class T>
inline const char* read_real(const char* p, T& out) {
  using Exact = ExactDecimal<T>;
  bool negative = false;
  if (*p == '-' || *p == '+') {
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
    if (p == nullptr) return nullptr;
  }
  std::ptrdiff_t digits = p - int_begin;
  std::ptrdiff_t fraction = 0;
  if (*p == '.') {
    ++p;
    const char* const frac_begin = p;
    p = digit_run(p, m);
    if (p == nullptr) return nullptr;
    fraction = p - frac_begin;
    digits += fraction;
  }
  if (digits == 0) return nullptr;
  std::ptrdiff_t exponent = 0;
  if (*p == 'e' || *p == 'E') {
    ++p;
    bool exp_negative = false;
    if (*p == '-' || *p == '+') {
      exp_negative = *p == '-';
      ++p;
    }
    const char* const exp_begin = p;
    for (; is_digit(*p); ++p) {
      if (exponent >= 10000) return nullptr;
      exponent = exponent * 10 + digit_value(*p);
    }
    if (p == exp_begin) return nullptr;
    if (exp_negative) exponent = -exponent;
  }
  T value = T(0);
  if (m != 0) {
    if (m > Exact::kMaxMantissa) return nullptr;
    const std::ptrdiff_t power = exponent - fraction;
    if (power < -Exact::kMaxPower || power > Exact::kMaxPower) return nullptr;
    value = static_cast<T>(static_cast<std::int64_t>(m));
    if (power < 0) {
      value = value / Exact::kPower[-power];
    } else if (power > 0) {
      value = value * Exact::kPower[power];
    }
  }
  out = negative ? -value : value;
  return p;
}

// An optional sign and one to nine digits: an integer that fits, checked
// but not converted.
inline const char* skip_int(const char* p) {
  if (*p == '-' || *p == '+') ++p;
  const char* const first = p;
  while (is_digit(*p)) ++p;
  if (p == first || p - first > 9) return nullptr;
  return p;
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

inline bool is_stop(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

// A plain number of kind T at p followed by a blank, tab, comma, slash or
// the end of the record: stores its value and returns its end.
template <class T>
inline const char* read_token(const char* p, const char* end, T& out) {
  T value{};
  const char* q;
  if constexpr (std::is_same_v<T, std::int32_t>) {
    q = read_int(p, value);
  } else if constexpr (std::is_same_v<T, UnusedInt>) {
    q = skip_int(p);
  } else {
    q = read_real(p, value);
  }
  if (q == nullptr || (q != end && !is_stop(*q))) return nullptr;
  out = value;
  return q;
}

}  // namespace plain

class FreeRead {
 public:
  // Reads the first record of the statement. Without an end-of-file branch an
  // end of file anywhere in the statement is fatal (24).
  FreeRead(Unit& unit, bool eof_branch)
      : unit_(unit), eof_branch_(eof_branch), fast_(fast_paths()), plain_(fast_) {
    next_record();
  }

  // Each stores the next value into `item` (a null value or an item after a
  // slash leaves it unchanged). Returns false once the end of file has been
  // met (only with an end-of-file branch); every later call returns false too.
  // Malformed values are fatal (59 or 64).
  bool get(std::int32_t& item) { return get_each(item); }
  bool get(float& item) { return get_each(item); }
  bool get(double& item) { return get_each(item); }
  bool get(UnusedInt& item) { return get_each(item); }
  // The same as get() on each item in turn, stopping at the first false.
  bool get(std::span<double> items);
  template <class... T>
  bool get_each(T&... items);

  // True after a value was converted or a null/slash was applied: false only
  // when the end of file was met.
  bool ok() const { return !at_eof_; }

 private:
  enum class Scan { Value, Null, Slash, Eof };

  // The read position held in locals while items are taken.
  struct Cursor {
    const char* begin;
    const char* end;
    const char* p;
    bool comma_seen;
  };
  Cursor cursor() const {
    return {record_.data(), record_.data() + record_.size(), record_.data() + pos_, comma_seen_};
  }
  void keep(const Cursor& c) {
    pos_ = static_cast<std::size_t>(c.p - c.begin);
    comma_seen_ = c.comma_seen;
  }

  template <class T>
  bool take(Cursor& c, T& item);
  template <class T>
  bool take_plain(Cursor& c, T& item);
  template <class T>
  bool get_item(T& item);
  bool get_item(UnusedInt&) {
    std::int32_t value = 0;
    return get_item(value);
  }
  Scan next_value(std::string_view& token);
  // Reads the next record; false at the end of the file (fatal without an
  // end-of-file branch).
  bool next_record() {
    pos_ = 0;
    if (unit_.read_record(record_) == RecordStatus::Ok) return true;
    return end_of_file();
  }
  bool end_of_file();
  [[noreturn]] void fail(ValueError error) const;

  Unit& unit_;
  bool eof_branch_;
  // The fast scanners go in front of the general conversions (chosen once
  // for the statement).
  bool fast_;
  // Fast, no repeat pending, no slash met, no end of file: the common case
  // applies.
  bool plain_;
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

// The common case: a plain number after blanks, tabs, line ends and at most
// one comma that is no null value. False, with the cursor before the value,
// for anything else (nulls, slashes, repeats, other forms of numbers, words,
// errors) and at the end of the file; the general path then starts over from
// the cursor.
template <class T>
inline bool FreeRead::take_plain(Cursor& c, T& item) {
  for (;;) {
    c.p = plain::skip_blanks(c.p);
    if (c.p == c.end) {
      keep(c);
      const bool more = next_record();
      c = cursor();
      if (!more) return false;
      continue;
    }
    if (*c.p == ',' && !c.comma_seen) {
      c.comma_seen = true;
      ++c.p;
      continue;
    }
    const char* const q = plain::read_token(c.p, c.end, item);
    if (q == nullptr) return false;
    c.p = q;
    c.comma_seen = false;
    return true;
  }
}

// One item: the common case while it applies, else the general path.
template <class T>
inline bool FreeRead::take(Cursor& c, T& item) {
  if (plain_ && take_plain(c, item)) return true;
  keep(c);
  const bool ok = get_item(item);
  c = cursor();
  return ok;
}

template <class... T>
inline bool FreeRead::get_each(T&... items) {
  Cursor c = cursor();
  const bool ok = (take(c, items) && ...);
  keep(c);
  return ok;
}

inline bool FreeRead::get(std::span<double> items) {
  Cursor c = cursor();
  bool ok = true;
  for (double& item : items) {
    ok = take(c, item);
    if (!ok) break;
  }
  keep(c);
  return ok;
}

}  // namespace textrec
