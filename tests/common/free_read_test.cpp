#include "free_read.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "run_frame.hpp"
#include "support/temp_folder.hpp"
#include "unit_table.hpp"

using namespace textrec;

namespace {

template <class T>
std::uint64_t bits_of(T v) {
  std::uint64_t b = 0;
  std::memcpy(&b, &v, sizeof v);
  return b;
}

// Conversions run under the floating-point mode of a run (flush-to-zero,
// denormals-are-zero); the fixture restores the previous mode afterwards.
class RunMode : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = _mm_getcsr();
    set_run_fp_mode();
  }
  void TearDown() override { _mm_setcsr(saved_); }

 private:
  unsigned saved_ = 0;
};

struct IntCase {
  const char* text;
  ReadError error;
  std::int32_t value;
};

using FreeReadIntConversion = RunMode;

TEST_F(FreeReadIntConversion, Table) {
  constexpr auto S = ReadError::Syntax;
  constexpr auto C = ReadError::Conversion;
  constexpr auto N = ReadError::None;
  const IntCase cases[] = {
      {"2000", N, 2000}, {"+2000", N, 2000}, {"2000.", N, 2000}, {"2.0e3", N, 2000},
      {"2000.9", N, 2000}, {"-0", N, 0}, {"42.", N, 42}, {"3.0", N, 3}, {"4.7", N, 4},
      {"-4.7", N, -4}, {".5", N, 0}, {"1e3", N, 1000}, {"1E3", N, 1000}, {"1d3", N, 1000},
      {"1.5q2", N, 150}, {"5e", N, 5}, {"4.9999999999999999", N, 5}, {"1.5+3", N, 1500},
      {"2147483647", N, 2147483647}, {"-2147483648", N, -2147483647 - 1},
      {"000000000000000000000042", N, 42}, {"2147483647.9", N, 2147483647},
      {"-2147483648.9", N, -2147483647 - 1},
      // Out of range, sign inside the digits, words, quotes, logical values.
      {"3000000000", C, 0}, {"2147483648", C, 0}, {"-2147483649", C, 0}, {"2.5e9", C, 0},
      {"1e400", C, 0}, {"1+3", C, 0}, {"-1-3", C, 0}, {"INF", C, 0}, {"-inf", C, 0},
      {"NaN", C, 0}, {"nope", C, 0}, {"Infinity", C, 0}, {"'12'", C, 0}, {"\"12", C, 0},
      {"T", C, 0}, {"f", C, 0}, {".TRUE.", C, 0}, {".f", C, 0}, {"TRUE", C, 0},
      {"true", C, 0}, {"Fred", C, 0}, {"T5", C, 0}, {".Tabc", C, 0}, {"INFx", C, 0},
      // Not numbers.
      {"abc", S, 0}, {"20x0", S, 0}, {"-", S, 0}, {"+", S, 0}, {"0x10", S, 0},
      {"12abc", S, 0}, {"1.2.3", S, 0}, {"e5", S, 0}, {"5-", S, 0}, {"1e+", S, 0},
      {"1;", S, 0}, {"(1", S, 0}, {".", S, 0}, {"*5", S, 0}, {"-T", S, 0},
      {".5T", S, 0}, {"..T", S, 0},
  };
  for (const IntCase& c : cases) {
    std::int32_t v = 77;
    EXPECT_EQ(convert_int(c.text, v).error, c.error) << c.text;
    EXPECT_EQ(v, c.error == N ? c.value : 77) << c.text;
  }
}

template <class T>
struct RealCase {
  std::string text;
  ReadError error;
  T value;
};

// Bitwise check (signed zeros and subnormals included); any NaN matches NaN.
template <class T>
void check_real(const std::vector<RealCase<T>>& cases) {
  for (const RealCase<T>& c : cases) {
    T v = T(77);
    const std::string shown = c.text.substr(0, 40);
    ASSERT_EQ(convert_real(c.text, v).error, c.error) << shown;
    if (c.error != ReadError::None) {
      EXPECT_EQ(bits_of(v), bits_of(T(77))) << shown;
    } else if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(v)) << shown;
    } else {
      EXPECT_EQ(bits_of(v), bits_of(c.value)) << shown;
    }
  }
}

using FreeReadRealConversion = RunMode;

