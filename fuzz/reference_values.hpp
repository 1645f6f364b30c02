// Plain readings of input values, written from the rules and sharing no code
// with common/: free-format values for integer and real items, and the Iw and
// Fw.d column fields. Where the rules leave a form open, the reading says so
// instead of guessing.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "reference_fields.hpp"

namespace reference {

namespace chars {
inline bool digit(char c) { return c >= '0' && c <= '9'; }
inline bool sign(char c) { return c == '+' || c == '-'; }
inline bool layout(char c) { return c >= 9 && c <= 13; }
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool equals_lower(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (lower(s[i]) != word[i]) return false;
  }
  return true;
}
}  // namespace chars

// What reading a value gives: the value, one of the two errors, "some error"
// where the rules only say that it is one, or Open where they leave it to
// the implementation.
enum class Outcome { Value, Syntax, Conversion, AnyError, Open };

template <class T>
struct Reading {
  Outcome outcome = Outcome::Open;
  T value{};
};

// A decimal number taken apart: sign, mantissa digits with at most one
// point, and a decimal exponent (saturated far beyond any finite value).
struct Decimal {
  bool minus = false;
  std::string mantissa;
  bool point = false;
  long long exponent = 0;
};

// The decimal rounded to T, ties to even, subnormals kept; false when it
// rounds beyond T's largest finite value.
template <class T>
bool decimal_value(const Decimal& n, T& out) {
  const T zero = n.minus ? -T(0) : T(0);
  const std::size_t first_nonzero = n.mantissa.find_first_of("123456789");
  if (first_nonzero == std::string::npos) {
    out = zero;
    return true;
  }
  const std::size_t point_at = n.point ? n.mantissa.find('.') : n.mantissa.size();
  const long long lead = first_nonzero < point_at
                             ? static_cast<long long>(point_at - first_nonzero) - 1
                             : -static_cast<long long>(first_nonzero - point_at);
  const long long lead_exponent = lead + n.exponent;  // value in [10^e, 10^(e+1))
  if (lead_exponent > 400) return false;
  if (lead_exponent < -400) {
    out = zero;
    return true;
  }
  const std::string text = (n.minus ? "-" : "") + n.mantissa + "e" + std::to_string(n.exponent);
  PlainFpMode plain;
  T v{};
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    if (lead_exponent >= 0) return false;
    out = zero;
    return true;
  }
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    std::fprintf(stderr, "reference: cannot parse %s\n", text.c_str());
    std::abort();
  }
  if (std::isinf(v)) return false;
  out = v;
  return true;
}

// ---------------------------------------------------------------------------
// Free-format values

// Number form: [sign] (digits [. [digits]] | . digits) then optionally a
// letter E, D or Q (either case) with an optional sign and digits (none
// after a bare letter means 0), or a sign with digits.
struct NumberForm {
  Decimal decimal;
  bool letter = false;
  bool sign_exponent = false;
};

inline bool number_form(std::string_view s, NumberForm& f) {
  using namespace chars;
  Decimal& n = f.decimal;
  std::size_t i = 0;
  if (i < s.size() && sign(s[i])) n.minus = s[i++] == '-';
  int digits = 0;
  for (; i < s.size() && (digit(s[i]) || s[i] == '.'); ++i) {
    if (s[i] == '.') {
      if (n.point) return false;
      n.point = true;
    } else {
      ++digits;
    }
    n.mantissa += s[i];
  }
  if (digits == 0) return false;
  if (i == s.size()) return true;
  const char c = lower(s[i]);
  bool negative = false;
  if (c == 'e' || c == 'd' || c == 'q') {
    f.letter = true;
    ++i;
    if (i < s.size() && sign(s[i])) {
      negative = s[i++] == '-';
      if (i == s.size()) return false;  // 5E+
    }
  } else if (sign(c)) {
    f.sign_exponent = true;
    negative = c == '-';
    if (++i == s.size()) return false;  // 5-
  } else {
    return false;
  }
  for (; i < s.size(); ++i) {
    if (!digit(s[i])) return false;
    if (n.exponent < 1000000000000LL) n.exponent = n.exponent * 10 + (s[i] - '0');
  }
  if (negative) n.exponent = -n.exponent;
  return true;
}

// The word after an optional sign, when it begins with I or N.
inline std::string_view word_part(std::string_view s) {
  const std::size_t i = !s.empty() && chars::sign(s[0]) ? 1 : 0;
  if (i < s.size() && (chars::lower(s[i]) == 'i' || chars::lower(s[i]) == 'n')) return s.substr(i);
  return {};
}

// A value that is neither a number nor a word: quoted text and logical
// values (an optional point, then T or F, then anything) are conversion
// errors; the rest are syntax errors.
inline Outcome non_number(std::string_view s) {
  using chars::lower;
  if (!s.empty() && (s[0] == '\'' || s[0] == '"')) return Outcome::Conversion;
  const std::size_t letter = !s.empty() && s[0] == '.' ? 1 : 0;
  if (letter < s.size() && (lower(s[letter]) == 't' || lower(s[letter]) == 'f')) return Outcome::Conversion;
  return Outcome::Syntax;
}

