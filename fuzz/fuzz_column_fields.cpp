// Column-format input fields (Iw, Fw.d) on arbitrary field text, checked
// against a plain reading of the field rules and against the general
// conversions behind the quick ones, and the fields written back from what
// was read.
//
// Input: byte 0 gives the width (1 + b % 32) and, in bit 5, the run's
// floating-point mode; byte 1 the decimals (b % 10); the rest is the field,
// cut at the width (a shorter rest is a field cut by the record end).
#include <cstdint>
#include <string>
#include <string_view>

#include "column_format.hpp"
#include "fuzz_support.hpp"
#include "reference_fields.hpp"
#include "reference_values.hpp"

namespace {

using fuzzsupport::fail;
using reference::Outcome;

// An empty view also counts as blank, though padded fields never are: their width is at least 1.
bool all_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// The field as cut must read like its space-padded form, the general conversion must agree with
// the quick one, and the reference reading decides both acceptance and value.
void check_int(std::string_view field, std::string_view padded, int width) {
  std::int32_t cut = 77, full = 77;
  const bool cut_ok = textrec::read_int_field(field, cut).ok();
  const bool full_ok = textrec::read_int_field(padded, full).ok();
  if (cut_ok != full_ok || (cut_ok && cut != full)) fail("I: field cut at the record end reads differently", padded);
  std::int32_t general = 77;
  const bool general_ok = textrec::read_int_field_general(padded, general).ok();
  if (general_ok != full_ok || (full_ok && general != full)) fail("I: quick and general conversions differ", padded);
  std::int32_t want = 0;
  const bool want_ok = reference::int_field_value(padded, want);
  if (full_ok != want_ok) fail(want_ok ? "I: valid field refused" : "I: invalid field accepted", padded);
  // Everything below runs only on an accepted field, so want holds the reference value.
  if (!full_ok) return;
  if (full != want) fail("I: wrong value", padded, std::to_string(full) + " want " + std::to_string(want));
  // For example, width 3 and "   " must give 0.
  if (all_blank(padded) && full != 0) fail("I: blank field not 0", padded);

  // The six-character "prefix" shows that appending leaves existing text alone; substr(6) and
  // out[6] are the written field.
  std::string out = "prefix";
  textrec::append_int_field(out, width, full);
  const std::string expected = reference::int_field(width, full);
  if (out != "prefix" + expected) fail("I: written field differs", padded, out.substr(6) + " want " + expected);
  // A written field starting with '*' is not read back; any other must read back to the same
  // value.
  if (out[6] != '*') {
    std::int32_t back = 0;
    if (!textrec::read_int_field(std::string_view(out).substr(6), back).ok() || back != full) {
      fail("I: written field does not read back", out);
    }
  }
}

// Same checks as the integer field, with decimals passed to every reading; values compare through
// same_value, not ==.
void check_real(std::string_view field, std::string_view padded, int width, int decimals) {
  float cut = 77.0f, full = 77.0f;
  const bool cut_ok = textrec::read_real_field(field, decimals, cut).ok();
  const bool full_ok = textrec::read_real_field(padded, decimals, full).ok();
  if (cut_ok != full_ok || (cut_ok && !fuzzsupport::same_value(cut, full))) {
    fail("F: field cut at the record end reads differently", padded);
  }
  float general = 77.0f;
  const bool general_ok = textrec::read_real_field_general(padded, decimals, general).ok();
  if (general_ok != full_ok || (full_ok && !fuzzsupport::same_value(general, full))) {
    fail("F: quick and general conversions differ", padded);
  }
  const reference::Reading<float> want = reference::real_field(padded, decimals);
  // With an Open outcome the reference decides nothing, so only cut, padded and general readings
  // are held against each other.
  if (want.outcome != Outcome::Open) {
    if (full_ok != (want.outcome == Outcome::Value)) {
      fail(full_ok ? "F: invalid field accepted" : "F: valid field refused", padded,
           full_ok ? fuzzsupport::show(full) : std::string());
    }
    if (full_ok && !fuzzsupport::same_value(full, want.value)) {
      fail("F: wrong value", padded, fuzzsupport::show(full) + " want " + fuzzsupport::show(want.value));
    }
  }
  if (!full_ok) return;
  // A blank field must give a value that same_value treats as 0.0f.
  if (all_blank(padded) && !fuzzsupport::same_value(full, 0.0f)) fail("F: blank field not +0", padded);

  // Written back as a program writes single-precision values: widened first.
  const double x = static_cast<double>(full);
  // Both writers and both references get the widened double, so all four see the same value.
  std::string out = "prefix";
  textrec::append_fixed_field(out, width, decimals, x);
  std::string expected = reference::fixed_field(width, decimals, x);
  if (out != "prefix" + expected) {
    fail("F: written field differs", padded, out.substr(6) + " want " + expected + " for " + fuzzsupport::show(x));
  }
  // The exponent form is checked only with at least one decimal.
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
  // For example, b0 = 37 (binary 100101) gives width 1 + 37 % 32 = 6 and run_mode true from bit 5.
  const int width = 1 + b0 % 32;
  const bool run_mode = (b0 >> 5) & 1;
  const int decimals = in.byte() % 10;
  // take may give fewer bytes than the width; padded fills up to the width with spaces, so field
  // stands for the same field cut by the record end.
  const std::string_view field = in.take(static_cast<std::size_t>(width));
  std::string padded(field);
  padded.resize(static_cast<std::size_t>(width), ' ');

  // Constructed before both checks and alive through them, so they run under the same mode choice.
  fuzzsupport::FpModeChoice mode(run_mode);
  check_int(field, padded, width);
  check_real(field, padded, width, decimals);
  return 0;
}
