// Free-format value conversion (convert_int, convert_real into float and
// double) on arbitrary tokens, checked against a plain reading of the value
// rules: number form, words, quoted text, and the range of each item.
//
// Input: byte 0, bit 0: the run's floating-point mode; the rest is the token.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "free_read.hpp"
#include "fuzz_support.hpp"
#include "reference_fields.hpp"

namespace {

using fuzzsupport::fail;
using textrec::ValueError;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A token in number form, taken apart.
struct Number {
  bool minus = false;
  std::string mantissa;     // digits and at most one point
  bool point = false;
  bool letter = false;      // exponent given by a letter
  bool sign_exponent = false;  // exponent given by a sign alone
  long long exponent = 0;   // saturated
};

// [sign] (digits [. [digits]] | . digits) [ (E|D|Q) [digits] | (E|D|Q) sign digits | sign digits ]
bool number_form(std::string_view s, Number& n) {
  std::size_t i = 0;
  if (i < s.size() && is_sign(s[i])) n.minus = s[i++] == '-';
  int digits = 0;
  for (; i < s.size() && (is_digit(s[i]) || s[i] == '.'); ++i) {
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
    n.letter = true;
    ++i;
    if (i < s.size() && is_sign(s[i])) {
      negative = s[i++] == '-';
      if (i == s.size()) return false;  // 5E+
    }
  } else if (is_sign(c)) {
    n.sign_exponent = true;
    negative = c == '-';
    if (++i == s.size()) return false;  // 5-
  } else {
    return false;
  }
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return false;
    if (n.exponent < 1000000000000LL) n.exponent = n.exponent * 10 + (s[i] - '0');
  }
  if (negative) n.exponent = -n.exponent;
  return true;
}

// The number rounded to T; false when it lies beyond T's largest finite value.
template <class T>
bool number_value(const Number& n, T& out) {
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
  const long long lead_exponent = lead + n.exponent;
  if (lead_exponent > 400) return false;
  if (lead_exponent < -400) {
    out = zero;
    return true;
  }
  const std::string text = (n.minus ? "-" : "") + n.mantissa + "e" + std::to_string(n.exponent);
  reference::PlainFpMode plain;
  T v{};
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    if (lead_exponent >= 0) return false;
    out = zero;
    return true;
  }
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) fail("reference could not parse", text);
  if (std::isinf(v)) return false;
  out = v;
  return true;
}

bool equals_lower(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (lower(s[i]) != word[i]) return false;
  }
  return true;
}

// The word after an optional sign begins with I or N.
std::string_view word_part(std::string_view s) {
  const std::size_t i = !s.empty() && is_sign(s[0]) ? 1 : 0;
  if (i < s.size() && (lower(s[i]) == 'i' || lower(s[i]) == 'n')) return s.substr(i);
  return {};
}

// NAN(...) with letters, digits and underscores inside; other contents of the
// group are left open here.
bool nan_group(std::string_view w, bool& open_form) {
  open_form = false;
  if (w.size() < 5 || !equals_lower(w.substr(0, 4), "nan(")) return false;
  if (w.back() != ')') return false;
  for (char c : w.substr(4, w.size() - 5)) {
    const bool plain = is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'z') || c == '_';
    if (!plain) open_form = true;
  }
  return !open_form;
}

// What a value that is neither in number form nor a word gives: quoted text
// and the one-letter logical values are conversion errors, other forms that
// begin like a logical value are left open, the rest are syntax errors.
enum class Expect { None, Syntax, Conversion, AnyError, Open };

Expect non_number(std::string_view s) {
  if (!s.empty() && (s[0] == '\'' || s[0] == '"')) return Expect::Conversion;
  if (s.size() == 1 && (lower(s[0]) == 't' || lower(s[0]) == 'f')) return Expect::Conversion;
  if (!s.empty() && (lower(s[0]) == 't' || lower(s[0]) == 'f')) return Expect::AnyError;
  if (s.size() >= 2 && s[0] == '.' && (lower(s[1]) == 't' || lower(s[1]) == 'f')) return Expect::AnyError;
  return Expect::Syntax;
}

const char* name(ValueError e) {
  switch (e) {
    case ValueError::None: return "accepted";
    case ValueError::Syntax: return "syntax error";
    case ValueError::Conversion: return "conversion error";
  }
  return "?";
}