TEST_F(FreeReadRealConversion, DoubleTable) {
  constexpr auto S = ReadError::Syntax;
  constexpr auto C = ReadError::Conversion;
  constexpr auto N = ReadError::None;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double max = std::numeric_limits<double>::max();
  // 10^-71 written with 70 zeros, scaled back by a D exponent: longer than
  // the small rewrite buffer.
  const std::string long_d = "0." + std::string(70, '0') + "1D+71";
  const std::string digits_20000 = "1" + std::string(19999, '0') + "e-19999";
  // Below or above the range whatever the sign of the written exponent.
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const std::string huge = "1" + std::string(400, '0') + "e-10";
  const std::string halfway_long = "9007199254740993." + std::string(300, '0') + "1";
  check_real<double>({
      {"1.0D0", N, 1.0}, {"1.0d0", N, 1.0}, {"1.0E+00", N, 1.0}, {"1.0Q0", N, 1.0},
      {"1+0", N, 1.0}, {"1.0e", N, 1.0}, {"1", N, 1.0}, {"1.0d", N, 1.0}, {"1.5e", N, 1.5},
      {"1+3", N, 1000.0}, {"1.5-3", N, 0.0015}, {"1.5+03", N, 1500.0}, {"5.", N, 5.0},
      {".5", N, 0.5}, {"+.5", N, 0.5}, {"-2.5q-1", N, -0.25},
      {"0.529177249D+00", N, 0.529177249}, {"0.1", N, 0.1},
      {"-0.0", N, -0.0}, {"0", N, 0.0}, {"0e99999999999999999999", N, 0.0},
      {"1.7976931348623158e308", N, max}, {"4.9e-324", N, 4.9e-324},
      {"1e-400", N, 0.0}, {"-1e-400", N, -0.0}, {"1e-99999999999999999999", N, 0.0},
      {"-0.00001d-99999", N, -0.0}, {tiny, N, 0.0}, {"-" + tiny + "d+5", N, -0.0}, {long_d, N, 1.0}, {digits_20000, N, 1.0},
      {"9007199254740993", N, 9007199254740992.0},  // tie: to even
      {halfway_long, N, 9007199254740994.0},        // just above the tie
      {"Infinity", N, inf}, {"-inf", N, -inf}, {"+InFiNiTy", N, inf}, {"INF", N, inf},
      {"NaN", N, nan}, {"nan(1)", N, nan}, {"NAN()", N, nan}, {"-nan", N, nan},
      // Beyond the range, words that are not INF/INFINITY/NAN, quotes, logicals.
      {"1e400", C, 0}, {"-1e400", C, 0}, {"1.7976931348623159e308", C, 0},
      {"1e99999999999999999999", C, 0}, {"1" + std::string(400, '0'), C, 0},
      {huge, C, 0},
      {"INFINIT", C, 0}, {"INFINITE", C, 0}, {"NAB", C, 0}, {"nan(1", C, 0},
      {"nan(1)x", C, 0}, {"n", C, 0}, {"'1.0'", C, 0}, {"T", C, 0}, {"F", C, 0},
      {"t", C, 0}, {".false.", C, 0}, {"FALSE", C, 0}, {"TRUE", C, 0}, {"true", C, 0},
      {"Fred", C, 0}, {"T5", C, 0}, {".Tabc", C, 0}, {"INFx", C, 0},
      // Not numbers.
      {"x1", S, 0}, {"1x", S, 0}, {"5.5.5", S, 0}, {"++1", S, 0}, {"1ee3", S, 0},
      {"1e3e", S, 0}, {"1.0e1.0", S, 0}, {".e3", S, 0}, {".", S, 0}, {"+", S, 0},
      {"-", S, 0}, {"0x1p3", S, 0}, {"1_5", S, 0}, {"5E+", S, 0}, {"1e+", S, 0},
      {"5-", S, 0}, {"(1.0,2.0)", S, 0}, {"5;", S, 0}, {"1.0;2.0", S, 0}, {"-T", S, 0},
      {"abc", S, 0}, {".5T", S, 0},
      {"e", S, 0}, {"1d3.", S, 0},
  });
}

TEST_F(FreeReadRealConversion, SingleTable) {
  constexpr auto S = ReadError::Syntax;
  constexpr auto C = ReadError::Conversion;
  constexpr auto N = ReadError::None;
  float subnormal;  // nearest single-precision number to 1e-40
  const std::uint32_t subnormal_bits = 0x000116c2;
  std::memcpy(&subnormal, &subnormal_bits, sizeof subnormal);
  check_real<float>({
      {"0.1", N, 0.1f}, {"1.0D0", N, 1.0f}, {"1+0", N, 1.0f}, {"-1.5-1", N, -0.15f},
      {"3.4028235e38", N, std::numeric_limits<float>::max()}, {"1e-40", N, subnormal},
      {"1e-46", N, 0.0f}, {"-1e-46", N, -0.0f}, {"-0.0", N, -0.0f},
      {"-Inf", N, -std::numeric_limits<float>::infinity()},
      {"nan(abc)", N, std::numeric_limits<float>::quiet_NaN()},
      {"1e39", C, 0}, {"3.4028236e38", C, 0}, {"-1d39", C, 0}, {"F", C, 0},
      {"abc", S, 0}, {"1.0/", S, 0},
  });
}

// ---------------------------------------------------------------------------
// Plain numbers take the fast scanner: one pass with an exact division where
// mantissa and power allow it, std::from_chars on the scanned characters
// otherwise. It must give the bits of the general conversion and leave every
// other form, and every result out of range, to the general rules.

