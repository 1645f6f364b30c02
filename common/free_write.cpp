#include "free_write.hpp"

#include <charconv>
#include <cmath>
#include <utility>

#include "run_frame.hpp"
#include "unit_table.hpp"

namespace textrec {

namespace {

// Layout of a real field: total width, decimal digits, exponent digits.
struct RealLayout {
  std::size_t width;
  int digits;
  int exponent_digits;
};

constexpr RealLayout kSingleLayout{15, 7, 2};
constexpr RealLayout kDoubleLayout{24, 15, 3};

constexpr std::size_t kIntegerWidth = 12;

std::string right_justified(std::string_view body, std::size_t width) {
  std::string field;
  field.reserve(width > body.size() ? width : body.size());
  if (body.size() < width) field.append(width - body.size(), ' ');
  field.append(body);
  return field;
}

// |x| written with `precision` decimals, rounded to nearest with ties to even
// from the exact binary value.
std::string_view fixed_digits(double a, int precision, char* first, char* last) {
  const auto res = std::to_chars(first, last, a, std::chars_format::fixed, precision);
  return {first, res.ec == std::errc() ? res.ptr : first};
}

std::string zero_field(const RealLayout& layout) {
  std::string field = "  0.";
  field.append(static_cast<std::size_t>(layout.digits), '0');
  field += "E+";
  field.append(static_cast<std::size_t>(layout.exponent_digits), '0');
  return field;
}

std::string exponent_field(double a, bool negative, const RealLayout& layout) {
  // Scientific form m.ddd...e±p; the mantissa already carries into the
  // exponent when rounding reaches 10.
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, layout.digits);
  const std::string_view sci(buf, res.ec == std::errc() ? res.ptr : buf);
  const std::size_t e_at = sci.find('e');
  const std::string_view mantissa = sci.substr(0, e_at);
  const char exp_sign = sci[e_at + 1];
  std::string_view exp_digits = sci.substr(e_at + 2);
  while (exp_digits.size() > 1 && exp_digits.front() == '0') exp_digits.remove_prefix(1);

  std::string body;
  if (negative) body += '-';
  body.append(mantissa);
  body += 'E';
  body += exp_sign;
  const auto wanted = static_cast<std::size_t>(layout.exponent_digits);
  if (exp_digits.size() < wanted) body.append(wanted - exp_digits.size(), '0');
  body.append(exp_digits);
  return right_justified(body, layout.width);
}

// Field of a real value; x is the exact value of the item (a single-precision
// value widened to double without change). Runs inside an ExactFpScope.
std::string real_field(double x, const RealLayout& layout) {
  if (std::isnan(x)) return right_justified("NaN", layout.width);
  if (std::isinf(x)) return right_justified(x < 0 ? "-Infinity" : "Infinity", layout.width);
  if (x == 0) return zero_field(layout);

  const bool negative = std::signbit(x);
  const double a = std::fabs(x);

  // R is |x| rounded to `digits` places; the fixed form serves 0.1 <= R < 10^digits.
  // Beyond 1e16 no value of either precision can round below 10^digits.
  char buf[64];
  if (a < 1e16) {
    const std::string_view r = fixed_digits(a, layout.digits, buf, buf + sizeof buf);
    const std::size_t point = r.find('.');
    const std::string_view integer_part = r.substr(0, point);
    const int k = integer_part == "0" ? 0 : static_cast<int>(integer_part.size());
    const bool at_least_tenth = k > 0 || r[point + 1] != '0';
    if (at_least_tenth && k <= layout.digits) {
      // Round again to digits-k places; this may carry into one more
      // integer digit, which still fits the columns.
      const int places = layout.digits - k;
      std::string body;
      if (negative) body += '-';
      body.append(fixed_digits(a, places, buf, buf + sizeof buf));
      if (places == 0) body += '.';
      const auto blanks = static_cast<std::size_t>(layout.exponent_digits + 2);
      std::string field = right_justified(body, layout.width - blanks);
      field.append(blanks, ' ');
      return field;
    }
  }
  return exponent_field(a, negative, layout);
}

}  // namespace

std::string free_field(std::int32_t value) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return right_justified(std::string_view(buf, res.ptr), kIntegerWidth);
}

std::string free_field(float value) {
  // Widening and classifying must see a subnormal as itself, not as zero.
  const ExactFpScope exact;
  return real_field(static_cast<double>(value), kSingleLayout);
}

std::string free_field(double value) {
  const ExactFpScope exact;
  return real_field(value, kDoubleLayout);
}

FreeRecordBuilder::FreeRecordBuilder(Sink sink) : sink_(std::move(sink)) {
  record_.reserve(kFreeRecordWidth);
}

void FreeRecordBuilder::end_record() {
  sink_(record_);
  record_.clear();
  record_start_ = true;
  last_ = Last::None;
}

void FreeRecordBuilder::place_number(std::string_view field) {
  // A number never wraps inside its field; one that exactly fills the
  // columns left stays on the record.
  if (columns_left() < field.size()) end_record();
  record_.append(field);
  record_start_ = false;
  last_ = Last::Number;
}

void FreeRecordBuilder::place_text(std::string_view text) {
  const std::size_t left_before = columns_left();

  // One blank in front of a text that begins a record, or between a number
  // and the text that follows it.
  if (record_start_ && text.size() <= columns_left()) {
    record_ += ' ';
    record_start_ = false;
  } else if (last_ == Last::Number && columns_left() >= 1) {
    record_ += ' ';
  }

  // A text that does not fit behind what the record holds goes to a new one.
  if (text.size() > left_before && !record_.empty()) end_record();

  // Longer than what is left: fill records to column 80.
  while (text.size() > columns_left()) {
    if (record_start_ && columns_left() >= 2) record_ += ' ';
    record_start_ = false;
    const std::size_t n = columns_left();
    record_.append(text.substr(0, n));
    text.remove_prefix(n);
    end_record();
  }

  if (record_start_) {
    if (columns_left() >= 2) record_ += ' ';
    record_start_ = false;
  }
  if (text.size() <= columns_left()) {
    record_.append(text);
  } else {
    const std::size_t n = columns_left();
    record_.append(text.substr(0, n));
    text.remove_prefix(n);
    end_record();
    if (text.size() < columns_left()) record_ += ' ';
    record_start_ = false;
    record_.append(text);
  }
  last_ = Last::Text;
}

void FreeRecordBuilder::finish() { end_record(); }

FreeWrite::FreeWrite(Unit& unit)
    : records_([&unit](std::string_view record) { unit.write_record(record); }) {}

FreeWrite& FreeWrite::text(std::string_view text) {
  records_.place_text(text);
  return *this;
}

FreeWrite& FreeWrite::put(std::int32_t value) {
  records_.place_number(free_field(value));
  return *this;
}

FreeWrite& FreeWrite::put(float value) {
  records_.place_number(free_field(value));
  return *this;
}

FreeWrite& FreeWrite::put(double value) {
  records_.place_number(free_field(value));
  return *this;
}

void FreeWrite::finish() { records_.finish(); }

}  // namespace textrec
