/*
 * Checks free-format output. free_field turns a 32-bit integer, float or double into a field of
 * 12, 15 or 24 columns, in fixed or exponent form depending on the value. FreeRecordBuilder places
 * such fields and texts into records that wrap at 80 columns, and hands each completed record to a
 * callback. records_of drives a builder with a list of items, so each case compares every line one
 * statement produces. The last test writes through FreeWrite on an output unit in a temporary
 * directory and reads the file back, while RunFpMode runs one test under the program's
 * floating-point mode.
 */
#include "free_write.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "name_field.hpp"
#include "run_frame.hpp"
#include "support/temp_folder.hpp"
#include "unit_table.hpp"

using namespace textrec;

namespace {

// '_' stands for one blank in expected fields.
std::string sp(std::string s) {
  // Replaces each underscore in the by-value copy and returns that copy, so "__2000" becomes two
  // blanks then 2000 while the caller's literal stays as written.
  for (char& c : s)
    if (c == '_') c = ' ';
  return s;
}

// Padding for a name record: after the lead blank a record holds 79 of the name field's 80
// columns, so the 37-character path needs 79 - 37 = 42 blanks.
std::string blanks(std::size_t n) { return std::string(n, ' '); }

// Joins the pieces in order into one expected line, so literals, substrings and padding can be
// mixed without building temporaries by hand.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

// Runs with the program's floating-point mode (flush-to-zero and
// denormals-are-zero on) and restores the test process's mode after.
class RunFpMode {
 public:
  // Saves the whole MXCSR before set_run_fp_mode changes it, and the destructor writes it back, so
  // the run mode does not leak into later tests in the same process.
  RunFpMode() : saved_(_mm_getcsr()) { set_run_fp_mode(); }
  ~RunFpMode() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
};

using Number = std::variant<std::int32_t, float, double>;

// std::visit calls the free_field overload that matches the held alternative, so the variant's
// type alone decides the width: 12 columns for int32_t, 15 for float, 24 for double.
std::string field_of(const Number& n) {
  return std::visit([](auto v) { return free_field(v); }, n);
}

// One row of the table: a value and the exact field expected for it.
struct FieldCase {
  Number value;
  std::string field;  // '_' for blanks
};

constexpr float kFloatInf = std::numeric_limits<float>::infinity();
constexpr double kDoubleInf = std::numeric_limits<double>::infinity();

}  // namespace

// Rows pin where the form switches. The float 9999999 prints fixed and 10000000 prints as
// 1.0000000E+07. 0.0999999568f rounds to 0.1000000 in fixed form, while the float just below it
// goes to exponent form. Doubles use three exponent digits, and 999999999999999.5 still prints
// fixed as 1000000000000000. although 1e15 itself uses the exponent form. Zero and NaN of either
// sign print without a sign, and the two .5 float rows round to the even neighbour.
TEST(FreeField, WorkedExamplesAndFormBoundaries) {
  const FieldCase cases[] = {
      // 32-bit integers: 12 columns.
      {2000, "________2000"},
      {0, "___________0"},
      {-1, "__________-1"},
      {std::numeric_limits<std::int32_t>::min(), "_-2147483648"},
      {std::numeric_limits<std::int32_t>::max(), "__2147483647"},
      // Single precision: 15 columns.
      {1.0f, "___1.000000____"},
      {-1.0f, "__-1.000000____"},
      {0.5f, "__0.5000000____"},
      {12.5f, "___12.50000____"},
      {123.456f, "___123.4560____"},
      {9999999.0f, "___9999999.____"},
      {1234567.5f, "___1234568.____"},  // tie to even, upward
      {1234566.5f, "___1234566.____"},  // tie to even, downward
      {10000000.0f, "__1.0000000E+07"},
      {0.0123f, "__1.2300000E-02"},
      {0.01f, "__9.9999998E-03"},
      {-0.001f, "_-1.0000000E-03"},
      {0.0f, "__0.0000000E+00"},
      {-0.0f, "__0.0000000E+00"},
      {std::numeric_limits<float>::quiet_NaN(), "____________NaN"},
      {-std::numeric_limits<float>::quiet_NaN(), "____________NaN"},
      {-kFloatInf, "______-Infinity"},
      {kFloatInf, "_______Infinity"},
      {0.0999999568f, "__0.1000000____"},  // smallest value of the fixed form
      {0.0999999493f, "__9.9999949E-02"},  // the one below it
      {-0.0999999568f, "_-0.1000000____"},
      {999999.9375f, "___999999.9____"},
      {std::numeric_limits<float>::max(), "__3.4028235E+38"},
      // Double precision: 24 columns.
      {1.0, "___1.00000000000000_____"},
      {20.0, "___20.0000000000000_____"},
      {0.529177249, "__0.529177249000000_____"},
      {500.0, "___500.000000000000_____"},
      {0.001, "__1.000000000000000E-003"},
      {1000000000000000.0, "__1.000000000000000E+015"},
      {0.0, "__0.000000000000000E+000"},
      {-0.0, "__0.000000000000000E+000"},
      {kDoubleInf, "________________Infinity"},
      {-kDoubleInf, "_______________-Infinity"},
      {-std::numeric_limits<double>::quiet_NaN(), "_____________________NaN"},
      {9.999999999999998, "__10.00000000000000_____"},
      {999999999999999.5, "__1000000000000000._____"},
      {-999999999999999.5, "_-1000000000000000._____"},
      {0.0999999999999995, "__0.100000000000000_____"},
      {0.09999999999999949, "__9.999999999999949E-002"},
      {-1e-300, "_-1.000000000000000E-300"},
      {std::numeric_limits<double>::max(), "__1.797693134862316E+308"},
      {1e-299, "__1.000000000000000E-299"},  // just below 10^-299: mantissa rounds to 10
  };
  // EXPECT_EQ goes on after a mismatch and prints both strings, so every row is checked and a
  // failing one is recognised by its expected field.
  for (const FieldCase& c : cases) {
    const std::string got = field_of(c.value);
    EXPECT_EQ(got, sp(c.field));
  }
}