template <class T>
T correctly_rounded(std::string_view text) {
  T value{};
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(ec == std::errc() && ptr == text.data() + text.size()) << text;
  return value;
}

// True when the fast scanner takes the whole token; its value in `value`.
template <class T>
bool taken_fast(std::string_view token, T& value) {
  // As in a unit's buffer: a line feed after the token, then padding.
  const std::string record = std::string(token) + "\n" + std::string(16, '\0');
  const ReadResult r = scan::read_real(record.data(), value);
  return r.ok() && r.end == record.data() + token.size();
}

template <class T>
bool taken_fast(std::string_view token) {
  T value{};
  return taken_fast(token, value);
}

// When the fast scanner takes the token, the general conversion takes it
// too, to the same bits.
template <class T>
void expect_fast_as_general(std::string_view token) {
  T fast = T(77);
  if (!taken_fast(token, fast)) return;
  T general = T(77);
  ASSERT_EQ(convert_real(token, general).error, ReadError::None) << token;
  EXPECT_EQ(bits_of(fast), bits_of(general)) << token;
}

struct PlainCase {
  const char* token;
  const char* decimal;  // the same number as std::from_chars reads it
  bool fast_double;     // taken by the fast scanner into double precision
  bool fast_float;      // and into single precision
};

TEST_F(FreeReadRealConversion, PlainNumberLimits) {
  const PlainCase cases[] = {
      // Mantissas up to 2^53 (double) and 2^24 (single) take the division,
      // larger ones from_chars; 2^53 + 1, 2^53 + 3 and 2^24 + 1 are ties.
      {"9007199254740992", "9007199254740992", true, true},
      {"9007199254740993", "9007199254740993", true, true},
      {"9007199254740995", "9007199254740995", true, true},
      {"-900719925474099.2e-7", "-900719925474099.2e-7", true, true},
      {"16777216", "16777216", true, true},
      {"16777217", "16777217", true, true},
      {"-16777219", "-16777219", true, true},
      {"1677721.7", "1677721.7", true, true},
      {"1234.5678", "1234.5678", true, true},
      {"900719925474.0992", "900719925474.0992", true, true},
      {"900719925474.0993", "900719925474.0993", true, true},
      // The weights of a list-directed writer: 16 digits, often above 2^53.
      {"9.999999999999999E-002", "9.999999999999999e-2", true, true},
      {"1.234567890123456E-008", "1.234567890123456e-8", true, true},
      {"-1.234567890123456E-008", "-1.234567890123456e-8", true, true},
      {"+1.234567890123456E-008", "1.234567890123456e-8", true, true},
      {"9.007199254740993E-002", "9.007199254740993e-2", true, true},
      {"0.999999999999999", "0.999999999999999", true, true},
      // 17 to 19 significant digits; 20 leave the scanner, leading zeros do
      // not count.
      {"0.12345678901234567", "0.12345678901234567", true, true},
      {"-1.2345678901234567E+025", "-1.2345678901234567e25", true, true},
      {"1234567890123456789", "1234567890123456789", true, true},
      {"12345678901234567890", "12345678901234567890", false, false},
      {"9999999999999999999e-3", "9999999999999999999e-3", true, true},
      {"00000000000000000000000000015", "15", true, true},
      {"0.0000000000000000000001", "1e-22", true, true},
      {"0.00000000000000000000001", "1e-23", true, true},
      // Powers of ten: exact up to 10^22 (double) and 10^10 (single), from
      // from_chars beyond.
      {"1e22", "1e22", true, true},       {"1e23", "1e23", true, true},
      {"-1E-22", "-1e-22", true, true},   {"1e-23", "1e-23", true, true},
      {"4.5e+21", "4.5e21", true, true},  {"123.456e-20", "123.456e-20", true, true},
      {"1e10", "1e10", true, true},       {"1e11", "1e11", true, true},
      {"1e-10", "1e-10", true, true},     {"3e-11", "3e-11", true, true},
      {"1e0000000000001", "1e1", true, true},
      {"8.5e-38", "8.5e-38", true, true}, {"-6.02214076e+23", "-6.02214076e23", true, true},
      // Halfway between two doubles beyond 2^53 and 10^22: ties to even.
      {"9007199254740993e+10", "9007199254740993e10", true, true},
      {"1.0000000000000001110223", "1.0000000000000001110223", false, false},
      {"1.00000000000000011102e0", "1.00000000000000011102", false, false},
      {"1.000000000000000111e0", "1.000000000000000111", true, true},
      // Extremes of single precision, normal and subnormal.
      {"3.4028235e38", "3.4028235e38", true, true},
      {"1.17549435e-38", "1.17549435e-38", true, true},
      {"1.4e-45", "1.4e-45", true, true},
      {"-1e-40", "-1e-40", true, true},
      // Shapes of the run files.
      {"0.1", "0.1", true, true},         {"-0.9986987138", "-0.9986987138", true, true},
      {"0.611996", "0.611996", true, true}, {"+.5", ".5", true, true},
      {"5.", "5", true, true},            {"0.529177249E+00", "0.529177249", true, true},
      {"-0.99863124713965", "-0.99863124713965", true, true},
      // Zero keeps its sign, whatever the exponent.
      {"-0.0", "-0.0", true, true},       {"-0", "-0", true, true},
      {"0e-400", "0", true, true},        {"-.000e+77", "-0", true, true},
      {"-0.000000000000000E+000", "-0", true, true},
      // Left to the general rules: other exponent letters, a sign alone as
      // exponent, a letter without digits.
      {"1.5D3", "1.5e3", false, false},   {"1.5d-3", "1.5e-3", false, false},
      {"-1.5q2", "-1.5e2", false, false}, {"1.5-3", "1.5e-3", false, false},
      {"1.5+3", "1.5e3", false, false},   {"2.5e", "2.5", false, false},
      {"1.234567890123456D-008", "1.234567890123456e-8", false, false},
  };
  for (const PlainCase& c : cases) {
    double d = 77;
    float f = 77;
    ASSERT_EQ(convert_real(c.token, d).error, ReadError::None) << c.token;
    ASSERT_EQ(convert_real(c.token, f).error, ReadError::None) << c.token;
    EXPECT_EQ(bits_of(d), bits_of(correctly_rounded<double>(c.decimal))) << c.token;
    EXPECT_EQ(bits_of(f), bits_of(correctly_rounded<float>(c.decimal))) << c.token;
    EXPECT_EQ(taken_fast<double>(c.token), c.fast_double) << c.token;
    EXPECT_EQ(taken_fast<float>(c.token), c.fast_float) << c.token;
    expect_fast_as_general<double>(c.token);
    expect_fast_as_general<float>(c.token);
  }
}