template <class T>
Reading<T> free_real(std::string_view token) {
  NumberForm f;
  if (number_form(token, f)) {
    Reading<T> r;
    r.outcome = decimal_value(f.decimal, r.value) ? Outcome::Value : Outcome::Conversion;
    return r;
  }
  const std::string_view w = word_part(token);
  if (w.empty()) return {non_number(token)};
  const bool minus = token[0] == '-';
  if (chars::equals_lower(w, "inf") || chars::equals_lower(w, "infinity")) {
    return {Outcome::Value, minus ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity()};
  }
  if (chars::equals_lower(w, "nan")) return {Outcome::Value, std::numeric_limits<T>::quiet_NaN()};
  if (w.size() >= 5 && chars::equals_lower(w.substr(0, 4), "nan(") && w.back() == ')') {
    // NAN(...) with letters, digits and underscores inside; other contents
    // of the group are left open.
    for (char c : w.substr(4, w.size() - 5)) {
      const char l = chars::lower(c);
      if (!(chars::digit(c) || (l >= 'a' && l <= 'z') || c == '_')) return {Outcome::Open};
    }
    return {Outcome::Value, std::numeric_limits<T>::quiet_NaN()};
  }
  return {Outcome::Conversion};
}

inline Reading<std::int32_t> free_int(std::string_view token) {
  NumberForm f;
  if (number_form(token, f)) {
    if (!f.decimal.point && !f.letter && !f.sign_exponent) {
      // Plain form: sign and digits, 32-bit range.
      long long v = 0;
      for (char c : f.decimal.mantissa) {
        v = v * 10 + (c - '0');
        if (v > (1LL << 32)) return {Outcome::Conversion};
      }
      if (f.decimal.minus) v = -v;
      if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
        return {Outcome::Conversion};
      }
      return {Outcome::Value, static_cast<std::int32_t>(v)};
    }
    if (!f.decimal.point && !f.letter) return {Outcome::Conversion};  // 1+3
    // A real value truncated toward zero; out of range it is some error.
    double d = 0;
    if (!decimal_value(f.decimal, d)) return {Outcome::Conversion};
    const double t = std::trunc(d);
    if (t < -2147483648.0 || t > 2147483647.0) return {Outcome::AnyError};
    return {Outcome::Value, static_cast<std::int32_t>(t)};
  }
  if (!word_part(token).empty()) return {Outcome::Conversion};
  return {non_number(token)};
}

// ---------------------------------------------------------------------------
// Column fields (the field's w columns, blank-padded)

// Iw: blanks ignored wherever they stand, an optional sign, digits only,
// 32-bit range. False when the field is not valid.
inline bool int_field_value(std::string_view field, std::int32_t& value) {
  std::string t;
  for (char c : field) {
    if (c != ' ') t += c;
  }
  std::size_t p = 0;
  bool minus = false;
  if (!t.empty() && chars::sign(t[0])) {
    minus = t[0] == '-';
    p = 1;
  }
  long long v = 0;
  for (; p < t.size(); ++p) {
    if (!chars::digit(t[p])) return false;
    v = v * 10 + (t[p] - '0');
    if (v > (1LL << 32)) return false;
  }
  if (minus) v = -v;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  value = static_cast<std::int32_t>(v);
  return true;
}

// Fw.d: Value, Conversion for a field that is not valid, Open where the
// rules leave the form open (a mantissa without digits, an exponent sign
// without digits).
inline Reading<float> real_field(std::string_view field, int decimals) {
  using namespace chars;
  std::size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || layout(field[i]))) ++i;
  std::string t;
  for (; i < field.size(); ++i) {
    if (field[i] == ' ') continue;
    if (layout(field[i])) return {Outcome::Conversion};
    t += field[i];
  }
  if (t.empty()) return {Outcome::Value, 0.0f};
  Decimal n;
  std::size_t p = 0;
  if (sign(t[0])) {
    n.minus = t[0] == '-';
    p = 1;
  }
  if (p == t.size()) return {Outcome::Value, 0.0f};  // a sign alone
  const std::string body = t.substr(p);
  if (lower(body[0]) == 'i' || lower(body[0]) == 'n') {
    const float inf = std::numeric_limits<float>::infinity();
    if (equals_lower(body, "inf") || equals_lower(body, "infinity")) {
      return {Outcome::Value, n.minus ? -inf : inf};
    }
    if (equals_lower(body, "nan")) return {Outcome::Value, std::numeric_limits<float>::quiet_NaN()};
    return {Outcome::Conversion};
  }
  int digits = 0;
  std::size_t k = 0;
  for (; k < body.size() && (digit(body[k]) || body[k] == '.'); ++k) {
    if (body[k] == '.') {
      if (n.point) return {Outcome::Conversion};
      n.point = true;
    } else {
      ++digits;
    }
    n.mantissa += body[k];
  }
  if (digits == 0) return {Outcome::Open};
  if (k < body.size()) {
    const char c = body[k];
    const char l = lower(c);
    const bool letter = l == 'e' || l == 'd' || l == 'q';
    if (!letter && !sign(c)) return {Outcome::Conversion};
    bool negative = false;
    if (letter) {
      ++k;
      if (k < body.size() && sign(body[k])) {
        negative = body[k] == '-';
        if (++k == body.size()) return {Outcome::Open};
      }
    } else {
      negative = c == '-';
      if (++k == body.size()) return {Outcome::Open};
    }
    for (; k < body.size(); ++k) {
      if (!digit(body[k])) return {Outcome::Conversion};
      if (n.exponent < 1000000000000LL) n.exponent = n.exponent * 10 + (body[k] - '0');
    }
    if (negative) n.exponent = -n.exponent;
  }
  if (!n.point) n.exponent -= decimals;  // implied decimals
  Reading<float> r;
  r.outcome = decimal_value(n, r.value) ? Outcome::Value : Outcome::Conversion;
  return r;
}

}  // namespace reference
