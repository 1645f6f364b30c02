/*
 * Tests the fixed-column text reader and writer: parsing format text into field descriptors,
 * single-field integer and real conversion, fixed and exponent output fields, and ColumnRead and
 * ColumnWrite statements on files in a temporary folder. Checks compare float bit patterns rather
 * than values, so signed zeros, NaN and subnormals are told apart. The quick conversions are
 * checked on random fields against read_int_field_general and read_real_field_general, which act
 * as the reference. Several tests run under RunFpMode, which switches on flush-to-zero and
 * denormals-are-zero as the run does. Fatal errors are checked with death tests on the exit code
 * and the message naming unit and file.
 */
#include "column_format.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "exact_scan.hpp"
#include "run_frame.hpp"
#include "support/temp_folder.hpp"
#include "unit_table.hpp"

using namespace textrec;

namespace {

// Comparing bits makes -0.0 differ from 0.0, lets two NaNs compare equal, and needs no float
// arithmetic that the run mode could flush.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// The F8.5 field "sD.DDDDD" of v / 100000 (v from 0 to 999999).
std::string point5_field(bool minus, int v) {
  // Example: minus false and v = 391500 put '3' in column 1 and then, from the last column back,
  // the digits 0, 0, 5, 1, 9, giving " 3.91500"; v = 39150 gives " 0.39150".
  std::string field = minus ? "-0.00000" : " 0.00000";
  field[1] = static_cast<char>('0' + v / 100000);
  for (int k = 7; k >= 3; --k, v /= 10) field[k] = static_cast<char>('0' + v % 10);
  return field;
}

// Runs the body in the run's floating-point mode (flush-to-zero and
// denormals-are-zero on) and restores the test process's mode after.
class RunFpMode {
 public:
  // The whole environment is saved before the switch, so the destructor also undoes any
  // rounding-mode or exception-flag change made inside the body.
  RunFpMode() {
    std::fegetenv(&saved_);
    set_run_fp_mode();
  }
  ~RunFpMode() { std::fesetenv(&saved_); }