// Results out of range are the general conversion's: below the range a zero
// of the sign, above it an error. The fast scanner declines them all and
// takes the subnormals std::from_chars gives (whatever the run's
// flush-to-zero mode, as on the general path).
template <class T>
bool in_range(std::string_view token) {
  T value{};
  const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  return ec == std::errc() && ptr == token.data() + token.size();
}

TEST_F(FreeReadRealConversion, PlainNumbersAtTheEndsOfTheRange) {
  constexpr auto C = ReadError::Conversion;
  constexpr auto N = ReadError::None;
  const struct {
    const char* token;
    ReadError double_error, float_error;
    double double_value;  // with a None error
    float float_value;
  } cases[] = {
      {"1.7976931348623157e308", N, C, 1.7976931348623157e308, 0},
      {"-1.7976931348623159e308", C, C, 0, 0},
      {"1e400", C, C, 0, 0},
      {"3.5e38", N, C, 3.5e38, 0},
      {"-1.2345678901234567E+039", N, C, -1.2345678901234567e39, 0},
      {"2.2250738585072014e-308", N, N, 2.2250738585072014e-308, 0.0f},
      {"2.2250738585072011e-308", N, N, 2.2250738585072011e-308, 0.0f},
      {"-4.9406564584124654e-324", N, N, -4.9406564584124654e-324, -0.0f},
      {"2.4703282292062328e-324", N, N, 4.9406564584124654e-324, 0.0f},
      {"-2.4703282292062327e-324", N, N, -0.0, -0.0f},
      {"1e-310", N, N, 1e-310, 0.0f},
      {"1e-400", N, N, 0.0, 0.0f},
      {"-7e-46", N, N, -7e-46, -0.0f},
      {"1.2345678901234567e-50", N, N, 1.2345678901234567e-50, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(taken_fast<double>(c.token), in_range<double>(c.token)) << c.token;
    EXPECT_EQ(taken_fast<float>(c.token), in_range<float>(c.token)) << c.token;
    double d = 77;
    float f = 77;
    ASSERT_EQ(convert_real(c.token, d).error, c.double_error) << c.token;
    ASSERT_EQ(convert_real(c.token, f).error, c.float_error) << c.token;
    EXPECT_EQ(bits_of(d), bits_of(c.double_error == N ? c.double_value : 77.0)) << c.token;
    EXPECT_EQ(bits_of(f), bits_of(c.float_error == N ? c.float_value : 77.0f)) << c.token;
    expect_fast_as_general<double>(c.token);
    expect_fast_as_general<float>(c.token);
  }
}

TEST_F(FreeReadIntConversion, PlainIntegerLimits) {
  constexpr auto C = ReadError::Conversion;
  constexpr auto N = ReadError::None;
  const IntCase cases[] = {
      {"2147483647", N, 2147483647}, {"+2147483647", N, 2147483647},
      {"-2147483648", N, -2147483647 - 1}, {"-0000000000002147483648", N, -2147483647 - 1},
      {"-0", N, 0}, {"+0", N, 0},
      // Beyond 32 bits, also where 32-bit arithmetic would wrap to a small value.
      {"2147483648", C, 0}, {"-2147483649", C, 0}, {"4294967338", C, 0},
      {"99999999999999999999", C, 0}, {"18446744073709551658", C, 0},
  };
  for (const IntCase& c : cases) {
    std::int32_t v = 77;
    EXPECT_EQ(convert_int(c.text, v).error, c.error) << c.text;
    EXPECT_EQ(v, c.error == N ? c.value : 77) << c.text;
  }
}

// Tokens of the shapes numbers take in run files, fixed and exponent
// notation with 1 to 20 digits, made by a fixed-seed generator.
std::string random_token(std::mt19937_64& random) {
  const std::uint64_t r = random();
  std::string token;
  if (r & 1) token += '-';
  const int digits = 1 + static_cast<int>((r >> 1) % 20);
  const bool exponent_form = ((r >> 6) & 3) == 0;
  const bool has_point = !exponent_form || ((r >> 8) & 1) != 0;
  const int before_point = static_cast<int>((r >> 9) % static_cast<std::uint64_t>(digits + 1));
  // Leading zeros now and then, as in 0.0003162087.
  const int zeros = ((r >> 14) & 3) == 0 ? static_cast<int>((r >> 16) % 8) : 0;
  for (int i = 0; i < digits; ++i) {
    if (has_point && i == before_point) token += '.';
    const char digit = i < zeros ? '0' : static_cast<char>('0' + random() % 10);
    token += digit;
  }
  if (has_point && before_point == digits) token += '.';
  if (exponent_form) {
    token += ((r >> 20) & 1) != 0 ? 'E' : 'e';
    const int exponent = static_cast<int>((r >> 21) % 61) - 30;
    if (exponent < 0) {
      token += '-';
    } else if (((r >> 28) & 1) != 0) {
      token += '+';
    }
    if (((r >> 29) & 3) == 0) token += '0';
    token += std::to_string(exponent < 0 ? -exponent : exponent);
  }
  return token;
}

template <class T>
void expect_correctly_rounded(const std::string& token) {
  T expected{};
  const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), expected);
  // Out of single-precision range: not what this comparison is about.
  if (ec != std::errc()) return;
  ASSERT_EQ(ptr, token.data() + token.size()) << token;
  T value{};
  ASSERT_EQ(convert_real(token, value).error, ReadError::None) << token;
  ASSERT_EQ(bits_of(value), bits_of(expected)) << token;
  expect_fast_as_general<T>(token);
}

