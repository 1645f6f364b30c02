#include "column_format.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

#include <emmintrin.h>

#include "reading_paths.hpp"
#include "run_frame.hpp"
#include "unit_table.hpp"

namespace textrec {

namespace {

// ---------------------------------------------------------------------------
// Format text

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads an unsigned number at text[pos]; -1 when there is none or it is too big.
int parse_count(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || !is_digit(text[pos])) return -1;
  long long n = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    n = n * 10 + (text[pos] - '0');
    if (n > 1000000) return -1;
    ++pos;
  }
  return static_cast<int>(n);
}

[[noreturn]] void bad_format(std::string_view text) {
  throw std::invalid_argument("malformed column format: " + std::string(text));
}

// ---------------------------------------------------------------------------
// Output helpers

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

// ---------------------------------------------------------------------------
// ColumnFormat

ColumnFormat::ColumnFormat(std::string_view text) {
  std::size_t pos = 0;
  auto skip_blanks = [&] {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  };
  for (;;) {
    skip_blanks();
    FieldDescriptor d{'?', 1, 0, 0};
    if (pos < text.size() && is_digit(text[pos])) {
      d.repeat = parse_count(text, pos);
      if (d.repeat < 1) bad_format(text);
    }
    if (pos >= text.size()) bad_format(text);
    d.code = text[pos++];
    switch (d.code) {
      case 'A':
        // Only one-character fields are used; a bare A means A1.
        d.width = (pos < text.size() && is_digit(text[pos])) ? parse_count(text, pos) : 1;
        if (d.width != 1) bad_format(text);
        break;
      case 'I':
        d.width = parse_count(text, pos);
        break;
      case 'F':
      case 'E':
        d.width = parse_count(text, pos);
        if (pos >= text.size() || text[pos] != '.') bad_format(text);
        ++pos;
        d.decimals = parse_count(text, pos);
        if (d.decimals < 0 || (d.code == 'E' && d.decimals < 1)) bad_format(text);
        break;
      default:
        bad_format(text);
    }
    if (d.width < 1 || d.width > kMaxFieldWidth || d.decimals >= d.width) bad_format(text);
    descriptors_.push_back(d);
    skip_blanks();
    if (pos == text.size()) break;
    if (text[pos] != ',') bad_format(text);
    ++pos;
  }
}

int ColumnFormat::field_count() const {
  int count = 0;
  for (const FieldDescriptor& d : descriptors_) count += d.repeat;
  return count;
}

// ---------------------------------------------------------------------------
// Input fields

bool detail::read_int_field_general(std::string_view field, std::int32_t& value) {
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
    if (c < '0' || c > '9') return false;
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (c - '0');
  }
  const std::int64_t signed_value = minus ? -magnitude : magnitude;
  if (signed_value < std::numeric_limits<std::int32_t>::min() ||
      signed_value > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  value = static_cast<std::int32_t>(signed_value);
  return true;
}

namespace {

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

bool detail::read_real_field_general(std::string_view field, int decimals, float& value) {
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
    return read_real_word(field.substr(i - 1), minus, value);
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
      if (point) return false;
      point = true;
      continue;
    }
    if (!is_digit(static_cast<char>(c))) break;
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
  if (bad) return false;
  if (sticky) {
    text[length++] = '1';
    ++digit_count;
    --scale;
  }

  // Exponent: a letter with an optional sign, or a sign alone, then digits
  // (none means 0). Kept saturated far beyond any finite float.
  if (c != -1) {
    if (!any_digit) return false;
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
      return false;
    }
    long long exponent = 0;
    for (; c != -1; c = next()) {
      if (!is_digit(static_cast<char>(c))) return false;
      if (exponent < 1000000) exponent = exponent * 10 + (c - '0');
    }
    if (bad) return false;
    scale += exponent_minus ? -exponent : exponent;
  }
  if (!point) scale -= decimals;

  if (digit_count == 0) {
    // All digits zero gives a zero of the sign; no digits at all gives 0.0.
    value = (minus && any_digit) ? -0.0f : 0.0f;
    return true;
  }
  // Decimal exponent of the leading digit: the value lies in [10^e, 10^(e+1)).
  const long long leading_exponent = scale + digit_count - 1;
  if (leading_exponent > 38) return false;
  if (leading_exponent < -46) {
    value = minus ? -0.0f : 0.0f;  // below half the smallest subnormal
    return true;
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
    if (leading_exponent >= 0) return false;  // too large for a finite float
    result = minus ? -0.0f : 0.0f;            // rounds to zero
  } else if (r.ec != std::errc{} || r.ptr != end) {
    return false;
  }
  value = result;
  return true;
}