 private:
  std::fenv_t saved_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Format text

TEST(ColumnFormat, ParsesTheFormatsInUse) {
  struct Case {
    const char* text;
    std::vector<FieldDescriptor> want;
  };
  // Each descriptor is code, repeat, width, decimals. A missing repeat count means 1, and a blank
  // after the comma is accepted, as "I2, 3F9.6" shows.
  const Case cases[] = {
      {"A1", {{'A', 1, 1, 0}}},
      {"100I7", {{'I', 100, 7, 0}}},
      {"9F8.5", {{'F', 9, 8, 5}}},
      {"I2, 3F9.6", {{'I', 1, 2, 0}, {'F', 3, 9, 6}}},
      {"I2,3F10.6", {{'I', 1, 2, 0}, {'F', 3, 10, 6}}},
      {"100E15.7", {{'E', 100, 15, 7}}},
  };
  for (const Case& c : cases) {
    const ColumnFormat f(c.text);
    ASSERT_EQ(f.descriptors().size(), c.want.size()) << c.text;
    int count = 0;
    for (std::size_t k = 0; k < c.want.size(); ++k) {
      const FieldDescriptor& got = f.descriptors()[k];
      EXPECT_EQ(got.code, c.want[k].code) << c.text;
      EXPECT_EQ(got.repeat, c.want[k].repeat) << c.text;
      EXPECT_EQ(got.width, c.want[k].width) << c.text;
      EXPECT_EQ(got.decimals, c.want[k].decimals) << c.text;
      count += c.want[k].repeat;
    }
    // field_count is the sum of the repeats: "I2,3F9.6" gives 1 + 3 = 4 items.
    EXPECT_EQ(f.field_count(), count) << c.text;
  }
}

TEST(ColumnFormat, RejectsMalformedText) {
  // Each text here throws invalid_argument: empty text, a missing width or decimals, an unknown
  // code, a trailing comma, a zero repeat, "A2", "E15.0", two descriptors without a comma, "I256",
  // and "F8.8", whose decimals equal its width.
  for (const char* text : {"", "I", "F8", "F8.", "X3", "9F8.5,", "0I7", "A2", "E15.0", "I7 I7",
                           "I256", "F8.8"}) {
    EXPECT_THROW(ColumnFormat{text}, std::invalid_argument) << '"' << text << '"';
  }
}

// ---------------------------------------------------------------------------
// Input fields

TEST(ReadIntField, ValidFields) {
  struct Case {
    const char* field;
    std::int32_t want;
  };
  // Blanks anywhere in the field are dropped and a blank or sign-only field reads 0, so "  1 2  "
  // gives 12 and "- 2 147 483 648" gives the int32 minimum.
  const Case cases[] = {
      {"       ", 0},       {"", 0},           {"  1 2  ", 12},
      {"   -  5", -5},      {"   -   ", 0},    {"   +   ", 0},
      {"+7", 7},            {"0000042", 42},   {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"- 2 147 483 648", std::numeric_limits<std::int32_t>::min()},
  };
  for (const Case& c : cases) {
    std::int32_t v = -99;
    EXPECT_TRUE(read_int_field(c.field, v)) << '"' << c.field << '"';
    EXPECT_EQ(v, c.want) << '"' << c.field << '"';
  }
}

TEST(ReadIntField, InvalidFields) {
  // Rejected: a point or exponent, any tab, doubled or trailing signs, other characters, values
  // one past either int32 limit, a 23-digit value, and hex notation.
  for (const char* field : {"  12.0 ", "  1e3  ", "\t", "   1\t  ", "+-5", "--5", "  5-  ",
                            "1_000", "2147483648", "-2147483649", "99999999999999999999999",
                            "  0x1  "}) {
    std::int32_t v = -99;
    EXPECT_FALSE(read_int_field(field, v)) << '"' << field << '"';
  }
}

TEST(ReadRealField, ValidFieldsOfF8_5) {
  struct Case {
    const char* field;
    float want;
  };
  // With d = 5 and no point, the remaining digits are scaled by 10^-5 before any exponent: "
  // 123456" gives 123456 x 10^-5 = 1.23456, and "1E1     " gives 1 x 10^-5 x 10^1 = 0.0001.
  const Case cases[] = {
      // Implied decimals when no point: digits scaled by 10^-5.
      {"  123456", 1.23456f},
      {"12      ", 0.00012f},
      {"      12", 0.00012f},
      {"  1  2  ", 0.00012f},
      {"1E1     ", 0.0001f},
      {"-1234567", -12.34567f},
      // A point overrides the implied decimals.
      {"   1.5  ", 1.5f},
      {"  .5    ", 0.5f},
      {"  5.    ", 5.0f},
      {" - 1 . 5", -1.5f},
      {"+2.25", 2.25f},
      {"12.34567", 12.34567f},
      {"\t\n\r 1.5", 1.5f},
      // Exponents: any of the letters, a sign alone, blanks inside.
      {"1.0D1", 10.0f},
      {"1.0d1", 10.0f},
      {"1.0E1", 10.0f},
      {"1.0e-1", 0.1f},
      {"1.0Q1", 10.0f},
      {"1.0q+1", 10.0f},
      {"1.0+1", 10.0f},
      {"1.0-1", 0.1f},
      {"1.0E", 1.0f},
      {"1.0E+", 1.0f},
      {"1.5E 1", 15.0f},
      // Blank and sign-only fields.
      {"        ", 0.0f},
      {"", 0.0f},
      {"   -    ", 0.0f},
      {"   .    ", 0.0f},
      // Range.
      {"3.4E38", 3.4e38f},
      {"-3.4E38", -3.4e38f},
      {"1.0E-99", 0.0f},
      {"1.E-45", std::numeric_limits<float>::denorm_min()},
      {"1.17549435E-38", std::numeric_limits<float>::min()},
  };
  for (const Case& c : cases) {
    float v = -99.0f;
    EXPECT_TRUE(read_real_field(c.field, 5, v)) << '"' << c.field << '"';
    EXPECT_EQ(bits(v), bits(c.want)) << '"' << c.field << "\" gave " << v;
  }
}

// A minus sign survives on a zero result, whether written as -0 or reached by underflow, while a
// sign with no digits reads +0.0.
TEST(ReadRealField, SignedZeros) {
  float v = 1.0f;
  ASSERT_TRUE(read_real_field("-0.00000", 5, v));
  EXPECT_EQ(bits(v), bits(-0.0f));
  ASSERT_TRUE(read_real_field("   -0   ", 5, v));
  EXPECT_EQ(bits(v), bits(-0.0f));
  ASSERT_TRUE(read_real_field("-1.0E-99", 5, v));  // underflow keeps the sign
  EXPECT_EQ(bits(v), bits(-0.0f));
  ASSERT_TRUE(read_real_field("   -    ", 5, v));  // a sign alone reads 0.0
  EXPECT_EQ(bits(v), bits(0.0f));
}

// The words are matched without regard to case and may hold blanks, as in "N a N"; a sign in front
// makes infinity negative.
TEST(ReadRealField, WordsForInfinityAndNaN) {
  float v = 0.0f;
  for (const char* field : {"NaN", "  nan   ", "-NAN", "N a N"}) {
    ASSERT_TRUE(read_real_field(field, 5, v)) << field;
    EXPECT_TRUE(std::isnan(v)) << field;
  }
  for (const char* field : {"Infinity", " INF", "+inf", "iNfInItY"}) {
    ASSERT_TRUE(read_real_field(field, 5, v)) << field;
    EXPECT_EQ(v, std::numeric_limits<float>::infinity()) << field;
  }
  for (const char* field : {"-Inf", " -INFINITY"}) {
    ASSERT_TRUE(read_real_field(field, 5, v)) << field;
    EXPECT_EQ(v, -std::numeric_limits<float>::infinity()) << field;
  }
}

TEST(ReadRealField, InvalidFields) {
  // Layout characters are skipped only before the number: a trailing tab or carriage return fails.
  // Also rejected: a second point, a point in the exponent, an exponent with no mantissa, doubled
  // signs, values outside float range such as 3.5E38 and 1.0E+99, and words that are cut short or
  // extended.
  for (const char* field : {" 1.5.   ", "  1,5   ", "1.5x", "1.5E1.", "1.5\t", " 1\t5", "1.5 \r",
                            "E5", ".E5", "1.5E+-1", "1.5E1+", "--1", "+-1", "1.0E+99",
                            "3.5E38", "-3.5E38", "1.E39", "1E44", "INFI", "NANX", "Inf1",
                            "1Inf", "#"}) {
    float v = -99.0f;
    EXPECT_FALSE(read_real_field(field, 5, v)) << '"' << field << '"';
  }
}

TEST(ReadRealField, RoundsToNearestTiesToEven) {
  // 2^24 + 1 lies halfway between two floats; the even one is taken.
  float v = 0.0f;
  // With d = 0 there is no scaling. 16777217 ties between 16777216 and 16777218 and goes to the
  // even mantissa, 16777216; 16777219 ties between 16777218 and 16777220 and goes to 16777220.
  ASSERT_TRUE(read_real_field("16777217", 0, v));
  EXPECT_EQ(v, 16777216.0f);
  ASSERT_TRUE(read_real_field("16777219", 0, v));
  EXPECT_EQ(v, 16777220.0f);
  ASSERT_TRUE(read_real_field("1677721.7", 0, v));  // the point overrides d = 0
  EXPECT_EQ(v, 1677721.75f);
  // Just above the halfway point of 1 and 1 + 2^-23, far past the buffer of
  // significant digits: the excess digits still decide the rounding.
  const std::string above = "1.000000059604644775390625" + std::string(200, '0') + "1";
  ASSERT_TRUE(read_real_field(above, 5, v));
  EXPECT_EQ(bits(v), bits(1.0f) + 1);
  const std::string tie = "1.000000059604644775390625" + std::string(200, '0');
  ASSERT_TRUE(read_real_field(tie, 5, v));
  EXPECT_EQ(v, 1.0f);
  const std::string big = "1" + std::string(200, '0');  // 1E200 in implied decimals
  // Without a point the 201 digits are scaled by 10^-5 to 1E195, far beyond float range, so the
  // read fails rather than giving infinity.
  EXPECT_FALSE(read_real_field(big, 5, v));
}

TEST(ReadRealField, SubnormalsSurviveTheRunMode) {
  // Expected values as bit patterns: arithmetic in this mode would flush them.
  RunFpMode mode;
  float v = 0.0f;
  // Results are checked as raw bits because comparing them as floats under denormals-are-zero
  // would treat every subnormal as zero.
  ASSERT_TRUE(read_real_field("1.0E-40", 5, v));
  EXPECT_EQ(bits(v), 0x000116c2u);
  ASSERT_TRUE(read_real_field("-1.E-45", 5, v));
  EXPECT_EQ(bits(v), 0x80000001u);
  ASSERT_TRUE(read_real_field("7.E-46", 5, v));  // below half the smallest one
  EXPECT_EQ(bits(v), 0u);
}

// Eight-column fields around the limits of the quick conversion (at most
// 2^24 as an integer, one point, a leading minus): each must read exactly as
// the decimal value rounded once to single precision.
TEST(ReadRealField, EightColumnFieldsAtTheLimitsOfTheQuickConversion) {
  struct Case {
    const char* field;
    float want;
  };
  // Every field is eight columns with d = 5. The first group must match the decimal value rounded
  // once, and the later groups hold shapes the quick path leaves to the general path; both must
  // give the same bits.
  const Case cases[] = {
      {" 0.39150", 0.3915f},
      {"-0.85265", -0.85265f},
      {"-0.00000", -0.0f},
      {" 0.00000", 0.0f},
      {"-0000000", -0.0f},
      {"12.34567", 12.34567f},
      {"-1.23456", -1.23456f},
      {".1234567", 0.1234567f},
      {"-.000001", -0.000001f},
      {"1234567.", 1234567.0f},
      {"9999999.", 9999999.0f},
      {"0.000001", 0.000001f},
      {"00000001", 0.00001f},
      // Eight digits with implied decimals: up to 2^24 quick, past it general.
      {"12345678", 123.45678f},
      {"16777216", 167.77216f},
      {"16777217", 167.77217f},
      {"99999999", 999.99999f},
      {"-9999999", -99.99999f},
      {"1677721.7", 1677721.75f},
      // Shapes that leave the quick conversion.
      {"+0.39150", 0.3915f},
      {" 0.3915 ", 0.3915f},
      {" 1 .5   ", 1.5f},
      {" - 0.125", -0.125f},
      {"\t0.39150", 0.3915f},
      {"1.5E+01 ", 15.0f},
      {" 0.5-1  ", 0.05f},
      {"   -    ", 0.0f},
      {"       .", 0.0f},
      {"        ", 0.0f},
      {"     nan", std::numeric_limits<float>::quiet_NaN()},
  };
  // Run mode is on so the reads are checked under the same flush-to-zero and denormals-are-zero
  // settings as in the run.
  RunFpMode mode;
  for (const Case& c : cases) {
    float v = -99.0f;
    ASSERT_TRUE(read_real_field(c.field, 5, v)) << '"' << c.field << '"';
    EXPECT_EQ(bits(v), bits(c.want)) << '"' << c.field << "\" gave " << v;
  }
}

TEST(ReadRealField, InvalidCharacterAtEachColumnOfAnEightColumnField) {
  for (std::size_t column = 0; column < 8; ++column) {
    for (char bad : {'x', ',', '#', '\t', '\0', '\x80'}) {
      if (bad == '\t' && column == 0) continue;  // a leading layout character is skipped
      std::string field = "-1.23456";
      field[column] = bad;
      float v = -99.0f;
      EXPECT_FALSE(read_real_field(field, 5, v)) << "column " << column << " byte " << int(bad);
      // A rejected field leaves the destination untouched, so a caller's previous value survives.
      EXPECT_EQ(v, -99.0f);
    }
  }
}

TEST(ReadIntField, QuickAndGeneralConversionsAgreeOnRandomFields) {
  // Fields of I7 and I11 from the characters that matter.
  static constexpr char kAlphabet[] = "   +-0123456789.";
  std::mt19937 random(7);
  // sizeof counts the terminating NUL, so subtracting 2 makes the last index the '.' and never the
  // NUL.
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  for (int n = 0; n < 200000; ++n) {
    std::string field(n % 2 == 0 ? 7 : 11, ' ');
    for (char& c : field) c = kAlphabet[pick(random)];
    std::int32_t general = -99;
    std::int32_t either = -99;
    // The point is never valid in an integer field, so the fields holding one check that both
    // paths reject the same text.
    const bool valid = read_int_field_general(field, general).ok();
    const ReadResult r = read_int_field(field, either);
    ASSERT_EQ(r.ok(), valid) << '"' << field << '"';
    if (valid) {
      ASSERT_EQ(either, general) << '"' << field << '"';
      // A valid field is consumed to its last byte, including trailing blanks.
      ASSERT_EQ(r.end, field.data() + field.size());  // the field is taken whole
    } else {
      // Every invalid field is reported as a Conversion error and leaves the destination at -99.
      ASSERT_EQ(r.error, ReadError::Conversion);
      ASSERT_EQ(either, -99);
    }
  }
}

TEST(ReadRealField, QuickConversionAgreesWithTheGeneralOneOnRandomFields) {
  RunFpMode mode;
  std::mt19937_64 random(20240611);
  // Every shape "sD.DDDDD" (a million of the 2 x 10^6 values).
  std::uniform_int_distribution<int> value(0, 999999);
  for (int n = 0; n < 1000000; ++n) {
    const std::string text = point5_field(n % 2 != 0, value(random));
    float quick = -99.0f;
    float general = -99.0f;
    // Both paths must succeed on every "sD.DDDDD" field and agree bit for bit, including -0.00000.
    ASSERT_TRUE(scan::real_field8(text.data(), 5, quick)) << text;
    ASSERT_TRUE(read_real_field_general(text, 5, general));
    ASSERT_EQ(bits(quick), bits(general)) << text;
  }
  char field[8];
  // Any mix of blanks, signs, points and digits: where the quick conversion
  // takes a field it must agree, and it must leave every invalid one alone.
  static constexpr char kAlphabet[] = "  -.0123456789+E";
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::uniform_int_distribution<int> decimals(0, 12);
  int taken = 0;
  for (int n = 0; n < 1000000; ++n) {
    for (int k = 0; k < 8; ++k) field[k] = kAlphabet[pick(random)];
    // Bias towards the common shapes: blanks, then sign, digits and a point.
    const int lead = n % 4;
    for (int k = 0; k < lead; ++k) field[k] = ' ';
    // d runs from 0 to 12, so implied decimals wider than the eight columns are covered as well.
    const int d = decimals(random);
    float quick = -99.0f;
    float general = -99.0f;
    const bool valid = read_real_field_general(std::string_view(field, 8), d, general).ok();
    // real_field8 may decline a valid field. Any field it does take must be valid and give the
    // general path's bits, and a declined field leaves quick untouched.
    if (scan::real_field8(field, d, quick)) {
      ++taken;
      ASSERT_TRUE(valid) << std::string_view(field, 8);
      ASSERT_EQ(bits(quick), bits(general)) << std::string_view(field, 8) << " d=" << d;
    } else {
      ASSERT_EQ(quick, -99.0f);
    }
  }
  EXPECT_GT(taken, 1000);  // the mix reaches the quick conversion
}

// ---------------------------------------------------------------------------
// Output fields

namespace {

// For codes other than F and E the result is empty.
std::string field_of(char code, int width, int decimals, double value) {
  std::string out;
  if (code == 'F') append_fixed_field(out, width, decimals, value);
  if (code == 'E') append_exponent_field(out, width, decimals, value);
  return out;
}

std::string int_field(int width, std::int32_t value) {
  std::string out = "<";  // fields are appended, never replacing what is there
  append_int_field(out, width, value);
  return out.substr(1);
}

}  // namespace

TEST(OutputFields, IntegerExamples) {
  EXPECT_EQ(int_field(7, 0), "      0");
  EXPECT_EQ(int_field(7, -999999), "-999999");
  EXPECT_EQ(int_field(7, 9999999), "9999999");
  // A value that does not fit the width, sign included, fills the field with asterisks: 12345678
  // needs eight columns and -1000000 needs eight, both in I7.
  EXPECT_EQ(int_field(7, 12345678), "*******");
  EXPECT_EQ(int_field(7, -1000000), "*******");
  EXPECT_EQ(int_field(2, 7), " 7");
  EXPECT_EQ(int_field(2, -9), "-9");
  EXPECT_EQ(int_field(2, -10), "**");
  EXPECT_EQ(int_field(2, 100), "**");
  EXPECT_EQ(int_field(11, std::numeric_limits<std::int32_t>::min()), "-2147483648");
}

TEST(OutputFields, RealExamples) {
  // NaN prints without a sign in both F and E fields, and infinity keeps its sign.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    char code;
    int width;
    int decimals;
    double value;
    const char* want;
  };
  // F rounds the exact binary value to nearest, ties to even: 0.0078125 prints 0.007812 and
  // 0.0234375 prints 0.023438. A negative value that rounds to zero keeps its minus, while -0.0
  // prints unsigned. In E fields, an exponent past two digits drops the letter (+100, -119), and
  // 12345.625 ties at the seventh digit and keeps 2.
  const Case cases[] = {
      {'F', 9, 6, 0.5, " 0.500000"},
      {'F', 9, 6, -0.5, "-0.500000"},
      {'F', 9, 6, 100.0, "*********"},
      {'F', 9, 6, -10.0, "*********"},
      {'F', 9, 6, 99.9999996, "*********"},  // rounds up to 100
      {'F', 9, 6, 12.345678f, "12.345678"},
      {'F', 9, 6, 0.0078125, " 0.007812"},
      {'F', 9, 6, 0.0234375, " 0.023438"},
      {'F', 9, 6, -0.0000001, "-0.000000"},
      {'F', 9, 6, -0.0, " 0.000000"},
      {'F', 9, 6, 0.1f, " 0.100000"},
      {'F', 9, 6, -9.999999, "-9.999999"},
      {'F', 9, 6, nan, "      NaN"},
      {'F', 9, 6, -nan, "      NaN"},
      {'F', 9, 6, inf, " Infinity"},
      {'F', 9, 6, -inf, "-Infinity"},
      {'F', 10, 6, -1.0, " -1.000000"},
      {'F', 10, 6, 0.123456789f, "  0.123457"},
      {'F', 10, 6, nan, "       NaN"},
      {'F', 10, 5, 9999.99999, "9999.99999"},
      {'F', 10, 5, -999.99999, "-999.99999"},
      // The zero before the point only when a column is left for it.
      {'F', 8, 6, 0.5, "0.500000"},
      {'F', 7, 6, 0.5, ".500000"},
      {'F', 8, 6, -0.5, "-.500000"},
      {'F', 7, 6, -0.5, "*******"},
      // Narrow fields for infinity.
      {'F', 8, 1, -inf, "    -Inf"},
      {'F', 8, 1, inf, "Infinity"},
      {'F', 3, 1, inf, "Inf"},
      {'F', 3, 1, -inf, "***"},
      {'F', 2, 1, nan, "**"},
      {'E', 15, 7, 1.0, "  0.1000000E+01"},
      {'E', 15, 7, -1.0, " -0.1000000E+01"},
      {'E', 15, 7, 0.0, "  0.0000000E+00"},
      {'E', 15, 7, -0.0, "  0.0000000E+00"},
      {'E', 15, 7, 0.05, "  0.5000000E-01"},
      {'E', 15, 7, 12345.625, "  0.1234562E+05"},
      {'E', 15, 7, 1e99, "  0.1000000+100"},
      {'E', 15, 7, 9.99999995e99, "  0.1000000+101"},
      {'E', 15, 7, -1e-120, " -0.1000000-119"},
      {'E', 15, 7, 9.999999449e-10, "  0.9999999E-09"},
      {'E', 15, 7, 9.99999995e-10, "  0.1000000E-08"},
      {'E', 15, 7, -1.7976931348623157e308, " -0.1797693+309"},
      {'E', 15, 7, nan, "            NaN"},
      {'E', 15, 7, -inf, "      -Infinity"},
      {'E', 13, 7, -1.0, "-.1000000E+01"},
      {'E', 12, 7, -1.0, "************"},
      {'E', 8, 1, 0.25, " 0.2E+00"},  // 0.25 is a tie: the even digit stays
      {'E', 8, 1, 0.35, " 0.3E+00"},  // 0.35 lies below its decimal half
  };
  for (const Case& c : cases) {
    EXPECT_EQ(field_of(c.code, c.width, c.decimals, c.value), c.want)
        << c.code << c.width << '.' << c.decimals << " of " << c.value;
  }
}

// In the run mode the printer still gives a subnormal's digits and the sign of a tiny negative
// value, instead of treating the input as zero.
TEST(OutputFields, SubnormalsPrintAsThemselvesInTheRunMode) {
  RunFpMode mode;
  EXPECT_EQ(field_of('E', 15, 7, 4.9406564584124654e-324), "  0.4940656-323");
  EXPECT_EQ(field_of('E', 15, 7, -1e-310), " -0.1000000-309");
  EXPECT_EQ(field_of('F', 9, 6, -1e-310), "-0.000000");
}

// ---------------------------------------------------------------------------
// Statements on real files

namespace {

// dir_ is declared before in_dir_, so the folder exists before in_dir_ is built from its path.
// TearDown closes units 1 and 10, the numbers these tests open.
class ColumnStatement : public ::testing::Test {
 protected:
  void TearDown() override {
    close_unit(1);
    close_unit(10);
  }