TEST_F(FreeReadRealConversion, RandomPlainNumbersAgreeWithCorrectRounding) {
  std::mt19937_64 random(20240611);
  long taken = 0;
  for (int n = 0; n < 1000000; ++n) {
    const std::string token = random_token(random);
    expect_correctly_rounded<double>(token);
    expect_correctly_rounded<float>(token);
    if (taken_fast<double>(token)) ++taken;
  }
  // The sample must exercise the fast scanner, not only the general
  // conversion (it declines only tokens of 20 digits).
  EXPECT_GT(taken, 900000);
}

// ---------------------------------------------------------------------------
// Statements on a unit.

class FreeReadStatement : public RunMode {
 protected:
  static constexpr int kUnit = 7;

  void TearDown() override {
    close_unit(kUnit);
    RunMode::TearDown();
  }

  Unit& open_with(const std::string& content) {
    const std::string path = (folder_ / ("input" + std::to_string(++files_))).string();
    test_support::write_file(path, content);
    EXPECT_TRUE(open_input(kUnit, path, InputAccess::ReadOnly));
    return unit(kUnit);
  }

 private:
  test_support::TempFolder folder_{"free_read_test"};
  int files_ = 0;
};

// A box record: step number and six double-precision values; -1 marks a
// value the statement left unchanged.
struct Box {
  std::int32_t nstep = -1;
  double v[6] = {-1, -1, -1, -1, -1, -1};
  bool completed = false;
};

Box read_box(Unit& u) {
  Box box;
  FreeRead r(u, true);
  bool ok = r.get(box.nstep);
  for (double& x : box.v) ok = ok && r.get(x);
  box.completed = ok;
  EXPECT_EQ(ok, r.ok());
  return box;
}

std::string show(const Box& b) {
  std::string s = std::to_string(b.nstep);
  for (double x : b.v) {
    s += ' ';
    s += std::to_string(x);
  }
  s += b.completed ? " done" : " eof";
  return s;
}

struct BoxCase {
  const char* input;
  const char* expected;  // show() of the box after one statement
};