bool detail::read_int_field_plain(std::string_view field, std::int32_t& value) {
  std::size_t i = 0;
  const std::size_t n = field.size();
  while (i < n && field[i] == ' ') ++i;
  bool minus = false;
  if (i < n && (field[i] == '-' || field[i] == '+')) minus = field[i++] == '-';
  const std::size_t digits = n - i;
  if (digits == 0 || digits > 9) return false;  // nine digits never leave the range
  std::int32_t magnitude = 0;
  for (; i < n; ++i) {
    const unsigned d = static_cast<unsigned char>(field[i]) - unsigned{'0'};
    if (d > 9) return false;
    magnitude = magnitude * 10 + static_cast<std::int32_t>(d);
  }
  value = minus ? -magnitude : magnitude;
  return true;
}

namespace {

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

// Powers of ten exact in single precision (5^10 < 2^24).
constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                  1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr std::uint32_t kExactIntegerLimit = std::uint32_t{1} << 24;

inline bool real_field8(const char* field, int decimals, float& value) {
  if constexpr (std::endian::native != std::endian::little) return false;
  std::uint64_t x;
  std::memcpy(&x, field, sizeof x);
  const std::uint64_t digits = digit_bytes(x);
  const std::uint64_t blanks = bytes_equal(x, ' ');
  const std::uint64_t points = bytes_equal(x, '.');
  const std::uint64_t minus = bytes_equal(x, '-');
  if ((digits | blanks | points | minus) != kBytes80 || digits == 0) return false;
  // Blanks only before the first other byte, a minus only as that byte, at
  // most one point.
  const int lead = std::countr_zero(~blanks & kBytes80);  // bit 7 of the first other byte
  if ((blanks >> lead) != 0) return false;
  if (minus != 0 && minus != (std::uint64_t{1} << lead)) return false;
  if ((points & (points - 1)) != 0) return false;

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
  if (m > kExactIntegerLimit || fraction_digits > 10) return false;
  // Both operands are exact, so the one division rounds the decimal value
  // correctly; a nonzero result is at least 1e-10, far from the subnormals.
  const float magnitude = static_cast<float>(static_cast<std::int32_t>(m)) /
                          kPowersOfTen[fraction_digits];
  // The sign goes on without a branch (signs of data are unpredictable);
  // "-0.00000" keeps its negative zero.
  const std::uint32_t sign = static_cast<std::uint32_t>(minus >> lead) << 31;
  value = std::bit_cast<float>(std::bit_cast<std::uint32_t>(magnitude) | sign);
  return true;
}

// The shape written for values below ten in magnitude, "sD.DDDDD" with s a
// blank or a minus, in each of 1, 2 or 4 consecutive F8.d fields at `fields`
// (8 bytes each): checked and converted together. False (nothing stored)
// when any of them has another shape.
template <int kCount>
inline bool point5_fields(const char* fields, float* out) {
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
  if (_mm_movemask_epi8(ok) != 0xFFFF) return false;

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
  return true;
}

}  // namespace

bool detail::read_real_field8(const char* field, int decimals, float& value) {
  return real_field8(field, decimals, value);
}

bool read_int_field(std::string_view field, std::int32_t& value) {
  if (detail::read_int_field_plain(field, value)) return true;
  return detail::read_int_field_general(field, value);
}

bool read_real_field(std::string_view field, int decimals, float& value) {
  if (field.size() == 8 && real_field8(field.data(), decimals, value)) return true;
  return detail::read_real_field_general(field, decimals, value);
}

// ---------------------------------------------------------------------------
// Output fields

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

// ---------------------------------------------------------------------------
// Read statement

ColumnRead::ColumnRead(Unit& unit, const ColumnFormat& format, bool eof_branch)
    : unit_(unit), format_(format), eof_branch_(eof_branch), fast_(fast_paths()) {}

bool ColumnRead::read_next_record() {
  if (unit_.read_record(record_) == RecordStatus::EndOfFile) {
    if (!eof_branch_) fatal(IoError::EndOfFileDuringRead, unit_.number(), unit_.shown_name());
    at_eof_ = true;
    return false;
  }
  descriptor_ = 0;
  repeat_done_ = 0;
  column_ = 0;
  return true;
}

bool ColumnRead::begin() { return read_next_record(); }

const FieldDescriptor* ColumnRead::next_field(std::string_view& field, char code_wanted) {
  if (at_eof_) return nullptr;
  const std::vector<FieldDescriptor>& list = format_.descriptors();
  if (descriptor_ == list.size() && !read_next_record()) return nullptr;  // record wrap
  const FieldDescriptor& d = list[descriptor_];
  if (d.code != code_wanted) {
    throw std::logic_error("column read: item does not match its field descriptor");
  }
  // Columns past the end of the record are blanks; the conversions read a
  // field cut short there exactly as the blank-padded one.
  const std::size_t width = static_cast<std::size_t>(d.width);
  field = column_ < record_.size() ? record_.substr(column_, width) : std::string_view{};
  column_ += width;
  if (++repeat_done_ == d.repeat) {
    ++descriptor_;
    repeat_done_ = 0;
  }
  return &d;
}

