#include "column_output.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "run_frame.hpp"

namespace textrec {

namespace {

void append_blanks(std::string& out, int count) {
  if (count > 0) out.append(static_cast<std::size_t>(count), ' ');
}

void append_asterisks(std::string& out, int width) {
  out.append(static_cast<std::size_t>(width), '*');
}

// Right-justifies "-"? + body in the field, or fills it with asterisks.
void append_justified(std::string& out, int width, bool minus, std::string_view body) {
  const int length = static_cast<int>(body.size()) + (minus ? 1 : 0);
  if (length > width) {
    append_asterisks(out, width);
    return;
  }
  append_blanks(out, width - length);
  if (minus) out.push_back('-');
  out.append(body);
}

// NaN and infinity, alike in F and E fields. Returns false for finite values.
bool append_special(std::string& out, int width, double value) {
  if (std::isnan(value)) {
    append_justified(out, width, false, "NaN");
    return true;
  }
  if (std::isinf(value)) {
    const bool minus = value < 0;
    const int sign = minus ? 1 : 0;
    append_justified(out, width, minus, width >= 8 + sign ? "Infinity" : "Inf");
    return true;
  }
  return false;
}

}  // namespace

void append_int_field(std::string& out, int width, std::int32_t value) {
  char buf[16];
  const std::int64_t wide = value;
  const auto r = std::to_chars(buf, buf + sizeof buf, wide < 0 ? -wide : wide);
  append_justified(out, width, value < 0, std::string_view(buf, r.ptr));
}

void append_fixed_field(std::string& out, int width, int decimals, double value) {
  // Subnormal values are formatted (and compared) as themselves.
  ExactFpScope exact;
  if (append_special(out, width, value)) return;
  // Up to 309 integer digits, the point and kMaxFieldWidth decimals.
  char buf[600];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value),
                                               std::chars_format::fixed, decimals);
  if (r.ec != std::errc{}) {
    append_asterisks(out, width);
    return;
  }
  char* end = r.ptr;
  if (decimals == 0) *end++ = '.';
  std::string_view body(buf, static_cast<std::size_t>(end - buf));
  const bool minus = value < 0;  // also when it rounds to zero; never for -0.0
  // A zero integer part is written only when the field has a column for it.
  if (body[0] == '0' && static_cast<int>(body.size()) + (minus ? 1 : 0) > width) {
    body.remove_prefix(1);
  }
  append_justified(out, width, minus, body);
}

void append_exponent_field(std::string& out, int width, int decimals, double value) {
  // Subnormal values are formatted (and compared) as themselves.
  ExactFpScope exact;
  if (append_special(out, width, value)) return;
  // Mantissa 0.ddd (d significant digits) and exponent x of the power of ten.
  char body[kMaxFieldWidth + 16];
  std::size_t n = 0;
  body[n++] = '0';
  body[n++] = '.';
  long x = 0;
  if (value == 0) {
    for (int k = 0; k < decimals; ++k) body[n++] = '0';
  } else {
    char buf[kMaxFieldWidth + 16];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                                 std::chars_format::scientific, decimals - 1);
    if (r.ec != std::errc{}) {
      append_asterisks(out, width);
      return;
    }
    // "D.DDDe+XX" (no point when decimals is 1).
    const char* p = buf;
    for (; *p != 'e'; ++p) {
      if (*p != '.') body[n++] = *p;
    }
    ++p;  // 'e'
    if (*p == '+') ++p;
    std::from_chars(p, r.ptr, x);
    x += 1;
  }
  const long magnitude = x < 0 ? -x : x;
  if (magnitude > 999) {
    append_asterisks(out, width);
    return;
  }
  if (magnitude <= 99) body[n++] = 'E';
  body[n++] = x < 0 ? '-' : '+';
  if (magnitude > 99) body[n++] = static_cast<char>('0' + magnitude / 100);
  body[n++] = static_cast<char>('0' + magnitude / 10 % 10);
  body[n++] = static_cast<char>('0' + magnitude % 10);

  std::string_view text(body, n);
  const bool minus = value < 0;
  if (static_cast<int>(text.size()) + (minus ? 1 : 0) > width) text.remove_prefix(1);
  append_justified(out, width, minus, text);
}

}  // namespace textrec