TEST_F(FreeReadStatement, BoxRecords) {
  const BoxCase cases[] = {
      {"5 1.0 / 3.0\n", "5 1.000000 -1.000000 -1.000000 -1.000000 -1.000000 -1.000000 done"},
      {"5,,2.0,3.0,4.0,5.0,6.0\n", "5 -1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 done"},
      {"5 3*1.5 2.0 2*\n", "5 1.500000 1.500000 1.500000 2.000000 -1.000000 -1.000000 done"},
      // Over three lines; the rest of the last is skipped.
      {"5\n1 2 3\n4 5 6 7 junk\n", "5 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 done"},
      // A comma at a line end or line start joins the line end: no null.
      {"5,\n1,2,3,4,5,6\n", "5 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 done"},
      {"5\n,1,2,3,4,5,6\n", "5 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 done"},
      {"5 ,\t\n\n , 1 2 3 4 5 6\n", "5 -1.000000 1.000000 2.000000 3.000000 4.000000 5.000000 done"},
      // Comma at the start, comma after comma; tabs and blanks around them.
      {",\t7 , , 1,2/", "-1 7.000000 -1.000000 1.000000 2.000000 -1.000000 -1.000000 done"},
      // A repeat runs over items of different kinds; r* gives nulls.
      {"2*7 3* 8 9\n", "7 7.000000 -1.000000 -1.000000 -1.000000 8.000000 9.000000 done"},
      {"2*4.5 5*,\n", "4 4.500000 -1.000000 -1.000000 -1.000000 -1.000000 -1.000000 done"},
      // Blank and empty lines before the first value add nothing.
      {"\n   \n\t\n5 1 2 3 4 5 6", "5 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 done"},
      // End of file after three values: those keep their new values.
      {"5 1.0\n2.0\n", "5 1.000000 2.000000 -1.000000 -1.000000 -1.000000 -1.000000 eof"},
      {"", "-1 -1.000000 -1.000000 -1.000000 -1.000000 -1.000000 -1.000000 eof"},
      {"\n\n", "-1 -1.000000 -1.000000 -1.000000 -1.000000 -1.000000 -1.000000 eof"},
      // A pending repeat is cut by the end of file.
      {"1 2*3", "1 3.000000 3.000000 -1.000000 -1.000000 -1.000000 -1.000000 eof"},
  };
  for (const BoxCase& c : cases) {
    Unit& u = open_with(c.input);
    EXPECT_EQ(show(read_box(u)), c.expected) << c.input;
    close_unit(kUnit);
  }
}

TEST_F(FreeReadStatement, NextStatementStartsOnTheNextLine) {
  // The first statement ends inside line 3 with a repeat still pending; both
  // the rest of that line and the repeat are dropped.
  Unit& u = open_with("5\n1 2 3\n4 5 6 3*9 8\n6 10 20 30 40 50 60\n");
  Box first = read_box(u);
  EXPECT_EQ(show(first), "5 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 done");
  Box second = read_box(u);
  EXPECT_EQ(show(second), "6 10.000000 20.000000 30.000000 40.000000 50.000000 60.000000 done");
  Box third = read_box(u);
  EXPECT_FALSE(third.completed);
}

TEST_F(FreeReadStatement, NumbersAtTheEndOfAFileWithoutLineFeedEndThere) {
  // More than two buffers of long digit runs, so that the last record is
  // read after the buffer was refilled and old bytes lie behind it. The last
  // record has no line feed and ends in a digit or a point; shifting it byte
  // by byte puts a digit of the old content right after it in some cases.
  const std::string line = "   12 1.2345678901234567\n";
  std::string content;
  while (content.size() < (std::size_t{600} << 10)) content += line;
  const struct {
    const char* last;
    double value;
  } cases[] = {{"34 9.5", 9.5}, {"34 9.", 9.0}, {"34 7", 7.0}};
  for (const auto& c : cases) {
    for (std::size_t shift = 0; shift < line.size(); ++shift) {
      Unit& u = open_with(content + std::string(shift, ' ') + c.last);
      std::size_t records = 0;
      std::int32_t index = 0;
      double value = 0.0;
      for (;;) {
        FreeRead r(u, true);
        if (!r.get_each(index, value)) break;
        ++records;
      }
      EXPECT_EQ(records, content.size() / line.size() + 1) << c.last << " shift " << shift;
      EXPECT_EQ(index, 34) << c.last << " shift " << shift;
      EXPECT_EQ(value, c.value) << c.last << " shift " << shift;
      close_unit(kUnit);
    }
  }
}

TEST_F(FreeReadStatement, EndOfFileStaysMet) {
  Unit& u = open_with("3\n");
  FreeRead r(u, true);
  std::int32_t a = 0;
  std::int32_t b = 11;
  double d = 2.5;
  EXPECT_TRUE(r.get(a));
  EXPECT_FALSE(r.get(b));
  EXPECT_FALSE(r.get(d));
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 11);
  EXPECT_EQ(d, 2.5);
}

TEST_F(FreeReadStatement, CountThenThatManyIntegers) {
  // A value read earlier fixes how many items follow, in one statement.
  Unit& u = open_with("3, 7 8\n9 10\n");
  FreeRead r(u, false);
  std::int32_t count = 0;
  r.get(count);
  std::vector<std::int32_t> items(static_cast<std::size_t>(count));
  for (std::int32_t& x : items) r.get(x);
  EXPECT_EQ(items, (std::vector<std::int32_t>{7, 8, 9}));
}

