// Number fields on output (free-format fields of all three kinds, Iw, Fw.d,
// Ew.d) on arbitrary bit patterns and widths, checked against the
// independent formatter of reference_fields.hpp; and the free-format record
// layout of a list of items, checked against the layout rules restated here.
//
// Input: byte 0: bit 0 the run's floating-point mode; byte 1: width
// (1 + b % kMaxFieldWidth); byte 2: decimals (b % width, at least 1 for E);
// bytes 3-10: the value's bits. The rest is a free-format output statement:
// each item is one byte k then, for k % 4 == 0, a length byte n and a text of
// n % 100 bytes, otherwise the bits of an integer, single or double value.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "column_format.hpp"
#include "free_write.hpp"
#include "fuzz_support.hpp"
#include "reference_fields.hpp"

namespace {

using fuzzsupport::fail;

template <class T, class U>
T from_bits(U bits) {
  T v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void expect_equal(const char* what, const std::string& got, const std::string& want, double value) {
  if (got != want) fail(what, got, "want [" + want + "] for " + fuzzsupport::show(value));
}

void check_fields(int width, int decimals, std::uint64_t bits) {
  const auto i32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  const float f = from_bits<float>(static_cast<std::uint32_t>(bits));
  const double d = from_bits<double>(bits);
  const double f_exact = reference::widen(f);  // no flushing mode can touch it

  expect_equal("free field of an integer", textrec::free_field(i32), reference::free_int(i32), i32);
  expect_equal("free field of a single", textrec::free_field(f), reference::free_single(f), f_exact);
  expect_equal("free field of a double", textrec::free_field(d), reference::free_double(d), d);

  // Column fields append to what the record already holds.
  const std::string prefix = "ab";
  std::string out = prefix;
  textrec::append_int_field(out, width, i32);
  expect_equal("I field", out, prefix + reference::int_field(width, i32), i32);
  for (const double x : {d, f_exact}) {
    out = prefix;
    textrec::append_fixed_field(out, width, decimals, x);
    expect_equal("F field", out, prefix + reference::fixed_field(width, decimals, x), x);
    if (decimals >= 1) {
      out = prefix;
      textrec::append_exponent_field(out, width, decimals, x);
      expect_equal("E field", out, prefix + reference::exponent_field(width, decimals, x), x);
    }
  }
}

// The record layout of a free-format output statement, restated from its
// rules: numbers never split and need their whole width; a text gets one
// blank at the start of a record or after a number, moves to a new record
// when it does not fit behind what the record holds, and runs over 80
// columns into further records, each begun with a blank.
class LayoutModel {
 public:
  std::vector<std::string> records;

  void number(std::string_view field) {
    if (left() < field.size()) end_record();
    record_ += field;
    start_ = false;
    last_ = Last::Number;
  }

  void text(std::string_view t) {
    const std::size_t left_before = left();
    if (start_ && t.size() <= left()) {
      record_ += ' ';
      start_ = false;
    } else if (last_ == Last::Number && left() >= 1) {
      record_ += ' ';
    }
    if (t.size() > left_before && !record_.empty()) end_record();
    while (t.size() > left()) {
      if (start_ && left() >= 2) record_ += ' ';
      start_ = false;
      const std::size_t n = left();
      record_ += t.substr(0, n);
      t.remove_prefix(n);
      end_record();
    }
    if (start_) {
      if (left() >= 2) record_ += ' ';
      start_ = false;
    }
    if (t.size() <= left()) {
      record_ += t;
    } else {
      const std::size_t n = left();
      record_ += t.substr(0, n);
      t.remove_prefix(n);
      end_record();
      if (t.size() < left()) record_ += ' ';
      start_ = false;
      record_ += t;
    }
    last_ = Last::Text;
  }

  void finish() { records.push_back(record_); }

 private:
  enum class Last { None, Number, Text };
  std::size_t left() const { return 80 - record_.size(); }
  void end_record() {
    records.push_back(record_);
    record_.clear();
    start_ = true;
    last_ = Last::None;
  }
  std::string record_;
  bool start_ = true;
  Last last_ = Last::None;
};

void check_layout(fuzzsupport::ByteReader& in) {
  std::vector<std::string> got;
  textrec::FreeRecordBuilder builder([&got](std::string_view r) { got.emplace_back(r); });
  LayoutModel model;
  std::string items;  // for the failure message
  for (int count = 0; in.left() > 0 && count < 64; ++count) {
    const std::uint8_t k = in.byte();
    std::string field;
    switch (k % 4) {
      case 0: {
        const std::string_view t = in.take(in.byte() % 100);
        builder.place_text(t);
        model.text(t);
        items += "T" + std::to_string(t.size()) + " ";
        continue;
      }
      case 1: field = textrec::free_field(static_cast<std::int32_t>(in.bits(4))); break;
      case 2: field = textrec::free_field(from_bits<float>(static_cast<std::uint32_t>(in.bits(4)))); break;
      default: field = textrec::free_field(from_bits<double>(in.bits(8))); break;
    }
    builder.place_number(field);
    model.number(field);
    items += "N" + std::to_string(field.size()) + " ";
  }
  builder.finish();
  model.finish();
  for (const std::string& r : got) {
    if (r.size() > 80) fail("free record longer than 80 columns", r, items);
  }
  if (got != model.records) {
    std::string detail = items + "\n  got:";
    for (const std::string& r : got) detail += "\n  [" + r + "]";
    detail += "\n  want:";
    for (const std::string& r : model.records) detail += "\n  [" + r + "]";
    fail("free record layout", {}, detail);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::ByteReader in(data, size);
  const bool run_mode = in.byte() & 1;
  const int width = 1 + in.byte() % textrec::kMaxFieldWidth;
  const int decimals = in.byte() % width;
  const std::uint64_t bits = in.bits(8);
  fuzzsupport::FpModeChoice mode(run_mode);
  check_fields(width, decimals, bits);
  check_layout(in);
  return 0;
}
