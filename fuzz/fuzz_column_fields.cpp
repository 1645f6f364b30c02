// Column-format input fields (Iw, Fw.d) on arbitrary field text, checked
// against a plain reading of the field rules, and the fields written back
// from what was read.
//
// Input: byte 0 gives the width (1 + b % 32) and, in bit 5, the run's
// floating-point mode; byte 1 the decimals (b % 10); the rest is the field,
// cut at the width (a shorter rest is a field cut by the record end).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "column_format.hpp"
#include "fuzz_support.hpp"
#include "reference_fields.hpp"

namespace {

using fuzzsupport::fail;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_layout(char c) { return c >= 9 && c <= 13; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Iw: blanks ignored wherever they stand, an optional sign, digits only,
// 32-bit range. Empty when the field is not valid.
bool reference_int(std::string_view field, std::int32_t& value) {
  std::string t;
  for (char c : field) {
    if (c != ' ') t += c;
  }
  std::size_t p = 0;
  bool minus = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    minus = t[0] == '-';
    p = 1;
  }
  long long v = 0;
  for (; p < t.size(); ++p) {
    if (!is_digit(t[p])) return false;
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

// Fw.d read by the field rules; Unknown where the rules leave the form open
// (a mantissa without digits, an exponent sign without digits).
struct RealReading {
  enum Kind { Valid, Invalid, Unknown } kind;
  float value = 0.0f;
};

RealReading reference_real(std::string_view field, int decimals) {
  std::size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || is_layout(field[i]))) ++i;
  std::string t;
  for (; i < field.size(); ++i) {
    if (field[i] == ' ') continue;
    if (is_layout(field[i])) return {RealReading::Invalid};
    t += field[i];
  }
  if (t.empty()) return {RealReading::Valid, 0.0f};
  bool minus = false;
  std::size_t p = 0;
  if (t[0] == '+' || t[0] == '-') {
    minus = t[0] == '-';
    p = 1;
  }
  if (p == t.size()) return {RealReading::Valid, 0.0f};  // a sign alone
  const std::string body = t.substr(p);
  if (upper(body[0]) == 'I' || upper(body[0]) == 'N') {
    std::string word;
    for (char c : body) word += upper(c);
    const float inf = std::numeric_limits<float>::infinity();
    if (word == "INF" || word == "INFINITY") return {RealReading::Valid, minus ? -inf : inf};
    if (word == "NAN") return {RealReading::Valid, std::numeric_limits<float>::quiet_NaN()};
    return {RealReading::Invalid};
  }
  std::string mantissa;
  bool point = false;
  int digits = 0;
  std::size_t k = 0;
  for (; k < body.size() && (is_digit(body[k]) || body[k] == '.'); ++k) {
    if (body[k] == '.') {
      if (point) return {RealReading::Invalid};
      point = true;
    } else {
      ++digits;
    }
    mantissa += body[k];
  }
  if (digits == 0) return {RealReading::Unknown};
  long long exponent = 0;
  if (k < body.size()) {
    const char c = body[k];
    const bool letter = c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
    if (!letter && c != '+' && c != '-') return {RealReading::Invalid};
    bool negative = false;
    if (letter) {
      ++k;
      if (k < body.size() && (body[k] == '+' || body[k] == '-')) {
        negative = body[k] == '-';
        if (++k == body.size()) return {RealReading::Unknown};
      }
    } else {
      negative = c == '-';
      if (++k == body.size()) return {RealReading::Unknown};
    }
    for (; k < body.size(); ++k) {
      if (!is_digit(body[k])) return {RealReading::Invalid};
      if (exponent < 1000000000000LL) exponent = exponent * 10 + (body[k] - '0');
    }
    if (negative) exponent = -exponent;
  }
  if (!point) exponent -= decimals;

  const float zero = minus ? -0.0f : 0.0f;
  const std::size_t first_nonzero = mantissa.find_first_of("123456789");
  if (first_nonzero == std::string::npos) return {RealReading::Valid, zero};
  const std::size_t point_at = point ? mantissa.find('.') : mantissa.size();
  const long long lead = (first_nonzero < point_at)
                             ? static_cast<long long>(point_at - first_nonzero) - 1
                             : -static_cast<long long>(first_nonzero - point_at);
  const long long lead_exponent = lead + exponent;  // value in [10^e, 10^(e+1))
  if (lead_exponent > 60) return {RealReading::Invalid};
  if (lead_exponent < -60) return {RealReading::Valid, zero};
  const std::string text = (minus ? "-" : "") + mantissa + "e" + std::to_string(exponent);
  reference::PlainFpMode plain;
  float v = 0.0f;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    return lead_exponent >= 0 ? RealReading{RealReading::Invalid} : RealReading{RealReading::Valid, zero};
  }
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) fail("reference could not parse", text);
  if (std::isinf(v)) return {RealReading::Invalid};
  return {RealReading::Valid, v};
}