struct PromptCase {
  const char* input;
  std::int32_t nstep;
};

TEST_F(FreeReadStatement, PromptInputs) {
  const PromptCase cases[] = {
      {"2000\n", 2000},   {"  2000  junk\n", 2000}, {"+2000\n", 2000}, {"2000.\n", 2000},
      {"2.0e3\n", 2000},  {"2000.9\n", 2000},       {"2*2000\n", 2000}, {"-0\n", 0},
      {"\n  \n2000", 2000}, {"2000,abc", 2000},     {"2000/", 2000},
  };
  for (const PromptCase& c : cases) {
    Unit& u = open_with(c.input);
    std::int32_t nstep = -9;
    FreeRead r(u, false);
    EXPECT_TRUE(r.get(nstep));
    EXPECT_EQ(nstep, c.nstep) << c.input;
    close_unit(kUnit);
  }
}

// One statement into items of the given kinds ('i' integer, 'f' single,
// 'd' double precision), each holding -1 before; shows what it left there.
std::string read_items(Unit& u, std::string_view kinds) {
  FreeRead r(u, true);
  std::string shown;
  bool ok = true;
  for (const char kind : kinds) {
    char text[32];
    char* end = text;
    if (kind == 'i') {
      std::int32_t v = -1;
      if (ok) ok = r.get(v);
      end = std::to_chars(text, text + sizeof text, v).ptr;
    } else if (kind == 'f') {
      float v = -1;
      if (ok) ok = r.get(v);
      end = std::to_chars(text, text + sizeof text, v).ptr;
    } else {
      double v = -1;
      if (ok) ok = r.get(v);
      end = std::to_chars(text, text + sizeof text, v).ptr;
    }
    shown.append(text, end);
    shown += ' ';
  }
  shown += ok ? "done" : "eof";
  return shown;
}

struct ItemsCase {
  const char* input;
  const char* kinds;
  const char* expected;
};

// Plain numbers next to every kind of separator, and values that look plain
// at first but are not (repeats, other exponent forms).
TEST_F(FreeReadStatement, PlainValuesAndTheirSeparators) {
  const ItemsCase cases[] = {
      {"7 8.5 -0.25\n", "idd", "7 8.5 -0.25 done"},
      {"\t-3\t+4.5e1\t.5\r\n", "idf", "-3 45 0.5 done"},
      {"12 1.5", "id", "12 1.5 done"},
      {"12 1.5", "idd", "12 1.5 -1 eof"},
      {"1\n\n  2.5\n", "id", "1 2.5 done"},
      {"7,8.5/9\n", "idd", "7 8.5 -1 done"},
      {"7 8.5/\n9\n", "idd", "7 8.5 -1 done"},
      {"7,8.5,,9\n", "iddd", "7 8.5 -1 9 done"},
      {"7 , 8.5 ,\n9\n", "idd", "7 8.5 9 done"},
      {"7 8.5,\n,9\n", "idd", "7 8.5 -1 done"},
      // r* and r*c begin like a plain number.
      {"2* 0.5\n", "iid", "-1 -1 0.5 done"},
      {"2*7 1.5\n", "iid", "7 7 1.5 done"},
      {"3*2.5\n", "ddf", "2.5 2.5 2.5 done"},
      // Other forms after the start of a number.
      {"1.5D3 1.5-3 5e 2.\n", "dddi", "1500 0.0015 5 2 done"},
      {"4.7 -0 -0.0\n", "iid", "4 0 -0 done"},
  };
  for (const ItemsCase& c : cases) {
    Unit& u = open_with(c.input);
    EXPECT_EQ(read_items(u, c.kinds), c.expected) << c.input;
    close_unit(kUnit);
  }
}

// Items read together, as runs of doubles or as a list of items of any kind,
// give what the same items read one by one give: nulls, slashes, repeats and
// the end of the file among them, and values that go on over the next
// records.
TEST_F(FreeReadStatement, ItemsReadTogetherReadLikeItemByItem) {
  const char* inputs[] = {
      "1 0.5 0.25 0.125 2 3 4\n",
      "1 0.5 0.25\n 0.125\n\n 2,3 4 junk\n",
      "1 0.5, ,0.125 2*7 5\n",
      ",1 0.5 0.25/ 9 9 9\n",
      "1, 3*0.5 2* 6\n",
      "1 0.5 0.25\n",
      "1 0.5 1.5D0 -2.5e1 .5 5.\n",
      "1\t0.5\t,\t0.25,\n,0.125 6 7\n",
      "7.9 1 2 3 4 5 6\n",
  };
  for (const char* input : inputs) {
    std::string shown[3];
    for (int pass = 0; pass < 3; ++pass) {
      Unit& u = open_with(input);
      FreeRead r(u, true);
      std::int32_t index = -1;
      double v[6] = {-1, -1, -1, -1, -1, -1};
      bool ok = false;
      if (pass == 0) {
        ok = r.get(index);
        for (double& x : v) ok = ok && r.get(x);
      } else if (pass == 1) {
        ok = r.get(index) && r.get(std::span<double>(v, 2)) && r.get(std::span<double>(v + 2, 4));
      } else {
        ok = r.get_each(index, v[0], v[1], v[2]) && r.get_each(v[3], v[4]) && r.get_each(v[5]);
      }
      shown[pass] = std::to_string(index);
      for (double x : v) {
        shown[pass] += ' ';
        shown[pass] += std::to_string(x);
      }
      shown[pass] += ok ? " done" : " eof";
      close_unit(kUnit);
    }
    EXPECT_EQ(shown[1], shown[0]) << input;
    EXPECT_EQ(shown[2], shown[0]) << input;
  }
}

