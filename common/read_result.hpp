// What every reader of a value reports: where the characters it took end,
// and what went wrong, if anything. Readers return it instead of throwing;
// the read statements turn an error into the fatal diagnostic.
#pragma once

#include <cstdint>

namespace textrec {

enum class ReadError : std::uint8_t {
  None,
  // Only from the fast scanners: not a shape they take (valid or not); the
  // general conversion decides. The value is left alone.
  Declined,
  // Not a number nor an accepted word.
  Syntax,
  // A number the item cannot hold, or a value named as such (quoted text,
  // a logical value, ...), or an invalid column field.
  Conversion,
};

struct ReadResult {
  const char* end;  // one past the last character taken (on success)
  ReadError error;

  constexpr bool ok() const { return error == ReadError::None; }
  constexpr explicit operator bool() const { return ok(); }
};

constexpr ReadResult read_ok(const char* end) { return {end, ReadError::None}; }
constexpr ReadResult read_failed(const char* at, ReadError error) { return {at, error}; }

}  // namespace textrec