// The run mode flushes subnormals in arithmetic, yet free_field must print them digit for digit:
// the smallest float comes out as 1.4012985E-45, not as zero.
TEST(FreeField, SubnormalsPrintAsThemselvesUnderTheRunMode) {
  const RunFpMode mode;
  EXPECT_EQ(free_field(std::numeric_limits<float>::denorm_min()), sp("__1.4012985E-45"));
  EXPECT_EQ(free_field(-std::numeric_limits<float>::denorm_min()), sp("_-1.4012985E-45"));
  EXPECT_EQ(free_field(std::numeric_limits<double>::denorm_min()),
            sp("__4.940656458412465E-324"));
  // 1e-310 lies in the subnormal range, where doubles carry fewer significant bits, so the nearest
  // one prints as 9.999999999999969E-311.
  EXPECT_EQ(free_field(1e-310), sp("__9.999999999999969E-311"));
  // The mode is back in force after formatting.
  volatile float tiny = std::numeric_limits<float>::min();
  // volatile stops the compiler from folding FLT_MIN / 2 at build time; the quotient is subnormal,
  // so under the run mode it must come out as zero.
  volatile float half = tiny / 2.0f;
  EXPECT_EQ(half, 0.0f);
}

namespace {

using Item = std::variant<std::string, std::int32_t, float, double>;

// Drives a FreeRecordBuilder the way a write statement does. Texts go to place_text, numbers are
// formatted by free_field and go to place_number, and finish closes the last record. The callback
// copies each record view into out, so the result owns every line. An empty item list still yields
// one empty record.
std::vector<std::string> records_of(const std::vector<Item>& items) {
  std::vector<std::string> out;
  FreeRecordBuilder builder([&out](std::string_view r) { out.emplace_back(r); });
  for (const Item& item : items) {
    std::visit(
        [&builder](const auto& v) {
          // if constexpr chooses the branch per alternative at compile time; decay_t removes the
          // const reference from the generic parameter, so the comparison with std::string can
          // hold.
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
            builder.place_text(v);
          } else {
            builder.place_number(free_field(v));
          }
        },
        item);
  }
  builder.finish();
  return out;
}

// Gives the 80-column, blank-padded form that a name field holds, written out as text. A
// 37-character path becomes those 37 characters followed by 43 blanks.
std::string ofile(std::string_view text) { return std::string(whole(make_name(text))); }

// A labelled statement: the items it writes in order, and the records it must produce.
struct StatementCase {
  const char* name;
  std::vector<Item> items;
  std::vector<std::string> lines;
};

}  // namespace