void check_outcome(const char* what, std::string_view token, ValueError got, Expect want) {
  bool ok = true;
  switch (want) {
    case Expect::None: ok = got == ValueError::None; break;
    case Expect::Syntax: ok = got == ValueError::Syntax; break;
    case Expect::Conversion: ok = got == ValueError::Conversion; break;
    case Expect::AnyError: ok = got != ValueError::None; break;
    case Expect::Open: break;
  }
  if (!ok) fail(what, token, std::string("got ") + name(got));
}

template <class T>
void check_real(const char* what, std::string_view token) {
  const T sentinel = T(12345.0);
  T got = sentinel;
  const ValueError error = textrec::convert_real(token, got);
  if (error != ValueError::None && !fuzzsupport::same_value(got, sentinel)) {
    fail("real: item changed on an error", token);
  }

  Number n;
  Expect expect = Expect::Open;
  T want{};
  if (number_form(token, n)) {
    expect = number_value(n, want) ? Expect::None : Expect::Conversion;
  } else if (const std::string_view w = word_part(token); !w.empty()) {
    const bool minus = token[0] == '-';
    bool open_form = false;
    if (equals_lower(w, "inf") || equals_lower(w, "infinity")) {
      expect = Expect::None;
      want = minus ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    } else if (equals_lower(w, "nan") || nan_group(w, open_form)) {
      expect = Expect::None;
      want = std::numeric_limits<T>::quiet_NaN();
    } else {
      expect = open_form ? Expect::Open : Expect::Conversion;
    }
  } else {
    expect = non_number(token);
  }
  check_outcome(what, token, error, expect);
  if (expect == Expect::None && !fuzzsupport::same_value(got, want)) {
    fail(what, token, "value " + fuzzsupport::show(got) + " want " + fuzzsupport::show(want));
  }
  if (error == ValueError::None && expect == Expect::Open && std::isnan(static_cast<double>(got)) == false &&
      !word_part(token).empty()) {
    fail("real: an open NAN(...) form gave a number", token);
  }
}

void check_int(std::string_view token) {
  constexpr std::int32_t kSentinel = 424242;
  std::int32_t got = kSentinel;
  const ValueError error = textrec::convert_int(token, got);
  if (error != ValueError::None && got != kSentinel) fail("int: item changed on an error", token);

  Number n;
  Expect expect = Expect::Open;
  std::int32_t want = 0;
  if (number_form(token, n)) {
    if (!n.point && !n.letter && !n.sign_exponent) {
      // Plain form: sign and digits, 32-bit range.
      long long v = 0;
      bool big = false;
      for (char c : n.mantissa) {
        v = v * 10 + (c - '0');
        if (v > (1LL << 32)) {
          big = true;
          break;
        }
      }
      if (n.minus) v = -v;
      big = big || v < std::numeric_limits<std::int32_t>::min() ||
            v > std::numeric_limits<std::int32_t>::max();
      expect = big ? Expect::Conversion : Expect::None;
      want = static_cast<std::int32_t>(big ? 0 : v);
    } else if (!n.point && !n.letter) {
      expect = Expect::Conversion;  // a sign inside the digits: 1+3
    } else {
      // Read as a double, truncated toward zero; out of range is an error.
      double d = 0;
      if (!number_value(n, d)) {
        expect = Expect::Conversion;
      } else if (std::trunc(d) < -2147483648.0 || std::trunc(d) > 2147483647.0) {
        expect = Expect::AnyError;
      } else {
        expect = Expect::None;
        want = static_cast<std::int32_t>(std::trunc(d));
      }
    }
  } else if (!word_part(token).empty()) {
    expect = Expect::Conversion;
  } else {
    expect = non_number(token);
  }
  check_outcome("int", token, error, expect);
  if (expect == Expect::None && got != want) {
    fail("int: wrong value", token, std::to_string(got) + " want " + std::to_string(want));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::ByteReader in(data, size);
  const bool run_mode = in.byte() & 1;
  const std::string_view token = in.rest();
  fuzzsupport::FpModeChoice mode(run_mode);
  check_int(token);
  check_real<float>("float", token);
  check_real<double>("double", token);
  return 0;
}