  // Opens `content` as unit 1.
  Unit& input(const std::string& content) {
    // EXPECT_TRUE does not stop the test, so a failed open still returns unit(1) and later checks
    // report the failure.
    test_support::write_file("in.d", content);
    EXPECT_TRUE(open_input(1, "in.d", InputAccess::ReadOnly));
    return unit(1);
  }

  static std::string file_text(const char* name) { return test_support::read_file(name); }

  static std::string next_record(Unit& u) {
    std::string_view record;
    // "<eof>" marks end of file so a test can check that nothing follows.
    if (u.read_record(record) == RecordStatus::EndOfFile) return "<eof>";
    return std::string(record);
  }

  test_support::TempFolder dir_{"column"};
  test_support::InFolder in_dir_{dir_.path()};
};

// The I7 fields are placed back to back with no separator, as one record's text.
std::string i7_fields(int first, int last) {
  std::string line;
  for (int k = first; k <= last; ++k) append_int_field(line, 7, k);
  return line;
}

}  // namespace

TEST_F(ColumnStatement, ItemsBeyondTheFormatWrapToTheNextRecord) {
  // 100I7 takes items 1 to 100 from the first record, leaving its 101st field (9999) unread. Items
  // 101 to 105 wrap to the second record, and that record's trailing 7 is skipped when the
  // statement ends.
  Unit& u = input(i7_fields(1, 100) + "   9999\n" + i7_fields(101, 105) + "      7\nnext\n");
  const ColumnFormat format("100I7");
  std::vector<std::int32_t> items(105, -1);
  ColumnRead read(u, format, false);
  ASSERT_TRUE(read.begin());
  for (std::int32_t& item : items) ASSERT_TRUE(read.get(item));
  for (int k = 0; k < 105; ++k) EXPECT_EQ(items[k], k + 1);
  // The rest of the last record is skipped.
  EXPECT_EQ(next_record(u), "next");
}

TEST_F(ColumnStatement, ShortRecordsReadAsBlankPadded) {
  // "  1.5   2" is two F8.5 fields: "  1.5   " reads 1.5, and "2" padded to "2       " reads 2 x
  // 10^-5. The other seven fields are all blank and read +0.0. The carriage return in the last
  // line is not part of the record, so counts[2] reads 0.
  Unit& u = input("  1.5   2\n\n     12     -3\r\n");
  const ColumnFormat reals("9F8.5");
  float xyz[9];
  std::fill(std::begin(xyz), std::end(xyz), -1.0f);
  ColumnRead read(u, reals, false);
  ASSERT_TRUE(read.begin());
  for (float& v : xyz) ASSERT_TRUE(read.get(v));
  EXPECT_EQ(xyz[0], 1.5f);
  EXPECT_EQ(xyz[1], 0.00002f);
  for (int k = 2; k < 9; ++k) EXPECT_EQ(bits(xyz[k]), bits(0.0f)) << k;

  // An empty header line gives a blank.
  const ColumnFormat a1("A1");
  char dummy = 'x';
  ColumnRead header(u, a1, false);
  ASSERT_TRUE(header.begin());
  ASSERT_TRUE(header.get(dummy));
  EXPECT_EQ(dummy, ' ');

  // A step line with fewer fields than counts: the missing ones read 0.
  const ColumnFormat ints("100I7");
  std::int32_t counts[4] = {-1, -1, -1, -1};
  ColumnRead step(u, ints, true);
  ASSERT_TRUE(step.begin());
  for (std::int32_t& c : counts) ASSERT_TRUE(step.get(c));
  EXPECT_EQ(counts[0], 12);
  EXPECT_EQ(counts[1], -3);
  EXPECT_EQ(counts[2], 0);
  EXPECT_EQ(counts[3], 0);
  EXPECT_EQ(next_record(u), "<eof>");
}

// begin takes a record even when no item follows, so the line is consumed without being converted.
TEST_F(ColumnStatement, ReadWithoutItemsStillConsumesOneLine) {
  Unit& u = input("  garbage that is never converted\nnext\n");
  const ColumnFormat format("9F8.5");
  ColumnRead read(u, format, false);
  ASSERT_TRUE(read.begin());
  EXPECT_EQ(next_record(u), "next");
}

TEST_F(ColumnStatement, EndOfFileAtTheFirstRecord) {
  Unit& u = input("");
  const ColumnFormat format("100I7");
  // With the end-of-file branch, begin and later gets return false and leave the item alone.
  ColumnRead with_branch(u, format, true);
  EXPECT_FALSE(with_branch.begin());
  std::int32_t item = 5;
  EXPECT_FALSE(with_branch.get(item));
  EXPECT_EQ(item, 5);

  // Without the branch, end of file ends the process with code 24 and a message naming unit 1 and
  // its file.
  EXPECT_EXIT(
      {
        ColumnRead no_branch(u, format, false);
        no_branch.begin();
      },
      ::testing::ExitedWithCode(24), "severe \\(24\\).*unit 1, file .*/in.d");
}

TEST_F(ColumnStatement, EndOfFileAtAWrapRecordKeepsTheStoredItems) {
  Unit& u = input("      1      2      3");  // last line without a line feed
  const ColumnFormat format("2I7");
  std::int32_t items[4] = {-1, -1, -1, -1};
  // The two items of the only record are stored before the wrap finds no next record. Each later
  // get fails and leaves its item unchanged.
  ColumnRead read(u, format, true);
  ASSERT_TRUE(read.begin());
  EXPECT_TRUE(read.get(items[0]));
  EXPECT_TRUE(read.get(items[1]));
  EXPECT_FALSE(read.get(items[2]));  // the wrap record is the end of the file
  EXPECT_FALSE(read.get(items[3]));
  EXPECT_EQ(items[0], 1);
  EXPECT_EQ(items[1], 2);
  EXPECT_EQ(items[2], -1);
  EXPECT_EQ(items[3], -1);
}

TEST_F(ColumnStatement, EndOfFileAtAWrapRecordWithoutBranchIsFatal) {
  Unit& u = input("    1.5    2.5    3.5\n");
  const ColumnFormat format("2F8.5");
  // Without the branch, the third item needs a wrap record that does not exist, so the process
  // exits with 24.
  EXPECT_EXIT(
      {
        float v[3];
        ColumnRead read(u, format, false);
        read.begin();
        for (float& x : v) read.get(x);
      },
      ::testing::ExitedWithCode(24), "severe \\(24\\)");
}

TEST_F(ColumnStatement, InvalidFieldIsFatalEvenWithABranch) {
  // The second field, "   12.0", is not an integer, and a conversion error exits with 64 even
  // though the statement has an end-of-file branch.
  Unit& u = input("     12   12.0\n");
  const ColumnFormat format("100I7");
  EXPECT_EXIT(
      {
        std::int32_t a = 0;
        std::int32_t b = 0;
        ColumnRead read(u, format, true);
        read.begin();
        read.get(a);
        read.get(b);
      },
      ::testing::ExitedWithCode(64), "severe \\(64\\).*unit 1, file .*/in.d");
}

TEST_F(ColumnStatement, ItemOfTheWrongKindIsAProgrammingError) {
  Unit& u = input("      1\n");
  const ColumnFormat format("I7");
  ColumnRead read(u, format, false);
  ASSERT_TRUE(read.begin());
  float v = 0;
  EXPECT_THROW(read.get(v), std::logic_error);
}

namespace {

// The value a field of F8.5 must give, its columns padded with blanks.
float general_f8_5(std::string_view record, std::size_t field) {
  // Field k covers columns 8k to 8k+7, and columns past the record end count as blanks. A cut
  // field such as " 0.391" is padded to " 0.391  ", and a field wholly past the end reads +0.0.
  std::string text(8, ' ');
  const std::size_t column = 8 * field;
  if (column < record.size()) {
    const std::string_view part = record.substr(column, 8);
    text.replace(0, part.size(), part);
  }
  float v = 0.0f;
  EXPECT_TRUE(read_real_field_general(text, 5, v)) << '"' << text << '"';
  return v;
}

}  // namespace

TEST_F(ColumnStatement, BulkReadGivesWhatItemByItemReadsGive) {
  // Record shapes: whole and usual, an unusual field first (so the quick
  // conversion of the groups fails before the last fields), unusual fields
  // at the end, short records, a field cut at the record end, more than nine
  // fields, a carriage return before the line feed, an empty line.
  const std::vector<std::string> records = {
      " 0.39150 0.11595-0.37716 0.85515 0.33393-0.55070 0.30116 0.60386-0.83005",
      "+0.11111 0.22222 0.33333 0.44444 0.55555 0.66666 0.77777 0.88888 0.99999",
      " 0.11111 0.22222 0.33333 0.44444 0.55555 0.66666 0.77777 1.5E-01    12  ",
      "-0.00000 0.00000 0.00001-9.99999 9.99999 1.00000 2.00000 3.00000",
      " 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000 0.70000 0.80000 0.391",
      " 0.10000 0.20000",
      " 0.11111 0.22222 0.33333 0.44444 0.55555 0.66666 0.77777 0.88888 0.99999 0.12345",
      " 0.11111 0.22222 0.33333 0.44444 0.55555 0.66666 0.77777 0.88888 0.99999\r",
      "",
      std::string("12.34567") + " 1.23456" + " 0.5    " + " -.5    " + "  1  2  " +
          " 0.39150" + "-0.11595" + " 0.37716" + "-0.11111",
  };
  std::string content;
  for (const std::string& r : records) content += r + "\n";
  Unit& u = input(content);
  // The same file is opened again as unit 2, so each record is read twice from independent
  // positions: in bulk on unit 1 and item by item on unit 2.
  ASSERT_TRUE(open_input(2, "in.d", InputAccess::ReadOnly));
  Unit& again = unit(2);
  const ColumnFormat format("9F8.5");
  RunFpMode mode;
  for (std::string_view record : records) {
    // The reader drops a carriage return before the line feed, so the reference fields are taken
    // without it.
    if (record.ends_with('\r')) record.remove_suffix(1);
    std::vector<float> bulk(9, -99.0f);
    ColumnRead whole(u, format, false);
    ASSERT_TRUE(whole.begin());
    ASSERT_TRUE(whole.get(std::span<float>(bulk)));
    ColumnRead single(again, format, false);
    ASSERT_TRUE(single.begin());
    for (std::size_t k = 0; k < 9; ++k) {
      float one = -99.0f;
      ASSERT_TRUE(single.get(one));
      EXPECT_EQ(bits(bulk[k]), bits(one)) << '"' << record << "\" field " << k;
      EXPECT_EQ(bits(bulk[k]), bits(general_f8_5(record, k))) << '"' << record << "\" field " << k;
    }
  }
  close_unit(2);
  // Spot checks on the reference itself: "-0.00000" keeps its sign, "    12  " reads 12 x 10^-5
  // with implied decimals, and the cut " 0.391" reads 0.391.
  EXPECT_EQ(bits(general_f8_5(records[3], 0)), bits(-0.0f));
  EXPECT_EQ(general_f8_5(records[2], 8), 0.00012f);
  EXPECT_EQ(general_f8_5(records[4], 8), 0.391f);
}

TEST_F(ColumnStatement, BulkReadWrapsAndStopsLikeItemByItem) {
  Unit& u = input(" 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000 0.70000 0.80000 0.90000\n"
                  " 1.10000 1.20000 1.30000 1.40000\n"
                  "next\n");
  const ColumnFormat format("9F8.5");
  std::vector<float> items(12, -1.0f);
  ColumnRead read(u, format, false);
  ASSERT_TRUE(read.begin());
  // The first bulk get takes five fields. The second takes seven: the four left in record one,
  // then a wrap and three from record two.
  ASSERT_TRUE(read.get(std::span<float>(items).first(5)));
  ASSERT_TRUE(read.get(std::span<float>(items).subspan(5)));  // wraps after four more
  const float want[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.1f, 1.2f, 1.3f};
  for (std::size_t k = 0; k < items.size(); ++k) EXPECT_EQ(items[k], want[k]) << k;
  EXPECT_EQ(next_record(u), "next");  // the fourth field of the wrap record is skipped
}

TEST_F(ColumnStatement, BulkReadMeetingTheEndOfFileAtAWrapKeepsTheStoredItems) {
  Unit& u = input(" 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000 0.70000 0.80000 0.90000");
  const ColumnFormat format("9F8.5");
  std::vector<float> items(11, -1.0f);
  ColumnRead read(u, format, true);
  ASSERT_TRUE(read.begin());
  // The bulk get stores the nine fields of the only record, then meets end of file at the wrap and
  // returns false with items 9 and 10 untouched. A later get on the same statement fails at once
  // and leaves item 0 as stored.
  EXPECT_FALSE(read.get(std::span<float>(items)));
  EXPECT_EQ(items[8], 0.9f);
  EXPECT_EQ(items[9], -1.0f);
  EXPECT_EQ(items[10], -1.0f);
  EXPECT_FALSE(read.get(std::span<float>(items).first(1)));
  EXPECT_EQ(items[0], 0.1f);
}

TEST_F(ColumnStatement, BulkReadFailuresAreFatalWithTheirUnit) {
  const ColumnFormat format("9F8.5");
  const std::string line =
      " 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000 0.70000 0.80000 0.90000\n";
  // Each death test forks from here: the input is opened afresh for each.
  input(line + " 0.10000 0.20000 0.30000 0.40000 0.5x000 0.60000\n");
  // The second record breaks at "0.5x000", a conversion error, so the process exits with 64
  // despite the branch.
  EXPECT_EXIT(
      {
        std::vector<float> items(18);
        ColumnRead read(unit(1), format, true);
        read.begin();
        read.get(std::span<float>(items));
      },
      ::testing::ExitedWithCode(64), "severe \\(64\\).*unit 1, file .*/in.d");
  input(line);
  // Ten items from a one-record file without a branch run out at the wrap, so the process exits
  // with 24.
  EXPECT_EXIT(
      {
        std::vector<float> items(10);
        ColumnRead read(unit(1), format, false);
        read.begin();
        read.get(std::span<float>(items));
      },
      ::testing::ExitedWithCode(24), "severe \\(24\\).*unit 1, file .*/in.d");
  // Bytes next to the accepted ones in each kind of column of a group of
  // four fields; the record is of the usual shape otherwise.
  const std::pair<std::size_t, char> bad_bytes[] = {{16, '#'}, {10, ','}, {3, '/'}, {31, ':'}};
  for (const auto& [column, bad] : bad_bytes) {
    std::string record = line;
    record[column] = bad;
    input(record);
    EXPECT_EXIT(
        {
          std::vector<float> items(9);
          ColumnRead read(unit(1), format, false);
          read.begin();
          read.get(std::span<float>(items));
        },
        ::testing::ExitedWithCode(64), "severe \\(64\\)")
        << "byte " << bad << " at column " << column + 1;
  }
  const ColumnFormat ints("9I8");
  ColumnRead wrong(input(line), ints, false);
  ASSERT_TRUE(wrong.begin());
  std::vector<float> items(2);
  EXPECT_THROW(wrong.get(std::span<float>(items)), std::logic_error);
}

TEST_F(ColumnStatement, BulkReadOfMixedDescriptors) {
  // The fields are "   1.250" and "  -2.500" for 2F8.3, "0.12345" for F7.5, " 0.5" padded for
  // F8.5, then a wrap to "     7.5" under the first F8.3.
  Unit& u = input("   1.250  -2.5000.12345 0.5\n     7.5\n");
  const ColumnFormat format("2F8.3,F7.5,F8.5");
  std::vector<float> items(5, -1.0f);
  ColumnRead read(u, format, false);
  ASSERT_TRUE(read.begin());
  ASSERT_TRUE(read.get(std::span<float>(items)));
  const float want[] = {1.25f, -2.5f, 0.12345f, 0.5f, 7.5f};
  for (std::size_t k = 0; k < items.size(); ++k) EXPECT_EQ(items[k], want[k]) << k;
}

// A million random fields of the usual shape, one in a hundred of them with
// one column changed to another character that still gives a valid field,
// read in bulk as the coordinate lines are: each value must be the general
// conversion of its field.
TEST_F(ColumnStatement, BulkReadOfAMillionRandomFieldsMatchesTheGeneralConversion) {
  constexpr int kFields = 1000000;
  static constexpr char kOther[] = " +-.0123456789EeDd\t";
  std::mt19937_64 random(99);
  std::uniform_int_distribution<int> value(0, 999999);
  std::uniform_int_distribution<int> odd(0, 99);
  std::uniform_int_distribution<int> column(0, 7);
  std::uniform_int_distribution<int> other(0, sizeof kOther - 2);
  std::string content;
  std::vector<std::string> fields;
  fields.reserve(kFields);
  for (int n = 0; n < kFields; ++n) {
    const int v = value(random);
    std::string field = point5_field(v % 3 == 0, v);
    // About one field in a hundred gets a changed column, kept only when the general conversion
    // accepts it. Otherwise the original field stays, so every field in the file is valid.
    if (odd(random) == 0) {
      std::string changed = field;
      changed[column(random)] = kOther[other(random)];
      float ignored;
      if (read_real_field_general(changed, 5, ignored)) field = changed;
    }
    fields.push_back(field);
    content += field;
    // A line feed follows every ninth field and the last one, so one bulk get reads all million
    // values across the wrapped records.
    if (n % 9 == 8 || n == kFields - 1) content += '\n';
  }
  Unit& u = input(content);
  const ColumnFormat format("9F8.5");
  RunFpMode mode;
  std::vector<float> items(kFields, -99.0f);
  ColumnRead read(u, format, false);
  ASSERT_TRUE(read.begin());
  ASSERT_TRUE(read.get(std::span<float>(items)));
  for (int n = 0; n < kFields; ++n) {
    float want = -99.0f;
    ASSERT_TRUE(read_real_field_general(fields[n], 5, want));
    ASSERT_EQ(bits(items[n]), bits(want)) << "field " << n << " \"" << fields[n] << '"';
  }
}

TEST_F(ColumnStatement, WriteEndsTheRecordAtTheFirstUnusedDescriptor) {
  Unit& out = open_output(10, "out.dat");
  {
    const ColumnFormat atom("I2,3F9.6");
    ColumnWrite w(out, atom);
    w.put(std::int32_t{2});
    w.put(0.5f);
    w.put(-0.0078125f);
    // 12.345678 fills all nine columns of F9.6, so no blank separates it from -0.007812, itself
    // the tie-to-even rounding of -0.0078125.
    w.put(12.345678f);
    w.finish();
  }
  {
    const ColumnFormat dos("100E15.7");
    ColumnWrite w(out, dos);
    w.put(-1.5);
    w.put(12345.625);
    w.finish();
  }
  {
    const ColumnFormat count("I7");
    ColumnWrite w(out, count);
    w.put(std::int32_t{1000});
    w.finish();
  }
  {
    const ColumnFormat pairs("2I3");  // five items: two wraps
    ColumnWrite w(out, pairs);
    for (std::int32_t k = 1; k <= 5; ++k) w.put(k);
    w.finish();
  }
  {
    const ColumnFormat empty("3F10.5");
    ColumnWrite w(out, empty);
    w.finish();
  }
  close_unit(10);
  EXPECT_EQ(file_text("out.dat"),
            " 2 0.500000-0.00781212.345678\n"
            " -0.1500000E+01  0.1234562E+05\n"
            "   1000\n"
            "  1  2\n  3  4\n  5\n"
            "\n");
}

TEST_F(ColumnStatement, SingleSubnormalIsWrittenAsItselfInTheRunMode) {
  Unit& out = open_output(10, "sub.dat");
  {
    RunFpMode mode;
    const ColumnFormat format("F9.6,E15.7");
    ColumnWrite w(out, format);
    // -denorm_min prints as "-0.000000" with its sign kept, and denorm_min prints its own digits
    // in E15.7, although the run mode flushes subnormals in arithmetic.
    w.put(-std::numeric_limits<float>::denorm_min());
    w.put(std::numeric_limits<float>::denorm_min());
    w.finish();
  }
  close_unit(10);
  EXPECT_EQ(file_text("sub.dat"), "-0.000000  0.1401298E-44\n");
}