// A record that starts with text gets one lead blank; a record that starts with a number gets
// none, because the field brings its own blanks. A name field written as text needs 81 columns
// with its lead blank. The first record therefore takes 79 of its columns, and the second holds a
// lead blank plus the last column, which for a short path is a blank, giving "  ".
TEST(FreeRecords, EveryStatementOfThePrograms) {
  const std::string ion = "../dt=50_1086_1_10_vx=-0.005/qm_ion.d";  // 37 characters
  const std::string eig = "../data/qm_eig.d";                       // 16 characters
  std::string full;                                                  // 80 characters
  // Repeats a to z until exactly 80 characters, so the name holds no blank and the split after its
  // 79th character shows in the expected lines.
  for (int i = 0; full.size() < 80; ++i) full += static_cast<char>('a' + i % 26);

  const std::string d20 = sp("___20.0000000000000_____");
  const std::string d90 = sp("___90.0000000000000_____");
  const std::string d500 = sp("___500.000000000000_____");
  const std::string d0 = sp("__0.000000000000000E+000");

  // In the levdens rows, the 16-character path plus 63 blanks fill the first record. The field's
  // 80th column, a blank, opens the second record, so the message follows two blanks.
  const StatementCase cases[] = {
      {"prompt", {std::string("Step # ?")}, {" Step # ?"}},
      {"open notice, stepgrab input",
       {std::string("open : "), ofile(ion)},
       {" open : ", cat({" ", ion, blanks(42)}), "  "}},
      {"open notice, 80-character path",
       {std::string("open : "), ofile(full)},
       {" open : ", cat({" ", full.substr(0, 79)}), cat({" ", full.substr(79)})}},
      {"open notice, 1-character path",
       {std::string("open : "), ofile("x")},
       {" open : ", cat({" x", blanks(78)}), "  "}},
      {"input missing",
       {std::string("cannot find : "), ofile(ion)},
       {" cannot find : ", cat({" ", ion, blanks(42)}), "  "}},
      {"input missing, 80-character path",
       {std::string("cannot find : "), ofile(full)},
       {" cannot find : ", cat({" ", full.substr(0, 79)}), cat({" ", full.substr(79)})}},
      {"step check", {std::string("nstep error")}, {" nstep error"}},
      {"chosen step", {std::int32_t{2000}}, {sp("________2000")}},
      {"terminal report",
       {20.0, 20.0, 20.0, 90.0, 90.0, 90.0},
       {d20 + d20 + d20, d90 + d90 + d90}},
      {"velocity maximum", {2.5f}, {sp("___2.500000____")}},
      {"velocity maximum, exponent form", {0.0123f}, {sp("__1.2300000E-02")}},
      {"velocity maximum, zero", {0.0f}, {sp("__0.0000000E+00")}},
      {"levdens open failure",
       {ofile(eig), std::string("does not exist.")},
       {cat({" ", eig, blanks(63)}), "  does not exist."}},
      {"levdens open failure, 80-character path",
       {ofile(full), std::string("does not exist.")},
       {cat({" ", full.substr(0, 79)}), cat({" ", full.substr(79), "does not exist."})}},
      {"atom total",
       {std::string("total No. of atoms:"), std::int32_t{64}},
       {" total No. of atoms:          64"}},
      {"counters", {500.0, 500.0}, {d500 + d500}},
      {"counters, nothing sampled", {0.0, 0.0}, {d0 + d0}},
      {"celledg heading", {std::string("cell edges in [A]")}, {" cell edges in [A]"}},
      {"empty statement", {}, {""}},
  };
  for (const StatementCase& c : cases) {
    // The streamed name labels a failing case.
    EXPECT_EQ(records_of(c.items), c.lines) << c.name;
  }
  // Widths stated for these lines.
  EXPECT_EQ(records_of({20.0, 20.0, 20.0, 90.0, 90.0, 90.0})[0].size(), 72u);
  // A lead blank, the text's 19 columns and a 12-column integer make 32. The lines above and below
  // are 3 × 24 = 72 and 2 × 24 = 48.
  EXPECT_EQ(records_of({std::string("total No. of atoms:"), std::int32_t{64}})[0].size(), 32u);
  EXPECT_EQ(records_of({500.0, 500.0})[0].size(), 48u);
}

