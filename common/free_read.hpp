// Free-format read statement: values separated by blanks, tabs, commas or
// line ends, pulled item by item by kind. Lives for one statement on one unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "exact_scan.hpp"
#include "read_result.hpp"
#include "reading_paths.hpp"
#include "unit_table.hpp"

namespace textrec {

// The general conversion of one value (the characters between two
// separators) for an item of the given kind: every form the rules accept.
// On an error `out` is left unchanged; the whole token is taken on success.
ReadResult convert_int(std::string_view token, std::int32_t& out);
ReadResult convert_real(std::string_view token, float& out);
ReadResult convert_real(std::string_view token, double& out);

// An integer item whose value the reader does not keep (a running index,
// say). It is read as an integer item, with the same errors; the value of a
// plain one is not worked out.
struct UnusedInt {};

inline bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

// A plain number of kind T at p, followed by a blank, tab, comma, slash or
// `end` (the end of the record or of the token): stores its value and
// returns its end. Anything else is declined, `out` untouched.
template <class T>
inline ReadResult read_plain_token(const char* p, const char* end, T& out) {
  T value{};
  ReadResult r;
  if constexpr (std::is_same_v<T, std::int32_t>) {
    r = scan::read_int(p, value);
  } else if constexpr (std::is_same_v<T, UnusedInt>) {
    r = scan::skip_int(p);
  } else {
    r = scan::read_real(p, value);
  }
  if (!r.ok() || (r.end != end && !is_separator(*r.end))) return scan::declined(p);
  out = value;
  return r;
}

class FreeRead {
 public:
  // Reads the first record of the statement. Without an end-of-file branch an
  // end of file anywhere in the statement is fatal (24).
  FreeRead(Unit& unit, bool eof_branch)
      : unit_(unit), eof_branch_(eof_branch), fast_(fast_paths()), plain_(fast_) {
    next_record();
  }

  // Each stores the next value into `item` (a null value or an item after a
  // slash leaves it unchanged). Returns false once the end of file has been
  // met (only with an end-of-file branch); every later call returns false too.
  // Malformed values are fatal (59 or 64).
  bool get(std::int32_t& item) { return get_one(item); }
  bool get(float& item) { return get_one(item); }
  bool get(double& item) { return get_one(item); }
  bool get(UnusedInt& item) { return get_one(item); }
  // The same as get() on each item in turn, stopping at the first false.
  bool get(std::span<double> items);
  template <class... T>
  bool get_each(T&... items);

  // True after a value was converted or a null/slash was applied: false only
  // when the end of file was met.
  bool ok() const { return !at_eof_; }

 private:
  enum class Scan { Value, Null, Slash, Eof };

  // The read position held in locals while items are taken.
  struct Cursor {
    const char* begin;
    const char* end;
    const char* p;
    bool comma_seen;
  };
  Cursor cursor() const {
    return {record_.data(), record_.data() + record_.size(), record_.data() + pos_, comma_seen_};
  }
  void keep(const Cursor& c) {
    pos_ = static_cast<std::size_t>(c.p - c.begin);
    comma_seen_ = c.comma_seen;
  }

  template <class T>
  bool get_one(T& item);
  template <class T>
  bool take(Cursor& c, bool& plain, T& item);
  template <class T>
  bool take_plain(Cursor& c, T& item);
  template <class T>
  bool get_item(T& item);
  bool get_item(UnusedInt&) {
    std::int32_t value = 0;
    return get_item(value);
  }
  Scan next_value(std::string_view& token);
  // Reads the next record; false at the end of the file (fatal without an
  // end-of-file branch).
  bool next_record() {
    pos_ = 0;
    if (unit_.read_record(record_) == RecordStatus::Ok) return true;
    return end_of_file();
  }
  bool end_of_file();
  [[noreturn]] void fail(ReadError error) const;

  Unit& unit_;
  // The flags set to constants on construction lie together, so that a
  // statement starts with few stores.
  bool eof_branch_;
  bool at_eof_ = false;
  bool ended_by_slash_ = false;
  // A comma met now is a null value: at the start of the statement and right
  // after a comma (only blanks, tabs and line ends between).
  bool comma_seen_ = true;
  // The fast scanners go in front of the general conversions (chosen once
  // for the statement).
  bool fast_;
  // Fast, no repeat pending, no slash met, no end of file: the common case
  // applies.
  bool plain_;
  std::string_view record_;
  std::size_t pos_ = 0;
  // Pending repeat r*c: items still to take it, and c (empty for r*, nulls).
  // The view stays valid: no record is read while a repeat is pending.
  std::uint64_t repeat_left_ = 0;
  std::string_view repeat_value_;
};

// The common case: a plain number after blanks, tabs, line ends and at most
// one comma that is no null value. False, with the cursor before the value,
// for anything else (nulls, slashes, repeats, other forms of numbers, words,
// errors) and at the end of the file; the general path then starts over from
// the cursor.
template <class T>
inline bool FreeRead::take_plain(Cursor& c, T& item) {
  for (;;) {
    c.p = scan::skip_blanks(c.p);
    if (*c.p == ',' && !c.comma_seen) {
      c.comma_seen = true;
      ++c.p;
      continue;
    }
    const ReadResult r = read_plain_token(c.p, c.end, item);
    if (r.ok()) {
      c.p = r.end;
      c.comma_seen = false;
      return true;
    }
    if (c.p != c.end) return false;
    // The end of the record (its line feed or carriage return is no number).
    keep(c);
    const bool more = next_record();
    c = cursor();
    if (!more) return false;
  }
}

// One item: the common case while it applies, else the general path.
// `plain` is plain_ held locally: only the general path changes plain_.
template <class T>
inline bool FreeRead::take(Cursor& c, bool& plain, T& item) {
  if (plain && take_plain(c, item)) return true;
  keep(c);
  const bool ok = get_item(item);
  c = cursor();
  plain = plain_;
  return ok;
}

// One item on its own: the common case needs no flag held across items.
template <class T>
inline bool FreeRead::get_one(T& item) {
  if (plain_) {
    Cursor c = cursor();
    const bool taken = take_plain(c, item);
    keep(c);
    if (taken) return true;
  }
  return get_item(item);
}

template <class... T>
inline bool FreeRead::get_each(T&... items) {
  if constexpr (sizeof...(T) == 1) return (get_one(items), ...);
  Cursor c = cursor();
  bool plain = plain_;
  const bool ok = (take(c, plain, items) && ...);
  keep(c);
  return ok;
}

inline bool FreeRead::get(std::span<double> items) {
  Cursor c = cursor();
  bool plain = plain_;
  bool ok = true;
  for (double& item : items) {
    ok = take(c, plain, item);
    if (!ok) break;
  }
  keep(c);
  return ok;
}

}  // namespace textrec