bool all_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

void check_int(std::string_view field, std::string_view padded, int width) {
  std::int32_t cut = 77, full = 77;
  const bool cut_ok = textrec::read_int_field(field, cut);
  const bool full_ok = textrec::read_int_field(padded, full);
  if (cut_ok != full_ok || (cut_ok && cut != full)) fail("I: field cut at the record end reads differently", padded);
  std::int32_t want = 0;
  const bool want_ok = reference_int(padded, want);
  if (full_ok != want_ok) fail(want_ok ? "I: valid field refused" : "I: invalid field accepted", padded);
  if (!full_ok) return;
  if (full != want) fail("I: wrong value", padded, std::to_string(full) + " want " + std::to_string(want));
  if (all_blank(padded) && full != 0) fail("I: blank field not 0", padded);

  std::string out = "prefix";
  textrec::append_int_field(out, width, full);
  const std::string expected = reference::int_field(width, full);
  if (out != "prefix" + expected) fail("I: written field differs", padded, out.substr(6) + " want " + expected);
  if (out[6] != '*') {
    std::int32_t back = 0;
    if (!textrec::read_int_field(std::string_view(out).substr(6), back) || back != full) {
      fail("I: written field does not read back", out);
    }
  }
}

void check_real(std::string_view field, std::string_view padded, int width, int decimals) {
  float cut = 77.0f, full = 77.0f;
  const bool cut_ok = textrec::read_real_field(field, decimals, cut);
  const bool full_ok = textrec::read_real_field(padded, decimals, full);
  if (cut_ok != full_ok || (cut_ok && !fuzzsupport::same_value(cut, full))) {
    fail("F: field cut at the record end reads differently", padded);
  }
  const RealReading want = reference_real(padded, decimals);
  if (want.kind != RealReading::Unknown) {
    if (full_ok != (want.kind == RealReading::Valid)) {
      fail(full_ok ? "F: invalid field accepted" : "F: valid field refused", padded,
           full_ok ? fuzzsupport::show(full) : std::string());
    }
    if (full_ok && !fuzzsupport::same_value(full, want.value)) {
      fail("F: wrong value", padded, fuzzsupport::show(full) + " want " + fuzzsupport::show(want.value));
    }
  }
  if (!full_ok) return;
  if (all_blank(padded) && !fuzzsupport::same_value(full, 0.0f)) fail("F: blank field not +0", padded);

  // Written back as a program writes single-precision values: widened first.
  const double x = static_cast<double>(full);
  std::string out = "prefix";
  textrec::append_fixed_field(out, width, decimals, x);
  std::string expected = reference::fixed_field(width, decimals, x);
  if (out != "prefix" + expected) {
    fail("F: written field differs", padded, out.substr(6) + " want " + expected + " for " + fuzzsupport::show(x));
  }
  if (decimals >= 1) {
    out = "prefix";
    textrec::append_exponent_field(out, width, decimals, x);
    expected = reference::exponent_field(width, decimals, x);
    if (out != "prefix" + expected) {
      fail("E: written field differs", padded, out.substr(6) + " want " + expected + " for " + fuzzsupport::show(x));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::ByteReader in(data, size);
  const std::uint8_t b0 = in.byte();
  const int width = 1 + b0 % 32;
  const bool run_mode = (b0 >> 5) & 1;
  const int decimals = in.byte() % 10;
  const std::string_view field = in.take(static_cast<std::size_t>(width));
  std::string padded(field);
  padded.resize(static_cast<std::size_t>(width), ' ');

  fuzzsupport::FpModeChoice mode(run_mode);
  check_int(field, padded, width);
  check_real(field, padded, width, decimals);
  return 0;
}