// Placement traced in 80 columns. Six integers fill 72, and a seventh would need 84, so it starts
// a new record. A text after a number gets one blank first: seven letters then end exactly at
// column 80. Nine letters do not fit the eight columns left, so they move on and leave the placed
// blank behind. A 24-column number after a 55-character text reaches exactly 80 and stays.
TEST(FreeRecords, PlacementAndWrapRules) {
  const std::string i5 = sp("___________5");  // integer field of 5
  const std::string six = i5 + i5 + i5 + i5 + i5 + i5;  // 72 columns
  const std::string t55(55, 't');
  // 170 characters split 79, 79 and 12, since each record holds 79 after its lead blank.
  const std::string t170 = std::string(79, 'a') + std::string(79, 'b') + std::string(12, 'c');
  const std::string d1 = sp("___1.00000000000000_____");

  const StatementCase cases[] = {
      {"blank between a number and a following text", {std::int32_t{5}, std::string("ab")},
       {i5 + " ab"}},
      {"no blank between two texts", {std::string("a"), std::string("b")}, {" ab"}},
      {"no blank between a text and a following number",
       {std::string("a"), std::int32_t{5}}, {cat({" a", i5})}},
      {"a number that exactly fills the record stays on it",
       {t55, 1.0, std::int32_t{5}}, {cat({" ", t55, d1}), i5}},
      {"a number that does not fit starts a new record",
       {std::int32_t{5}, std::int32_t{5}, std::int32_t{5}, std::int32_t{5}, std::int32_t{5},
        std::int32_t{5}, std::int32_t{5}},
       {six, i5}},
      {"a text that fills the record behind a number's blank",
       {std::int32_t{5}, std::int32_t{5}, std::int32_t{5}, std::int32_t{5}, std::int32_t{5},
        std::int32_t{5}, std::string("abcdefg")},
       {six + " abcdefg"}},
      // The blank after the number is placed before the text moves on.
      {"a text too long for the columns left goes to a new record",
       {std::int32_t{5}, std::int32_t{5}, std::int32_t{5}, std::int32_t{5}, std::int32_t{5},
        std::int32_t{5}, std::string("abcdefghi")},
       {six + " ", " abcdefghi"}},
      // Fits the columns left before the blank, not after it: runs over column 80.
      {"a text one column too long behind a number's blank",
       {std::int32_t{5}, std::int32_t{5}, std::int32_t{5}, std::int32_t{5}, std::int32_t{5},
        std::int32_t{5}, std::string("abcdefgh")},
       {six + " abcdefg", " h"}},
      {"a text longer than a record", {t170},
       {cat({" ", t170.substr(0, 79)}), cat({" ", t170.substr(79, 79)}), cat({" ", t170.substr(158)})}},
      {"a number after a wrapped text", {std::string(80, 'x'), std::int32_t{5}},
       {cat({" ", std::string(79, 'x')}), cat({" x", i5})}},
  };
  for (const StatementCase& c : cases) {
    EXPECT_EQ(records_of(c.items), c.lines) << c.name;
  }
}

namespace {

// Runs a test inside a fresh directory, removed after.
class InTempDir {
 private:
  // The folder is declared first, so it exists before in_folder_ uses its path. Members are
  // destroyed in reverse order, so the folder goes only after in_folder_.
  test_support::TempFolder folder_{"free_write_test"};
  test_support::InFolder in_folder_{folder_.path()};
};

// Reads a file named relative to the current directory, which InTempDir has made the temporary
// one.
std::string file_content(const char* name) { return test_support::read_file(name); }

}  // namespace

// The 8-column " open : " record leaves 72 columns, too few for the 80-column name, so the name
// starts a second record. That record closes after the name's 79th character, and both records are
// in the file while the statement is still open. The last character waits for finish, and a
// statement with no items still writes one empty line.
TEST(FreeWrite, HandsEachRecordToTheUnitAsSoonAsItIsComplete) {
  const InTempDir dir;
  std::string full;
  for (int i = 0; full.size() < 80; ++i) full += static_cast<char>('A' + i % 26);

  // Unit 11 stays open across the three statements below; close_unit(11) ends it before the final
  // read of the file.
  Unit& out = open_output(11, "Veloc.dat");
  FreeWrite statement(out);
  statement.text("open : ").text(whole(make_name(full)));
  // Two records are complete before the statement ends: both are in the file.
  EXPECT_EQ(file_content("Veloc.dat"), cat({" open : \n", " ", full.substr(0, 79), "\n"}));
  statement.finish();
  FreeWrite(out).put(2.5f).finish();
  FreeWrite(out).finish();
  close_unit(11);
  EXPECT_EQ(file_content("Veloc.dat"),
            cat({" open : \n", " ", full.substr(0, 79), "\n", " ", full.substr(79), "\n",
                 sp("___2.500000____\n"), "\n"}));
}
