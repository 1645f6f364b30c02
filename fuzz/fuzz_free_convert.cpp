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
using textrec::ReadError;

const char* name(ReadError e) {
  switch (e) {
    case ReadError::None: return "accepted";
    case ReadError::Syntax: return "syntax error";
    case ReadError::Conversion: return "conversion error";
    case ReadError::Declined: return "declined";
  }
  return "?";
}

void check_outcome(const char* what, std::string_view token, ReadError got, Outcome want) {
  bool ok = true;
  switch (want) {
    case Outcome::Value: ok = got == ReadError::None; break;
    case Outcome::Syntax: ok = got == ReadError::Syntax; break;
    case Outcome::Conversion: ok = got == ReadError::Conversion; break;
    case Outcome::AnyError: ok = got != ReadError::None; break;
    case Outcome::Open: break;
  }
  if (!ok) fail(what, token, std::string("got ") + name(got));
}

// A conversion takes the whole token, or reports where it starts.
void check_end(const char* what, std::string_view token, textrec::ReadResult result) {
  if (result.error == ReadError::Declined) fail(what, token, "the general conversion declines");
  const char* const want = token.data() + (result.ok() ? token.size() : 0);
  if (result.end != want) fail(what, token, "wrong end of the value");
}

template <class T>
void check_real(const char* what, std::string_view token) {
  const T sentinel = T(12345.0);
  T got = sentinel;
  const textrec::ReadResult result = textrec::convert_real(token, got);
  check_end("real", token, result);
  const ReadError error = result.error;
  if (error != ReadError::None && !fuzzsupport::same_value(got, sentinel)) {
    fail("real: item changed on an error", token);
  }
  const reference::Reading<T> want = reference::free_real<T>(token);
  check_outcome(what, token, error, want.outcome);
  if (want.outcome == Outcome::Value && !fuzzsupport::same_value(got, want.value)) {
    fail(what, token, "value " + fuzzsupport::show(got) + " want " + fuzzsupport::show(want.value));
  }
  // The open forms are NAN(...) groups: accepted, they can only be a NaN.
  if (want.outcome == Outcome::Open && error == ReadError::None && !std::isnan(static_cast<double>(got))) {
    fail("real: an open NAN(...) form gave a number", token);
  }
}

void check_int(std::string_view token) {
  constexpr std::int32_t kSentinel = 424242;
  std::int32_t got = kSentinel;
  const textrec::ReadResult result = textrec::convert_int(token, got);
  check_end("int", token, result);
  const ReadError error = result.error;
  if (error != ReadError::None && got != kSentinel) fail("int: item changed on an error", token);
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
  const textrec::ReadResult taken = textrec::read_plain_token(record.data(), end, fast);
  if (!taken.ok() && taken.error != ReadError::Declined) fail(what, token, "a fast scanner reports an error");
  if (!taken.ok() || taken.end != end) return;
  if constexpr (std::is_same_v<T, textrec::UnusedInt>) {
    std::int32_t general = 0;
    if (!textrec::convert_int(token, general).ok()) {
      fail(what, token, "the fast scanner checks an integer the general conversion refuses");
    }
  } else {
    T general{};
    ReadError error;
    if constexpr (std::is_same_v<T, std::int32_t>) {
      error = textrec::convert_int(token, general).error;
    } else {
      error = textrec::convert_real(token, general).error;
    }
    if (error != ReadError::None) fail(what, token, "the fast scanner takes a token the general conversion refuses");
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