struct FatalCase {
  const char* input;
  int status;
};

// One integer and two single-precision values, no end-of-file branch.
void read_int_and_reals(Unit& u) {
  FreeRead r(u, false);
  std::int32_t n = 0;
  float a = 0;
  float b = 0;
  r.get(n);
  r.get(a);
  r.get(b);
}

// The same statement with the integer's value dropped, in both item forms.
void read_unused_int_and_reals(Unit& u) {
  FreeRead r(u, false);
  UnusedInt n;
  float a = 0;
  float b = 0;
  r.get(n);
  r.get_each(a, b);
}

void read_unused_int_and_reals_together(Unit& u) {
  FreeRead r(u, false);
  UnusedInt n;
  float a = 0;
  float b = 0;
  r.get_each(n, a, b);
}

TEST_F(FreeReadStatement, UnusedIntegerItemsReadLikeIntegerItems) {
  // Whatever the integer's form (plain, signed, ten digits, a real, a null, a
  // repeat), the items after it get the same values as after an integer item.
  const char* inputs[] = {
      "1 0.5 0.25\n",        "-12 0.5 0.25\n",     "+3,0.5,0.25\n",     "123456789 0.5 0.25\n",
      "1234567890 0.5 0.25\n", "7.9 0.5 0.25\n",     "-7.9e0 0.5 0.25\n", ", 0.5 0.25\n",
      "2*3 0.25\n",          "3*\n0.5\n",          "1/ 0.5 0.25\n",     "1\t0.5\n\n0.25\n",
      "0012 0.5 0.25",        "1 0.5\n",
  };
  for (const char* input : inputs) {
    std::string shown[3];
    for (int pass = 0; pass < 3; ++pass) {
      Unit& u = open_with(input);
      FreeRead r(u, true);
      double v[2] = {-1, -1};
      bool ok = false;
      if (pass == 0) {
        std::int32_t index = -1;
        ok = r.get_each(index, v[0], v[1]);
      } else if (pass == 1) {
        UnusedInt index;
        ok = r.get_each(index, v[0], v[1]);
      } else {
        UnusedInt index;
        ok = r.get(index) && r.get(v[0]) && r.get(v[1]);
      }
      shown[pass] = std::to_string(v[0]) + ' ' + std::to_string(v[1]) + (ok ? " done" : " eof");
      close_unit(kUnit);
    }
    EXPECT_EQ(shown[1], shown[0]) << input;
    EXPECT_EQ(shown[2], shown[0]) << input;
  }
}

TEST_F(FreeReadStatement, FatalErrors) {
  const FatalCase cases[] = {
      {"abc\n", 59},      {"20x0\n", 59},         {"-\n", 59},        {"- 5 1 2\n", 59},
      {"5;1.0;2.0\n", 59}, {"0*5 1 2\n", 59},     {"5 2*x\n", 59},    {"5 (1.0,2.0) 3\n", 59},
      {"3000000000\n", 64}, {"INF 1 2\n", 64},    {"5 'a' 1\n", 64},  {"5 1 .TRUE.\n", 64},
      {"5 1e39 1\n", 64}, {"1+3 1 2\n", 64},      {"2*1.5e39\n", 64},
      {"5 1.5x 2\n", 59}, {"5 1.5,2.5;\n", 59},   {"2147483648 1 2\n", 64},
      {"", 24},           {"\n\n", 24},           {"5 1.0\n", 24},    {"5 1*1\n\n", 24},
  };
  for (const FatalCase& c : cases) {
    Unit& u = open_with(c.input);
    const std::string pattern = "severe \\(" + std::to_string(c.status) + "\\)";
    EXPECT_EXIT(read_int_and_reals(u), ::testing::ExitedWithCode(c.status), pattern) << c.input;
    close_unit(kUnit);
    for (void (*read)(Unit&) : {read_unused_int_and_reals, read_unused_int_and_reals_together}) {
      Unit& again = open_with(c.input);
      EXPECT_EXIT(read(again), ::testing::ExitedWithCode(c.status), pattern) << c.input;
      close_unit(kUnit);
    }
  }
}

}  // namespace
