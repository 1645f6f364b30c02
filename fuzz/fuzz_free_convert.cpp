// Free-format value conversion (convert_int, convert_real into float and
// double) on arbitrary tokens, checked against a plain reading of the value
// rules: number form, words, quoted text, and the range of each item; and
// the fast scanners of plain numbers held against those general conversions
// wherever they take the token.
//
// Input: byte 0, bit 0: the run's floating-point mode; the rest is the token.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "free_read.hpp"
#include "fuzz_support.hpp"
#include "reference_values.hpp"

namespace {

using fuzzsupport::fail;
using reference::Outcome;
using textrec::ValueError;

const char* name(ValueError e) {
  switch (e) {
    case ValueError::None: return "accepted";
    case ValueError::Syntax: return "syntax error";
    case ValueError::Conversion: return "conversion error";
  }
  return "?";
}

void check_outcome(const char* what, std::string_view token, ValueError got, Outcome want) {
  bool ok = true;
  switch (want) {
    case Outcome::Value: ok = got == ValueError::None; break;
    case Outcome::Syntax: ok = got == ValueError::Syntax; break;
    case Outcome::Conversion: ok = got == ValueError::Conversion; break;
    case Outcome::AnyError: ok = got != ValueError::None; break;
    case Outcome::Open: break;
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
  const reference::Reading<T> want = reference::free_real<T>(token);
  check_outcome(what, token, error, want.outcome);
  if (want.outcome == Outcome::Value && !fuzzsupport::same_value(got, want.value)) {
    fail(what, token, "value " + fuzzsupport::show(got) + " want " + fuzzsupport::show(want.value));
  }
  // The open forms are NAN(...) groups: accepted, they can only be a NaN.
  if (want.outcome == Outcome::Open && error == ValueError::None && !std::isnan(static_cast<double>(got))) {
    fail("real: an open NAN(...) form gave a number", token);
  }
}

void check_int(std::string_view token) {
  constexpr std::int32_t kSentinel = 424242;
  std::int32_t got = kSentinel;
  const ValueError error = textrec::convert_int(token, got);
  if (error != ValueError::None && got != kSentinel) fail("int: item changed on an error", token);
  const reference::Reading<std::int32_t> want = reference::free_int(token);
  check_outcome("int", token, error, want.outcome);
  if (want.outcome == Outcome::Value && got != want.value) {
    fail("int: wrong value", token, std::to_string(got) + " want " + std::to_string(want.value));
  }
}

// The token as a unit hands out a record: a line feed after it, then padding.
// Where a fast scanner takes the whole token, the general conversion must
// accept it with the same value.
template <class T>
void check_fast(const char* what, std::string_view token) {
  std::string record(token);
  record += '\n';
  record.append(textrec::Unit::kRecordPadding, '\0');
  const char* const end = record.data() + token.size();
  T fast{};
  if (textrec::plain::read_token(record.data(), end, fast) != end) return;
  if constexpr (std::is_same_v<T, textrec::UnusedInt>) {
    std::int32_t general = 0;
    if (textrec::convert_int(token, general) != ValueError::None) {
      fail(what, token, "the fast scanner checks an integer the general conversion refuses");
    }
  } else {
    T general{};
    ValueError error;
    if constexpr (std::is_same_v<T, std::int32_t>) {
      error = textrec::convert_int(token, general);
    } else {
      error = textrec::convert_real(token, general);
    }
    if (error != ValueError::None) fail(what, token, "the fast scanner takes a token the general conversion refuses");
    if (!fuzzsupport::same_value(fast, general)) {
      fail(what, token, "fast " + fuzzsupport::show(fast) + " general " + fuzzsupport::show(general));
    }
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
  check_fast<std::int32_t>("fast int", token);
  check_fast<textrec::UnusedInt>("fast dropped int", token);
  check_fast<float>("fast float", token);
  check_fast<double>("fast double", token);
  return 0;
}
