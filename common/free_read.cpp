#include "free_read.hpp"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "run_frame.hpp"
#include "unit_table.hpp"

namespace textrec {

namespace {

using scan::is_digit;
using scan::is_sign;
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Where the parts of a value in number form lie:
// [sign] mantissa [exponent], the exponent being a letter (E, D, Q, either
// case) with an optional sign and optional digits, or a sign with digits.
struct NumberShape {
  bool valid = false;
  bool has_point = false;
  std::size_t mant_begin = 0;  // first character after the sign
  std::size_t mant_end = 0;    // end of the mantissa (start of the exponent)
  char letter = 0;             // exponent letter, 0 when none
  bool has_exponent = false;
  std::size_t exp_begin = 0;   // exponent sign or first digit, after the letter
  bool exp_digits = false;
};

NumberShape scan_number(std::string_view s) {
  NumberShape shape;
  const std::size_t n = s.size();
  std::size_t i = 0;
  if (i < n && is_sign(s[i])) ++i;
  shape.mant_begin = i;
  std::size_t digits = 0;
  for (; i < n; ++i) {
    const char c = s[i];
    if (is_digit(c)) {
      ++digits;
    } else if (c == '.' && !shape.has_point) {
      shape.has_point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return shape;
  shape.mant_end = i;
  if (i == n) {
    shape.valid = true;
    return shape;
  }
  const char c = lower(s[i]);
  bool exp_sign = false;
  if (c == 'e' || c == 'd' || c == 'q') {
    shape.letter = s[i];
    ++i;
    if (i < n && is_sign(s[i])) {
      exp_sign = true;
      ++i;
    }
  } else if (is_sign(c)) {
    exp_sign = true;
    ++i;
  } else {
    return shape;
  }
  shape.has_exponent = true;
  shape.exp_begin = shape.letter != 0 ? shape.mant_end + 1 : shape.mant_end;
  const std::size_t first_digit = i;
  while (i < n && is_digit(s[i])) ++i;
  shape.exp_digits = i > first_digit;
  if (i != n) return shape;
  // A sign needs digits after it: 5E+, 1e+ and 5- are not numbers.
  if (exp_sign && !shape.exp_digits) return shape;
  shape.valid = true;
  return shape;
}

// True when a number that from_chars found out of range lies below the range
// (it rounded to zero) rather than above it: the decimal exponent of its
// leading significant digit is negative.
bool below_range(std::string_view s, const NumberShape& shape) {
  std::int64_t int_digits = 0;  // digits before the point
  std::int64_t leading = -1;    // index of the first nonzero digit
  std::int64_t index = 0;
  bool after_point = false;
  for (std::size_t i = shape.mant_begin; i < shape.mant_end; ++i) {
    const char c = s[i];
    if (c == '.') {
      after_point = true;
      continue;
    }
    if (!after_point) ++int_digits;
    if (leading < 0 && c != '0') leading = index;
    ++index;
  }
  if (leading < 0) return true;  // all zeros
  std::int64_t exponent = 0;
  if (shape.has_exponent && shape.exp_digits) {
    std::size_t i = shape.exp_begin;
    bool negative = false;
    if (is_sign(s[i])) {
      negative = s[i] == '-';
      ++i;
    }
    constexpr std::int64_t kCap = std::int64_t{1} << 50;
    for (; i < s.size(); ++i) {
      if (exponent < kCap) exponent = exponent * 10 + (s[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return int_digits - 1 - leading + exponent < 0;
}

// A value that is not a number where a number is read: quoted text and
// logical values are conversion errors, anything else a syntax error. A
// logical value is an optional point, then T or F in either case, then any
// characters (T, .false., TRUE, Fred). Words beginning with I or N are
// handled by the callers.
ReadError non_number(std::string_view s) {
  if (s.empty()) return ReadError::Syntax;
  if (s[0] == '\'' || s[0] == '"') return ReadError::Conversion;
  const std::size_t letter = s[0] == '.' ? 1 : 0;
  if (letter < s.size() && (lower(s[letter]) == 't' || lower(s[letter]) == 'f')) {
    return ReadError::Conversion;
  }
  return ReadError::Syntax;
}

// The part after an optional sign begins with I or N.
bool is_word(std::string_view s) {
  std::size_t i = (!s.empty() && is_sign(s[0])) ? 1 : 0;
  if (i >= s.size()) return false;
  const char c = lower(s[i]);
  return c == 'i' || c == 'n';
}

bool equals_lower(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (lower(s[i]) != word[i]) return false;
  }
  return true;
}

// INF, INFINITY, NAN and NAN(...) in any case, with an optional sign; any
// other word beginning with I or N is a conversion error.
template <class T>
ReadError convert_word(std::string_view s, T& out) {
  bool negative = false;
  if (is_sign(s[0])) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  T value{};
  if (equals_lower(s, "inf") || equals_lower(s, "infinity")) {
    value = std::numeric_limits<T>::infinity();
  } else if (equals_lower(s, "nan") ||
             (s.size() >= 5 && equals_lower(s.substr(0, 4), "nan(") && s.back() == ')' &&
              s.substr(4, s.size() - 5).find(')') == std::string_view::npos)) {
    value = std::numeric_limits<T>::quiet_NaN();
  } else {
    return ReadError::Conversion;
  }
  out = negative ? -value : value;
  return ReadError::None;
}

// Converts a value already known to be in number form, correctly rounded to
// the precision of T. Forms the decimal parser does not take (a leading plus,
// a D or Q exponent, a sign-only exponent) are rewritten first; a letter
// without digits is simply left off.
template <class T>
ReadError convert_number(std::string_view s, const NumberShape& shape, T& out) {
  std::string_view text = s;
  char small[64];
  std::string large;
  if (shape.has_exponent) {
    const char l = lower(shape.letter);
    if (!shape.exp_digits) {
      text = s.substr(0, shape.mant_end);
    } else if (l != 'e') {
      // mantissa, 'e', then exponent sign and digits
      const std::string_view mant = s.substr(0, shape.mant_end);
      const std::string_view exp = s.substr(shape.exp_begin);
      const std::size_t size = mant.size() + 1 + exp.size();
      char* buf = small;
      if (size > sizeof small) {
        large.resize(size);
        buf = large.data();
      }
      mant.copy(buf, mant.size());
      buf[mant.size()] = 'e';
      exp.copy(buf + mant.size() + 1, exp.size());
      text = std::string_view(buf, size);
    }
  }
  if (text[0] == '+') text.remove_prefix(1);
  T value{};
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (!below_range(s, shape)) return ReadError::Conversion;
    value = s[0] == '-' ? -T(0) : T(0);
  } else if (ec != std::errc() || ptr != text.data() + text.size()) {
    return ReadError::Syntax;
  }
  out = value;
  return ReadError::None;
}

template <class T>
ReadError convert_real_value(std::string_view s, T& out) {
  const NumberShape shape = scan_number(s);
  if (shape.valid) return convert_number(s, shape, out);
  if (is_word(s)) return convert_word(s, out);
  return non_number(s);
}

// The whole token on success, its start on an error.
ReadResult token_result(std::string_view token, ReadError error) {
  return {token.data() + (error == ReadError::None ? token.size() : 0), error};
}

ReadError convert_int_value(std::string_view s, std::int32_t& out) {
  const NumberShape shape = scan_number(s);
  if (!shape.valid) return is_word(s) ? ReadError::Conversion : non_number(s);
  if (!shape.has_point && !shape.has_exponent) {
    // Plain form: sign and digits.
    std::string_view text = s;
    if (text[0] == '+') text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) return ReadError::Conversion;
    if (ec != std::errc() || ptr != text.data() + text.size()) return ReadError::Syntax;
    out = value;
    return ReadError::None;
  }
  // A sign inside the digits (1+3) is no integer.
  if (!shape.has_point && shape.letter == 0) return ReadError::Conversion;
  // Point or exponent letter: read as double precision, truncated toward zero.
  double value = 0;
  const ReadError error = convert_number(s, shape, value);
  if (error != ReadError::None) return error;
  if (!(value > -2147483649.0 && value < 2147483648.0)) return ReadError::Conversion;
  out = static_cast<std::int32_t>(value);
  return ReadError::None;
}

}  // namespace

ReadResult convert_real(std::string_view token, float& out) {
  return token_result(token, convert_real_value(token, out));
}

ReadResult convert_real(std::string_view token, double& out) {
  return token_result(token, convert_real_value(token, out));
}

ReadResult convert_int(std::string_view token, std::int32_t& out) {
  return token_result(token, convert_int_value(token, out));
}

bool FreeRead::end_of_file() {
  record_ = {};
  if (!eof_branch_) fatal(IoError::EndOfFileDuringRead, unit_.number(), unit_.shown_name());
  at_eof_ = true;
  plain_ = false;
  return false;
}

void FreeRead::fail(ReadError error) const {
  fatal(error == ReadError::Syntax ? IoError::FreeFormatSyntax : IoError::InputConversion,
        unit_.number(), unit_.shown_name());
}

// Finds what the next item gets: a value, a null value (a comma right after
// the start or after another comma), a slash, or the end of the file.
// Blanks, tabs and line ends in between are skipped; one comma next to them
// is part of the separator.
FreeRead::Scan FreeRead::next_value(std::string_view& token) {
  for (;;) {
    const char* p = record_.data();
    const std::size_t n = record_.size();
    std::size_t i = pos_;
    while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
    if (i == n) {
      if (!next_record()) return Scan::Eof;
      continue;
    }
    pos_ = i + 1;
    if (p[i] == '/') return Scan::Slash;
    if (p[i] == ',') {
      if (comma_seen_) return Scan::Null;
      comma_seen_ = true;
      continue;
    }
    const std::size_t begin = i;
    while (i < n && !is_separator(p[i])) ++i;
    pos_ = i;
    comma_seen_ = false;
    token = std::string_view(p + begin, i - begin);
    return Scan::Value;
  }
}

namespace {
ReadError convert(std::string_view s, std::int32_t& out) { return convert_int_value(s, out); }
ReadError convert(std::string_view s, float& out) { return convert_real_value(s, out); }
ReadError convert(std::string_view s, double& out) { return convert_real_value(s, out); }
}  // namespace

template <class T>
bool FreeRead::get_item(T& item) {
  if (at_eof_) return false;
  if (ended_by_slash_) return true;
  std::string_view token;
  if (repeat_left_ > 0) {
    --repeat_left_;
    plain_ = fast_ && repeat_left_ == 0;
    if (repeat_value_.empty()) return true;
    token = repeat_value_;
  } else {
    switch (next_value(token)) {
      case Scan::Eof:
        return false;
      case Scan::Slash:
        ended_by_slash_ = true;
        plain_ = false;
        return true;
      case Scan::Null:
        return true;
      case Scan::Value:
        break;
    }
    // r*c or r*: digits and a star begin a repeat.
    if (is_digit(token[0])) {
      std::size_t k = 0;
      std::uint64_t count = 0;
      for (; k < token.size() && is_digit(token[k]); ++k) {
        if (count < (std::uint64_t{1} << 60)) count = count * 10 + static_cast<unsigned>(token[k] - '0');
      }
      if (k < token.size() && token[k] == '*') {
        if (count == 0) fail(ReadError::Syntax);
        repeat_left_ = count - 1;
        plain_ = fast_ && repeat_left_ == 0;
        repeat_value_ = token.substr(k + 1);
        if (repeat_value_.empty()) return true;
        token = repeat_value_;
      }
    }
  }
  // A token lies in the record, followed by a separator or the record's end:
  // the fast scanners may take it in place.
  if (fast_) {
    const char* const end = token.data() + token.size();
    if (read_plain_token(token.data(), end, item).ok()) return true;
  }
  const ReadError error = convert(token, item);
  if (error != ReadError::None) fail(error);
  return true;
}

template bool FreeRead::get_item(std::int32_t& item);
template bool FreeRead::get_item(float& item);
template bool FreeRead::get_item(double& item);

}  // namespace textrec