void ColumnRead::conversion_error() {
  fatal(IoError::InputConversion, unit_.number(), unit_.shown_name());
}

bool ColumnRead::get(std::int32_t& item) {
  std::string_view field;
  if (next_field(field, 'I') == nullptr) return false;
  if (!(fast_ ? read_int_field(field, item) : detail::read_int_field_general(field, item))) {
    conversion_error();
  }
  return true;
}

bool ColumnRead::get(float& item) {
  std::string_view field;
  const FieldDescriptor* d = next_field(field, 'F');
  if (d == nullptr) return false;
  if (!(fast_ ? read_real_field(field, d->decimals, item)
              : detail::read_real_field_general(field, d->decimals, item))) {
    conversion_error();
  }
  return true;
}

bool ColumnRead::get(std::span<float> items) {
  if (!fast_) {
    for (float& item : items) {
      if (!get(item)) return false;
    }
    return true;
  }
  const std::vector<FieldDescriptor>& list = format_.descriptors();
  std::size_t done = 0;
  while (done < items.size()) {
    if (at_eof_) return false;
    if (descriptor_ == list.size() && !read_next_record()) return false;  // record wrap
    const FieldDescriptor& d = list[descriptor_];
    if (d.code != 'F') {
      throw std::logic_error("column read: item does not match its field descriptor");
    }
    // The fields of this descriptor that items remain for.
    const std::size_t count =
        std::min(static_cast<std::size_t>(d.repeat - repeat_done_), items.size() - done);
    const std::size_t width = static_cast<std::size_t>(d.width);
    // Those lying whole within the record take the 8-column conversion first.
    const std::size_t whole =
        width == 8 && column_ < record_.size()
            ? std::min(count, (record_.size() - column_) / 8)
            : 0;
    const char* const start = record_.data() + column_;
    float* const out = items.data() + done;
    std::size_t k = 0;
    for (; k + 4 <= whole && point5_fields<4>(start + 8 * k, out + k); k += 4) {
    }
    if (k + 2 <= whole && point5_fields<2>(start + 8 * k, out + k)) k += 2;
    if (k + 1 <= whole && point5_fields<1>(start + 8 * k, out + k)) k += 1;
    for (; k < whole; ++k) {
      const char* const field = start + 8 * k;
      if (!real_field8(field, d.decimals, out[k]) &&
          !detail::read_real_field_general(std::string_view(field, 8), d.decimals, out[k])) {
        conversion_error();
      }
    }
    for (k = whole; k < count; ++k) {
      const std::size_t column = column_ + k * width;
      const std::string_view field =
          column < record_.size() ? record_.substr(column, width) : std::string_view{};
      if (!detail::read_real_field_general(field, d.decimals, out[k])) conversion_error();
    }
    column_ += count * width;
    repeat_done_ += static_cast<int>(count);
    if (repeat_done_ == d.repeat) {
      ++descriptor_;
      repeat_done_ = 0;
    }
    done += count;
  }
  return true;
}

bool ColumnRead::get(char& item) {
  std::string_view field;
  if (next_field(field, 'A') == nullptr) return false;
  item = field.empty() ? ' ' : field[0];
  return true;
}

// ---------------------------------------------------------------------------
// Write statement

ColumnWrite::ColumnWrite(Unit& unit, const ColumnFormat& format)
    : unit_(unit), format_(format) {}

const FieldDescriptor& ColumnWrite::next_descriptor(char code_wanted, char other_code) {
  const std::vector<FieldDescriptor>& list = format_.descriptors();
  if (descriptor_ == list.size()) {
    // Format used up with items left: end the record and start the format again.
    unit_.write_record(record_);
    record_.clear();
    descriptor_ = 0;
    repeat_done_ = 0;
  }
  const FieldDescriptor& d = list[descriptor_];
  if (d.code != code_wanted && d.code != other_code) {
    throw std::logic_error("column write: item does not match its field descriptor");
  }
  if (++repeat_done_ == d.repeat) {
    ++descriptor_;
    repeat_done_ = 0;
  }
  return d;
}

void ColumnWrite::put(std::int32_t item) {
  const FieldDescriptor& d = next_descriptor('I', 'I');
  append_int_field(record_, d.width, item);
}

void ColumnWrite::put(float item) {
  // Widening must see a subnormal as itself, not as zero, so that its sign
  // and value reach the field.
  const ExactFpScope exact;
  put(static_cast<double>(item));
}

void ColumnWrite::put(double item) {
  const FieldDescriptor& d = next_descriptor('F', 'E');
  if (d.code == 'F') {
    append_fixed_field(record_, d.width, d.decimals, item);
  } else {
    append_exponent_field(record_, d.width, d.decimals, item);
  }
}

void ColumnWrite::finish() { unit_.write_record(record_); }

}  // namespace textrec
