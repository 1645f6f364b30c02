/*
 * Parses a comma-separated format text into FieldDescriptor entries (optional repeat count, code
 * letter, width and decimals), then drives read and write statements over them. ColumnRead and
 * ColumnWrite both walk the descriptor list with descriptor_ and repeat_done_, taking one field
 * per item and restarting the list on a new record once it is used up. A read statement must call
 * begin() before any get; an end of file at a later wrap is either fatal or sets at_eof_, after
 * which every get returns false. Reads choose fast or general conversions once, from fast_paths()
 * at construction. Writes gather fields in record_ and pass it to the unit at each wrap and at
 * finish().
 */
#include "column_format.hpp"

#include <algorithm>
#include <stdexcept>

#include "exact_scan.hpp"
#include "reading_paths.hpp"
#include "run_frame.hpp"
#include "unit_table.hpp"

namespace textrec {

namespace {

// ---------------------------------------------------------------------------
// Format text

// Reads an unsigned number at text[pos]; -1 when there is none or it is too big.
int parse_count(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || !scan::is_digit(text[pos])) return -1;
  long long n = 0;
  while (pos < text.size() && scan::is_digit(text[pos])) {
    n = n * 10 + (text[pos] - '0');
    // Stops once the value passes one million, so the cast to int below cannot overflow; the
    // caller still checks the width against kMaxFieldWidth.
    if (n > 1000000) return -1;
    ++pos;
  }
  return static_cast<int>(n);
}

[[noreturn]] void bad_format(std::string_view text) {
  throw std::invalid_argument("malformed column format: " + std::string(text));
}

}  // namespace

// ---------------------------------------------------------------------------
// ColumnFormat

ColumnFormat::ColumnFormat(std::string_view text) {
  std::size_t pos = 0;
  auto skip_blanks = [&] {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  };
  for (;;) {
    skip_blanks();
    // Repeat defaults to 1 and decimals to 0; the '?' code is always replaced below.
    FieldDescriptor d{'?', 1, 0, 0};
    if (pos < text.size() && scan::is_digit(text[pos])) {
      d.repeat = parse_count(text, pos);
      // A leading "0", as in "0I7", gives repeat 0 and is rejected.
      if (d.repeat < 1) bad_format(text);
    }
    if (pos >= text.size()) bad_format(text);
    d.code = text[pos++];
    switch (d.code) {
      case 'A':
        // Only one-character fields are used; a bare A means A1.
        d.width = (pos < text.size() && scan::is_digit(text[pos])) ? parse_count(text, pos) : 1;
        if (d.width != 1) bad_format(text);
        break;
      case 'I':
        d.width = parse_count(text, pos);
        break;
      case 'F':
      case 'E':
        d.width = parse_count(text, pos);
        // F and E need a ".d" part: "F8" throws here, and "E10.0" is rejected just below because E
        // needs at least one decimal.
        if (pos >= text.size() || text[pos] != '.') bad_format(text);
        ++pos;
        d.decimals = parse_count(text, pos);
        if (d.decimals < 0 || (d.code == 'E' && d.decimals < 1)) bad_format(text);
        break;
      default:
        bad_format(text);
    }
    if (d.width < 1 || d.width > kMaxFieldWidth || d.decimals >= d.width) bad_format(text);
    descriptors_.push_back(d);
    skip_blanks();
    // A trailing comma, as in "I2,", loops once more and fails for lack of a code letter.
    if (pos == text.size()) break;
    if (text[pos] != ',') bad_format(text);
    ++pos;
  }
}

// Sums the repeat counts: "I2,3F9.6" gives 4.
int ColumnFormat::field_count() const {
  int count = 0;
  for (const FieldDescriptor& d : descriptors_) count += d.repeat;
  return count;
}

// ---------------------------------------------------------------------------
// Read statement

ColumnRead::ColumnRead(Unit& unit, const ColumnFormat& format, bool eof_branch)
    : unit_(unit), format_(format), eof_branch_(eof_branch), fast_(fast_paths()) {}

bool ColumnRead::read_next_record() {
  if (unit_.read_record(record_) == RecordStatus::EndOfFile) {
    if (!eof_branch_) fatal(IoError::EndOfFileDuringRead, unit_.number(), unit_.shown_name());
    at_eof_ = true;
    return false;
  }
  // Each new record starts the format again from its first descriptor and column 0.
  descriptor_ = 0;
  repeat_done_ = 0;
  column_ = 0;
  return true;
}

bool ColumnRead::begin() { return read_next_record(); }

const FieldDescriptor* ColumnRead::next_field(std::string_view& field, char code_wanted) {
  if (at_eof_) return nullptr;
  const std::vector<FieldDescriptor>& list = format_.descriptors();
  if (descriptor_ == list.size() && !read_next_record()) return nullptr;  // record wrap
  const FieldDescriptor& d = list[descriptor_];
  if (d.code != code_wanted) {
    throw std::logic_error("column read: item does not match its field descriptor");
  }
  // Columns past the end of the record are blanks; the conversions read a
  // field cut short there exactly as the blank-padded one.
  const std::size_t width = static_cast<std::size_t>(d.width);
  field = column_ < record_.size() ? record_.substr(column_, width) : std::string_view{};
  // The column advances even past the record end: with a 10-character record and I7 fields, the
  // second field gets 3 characters and the third an empty view.
  column_ += width;
  // repeat_done_ counts fields already taken from the current descriptor; reaching its repeat
  // moves to the next one.
  if (++repeat_done_ == d.repeat) {
    ++descriptor_;
    repeat_done_ = 0;
  }
  return &d;
}

void ColumnRead::conversion_error() {
  fatal(IoError::InputConversion, unit_.number(), unit_.shown_name());
}

bool ColumnRead::get(std::int32_t& item) {
  std::string_view field;
  if (next_field(field, 'I') == nullptr) return false;
  if (!(fast_ ? read_int_field(field, item) : read_int_field_general(field, item)).ok()) conversion_error();
  return true;
}

bool ColumnRead::get(float& item) {
  std::string_view field;
  const FieldDescriptor* d = next_field(field, 'F');
  if (d == nullptr) return false;
  if (!(fast_ ? read_real_field(field, d->decimals, item)
              : read_real_field_general(field, d->decimals, item)).ok()) conversion_error();
  return true;
}

bool ColumnRead::get(std::span<float> items) {
  // Without the fast paths the span is read one item at a time, with the same order and wrap
  // handling as single gets.
  if (!fast_) {
    for (float& item : items) {
      if (!get(item)) return false;
    }
    return true;
  }
  const std::vector<FieldDescriptor>& list = format_.descriptors();
  std::size_t done = 0;
  while (done < items.size()) {
    if (at_eof_) return false;
    if (descriptor_ == list.size() && !read_next_record()) return false;  // record wrap
    const FieldDescriptor& d = list[descriptor_];
    if (d.code != 'F') {
      throw std::logic_error("column read: item does not match its field descriptor");
    }
    // The fields of this descriptor that items remain for.
    const std::size_t count =
        std::min(static_cast<std::size_t>(d.repeat - repeat_done_), items.size() - done);
    const std::size_t width = static_cast<std::size_t>(d.width);
    // Those lying whole within the record take the 8-column conversion first.
    const std::size_t whole =
        width == 8 && column_ < record_.size()
            ? std::min(count, (record_.size() - column_) / 8)
            : 0;
    const char* const start = record_.data() + column_;
    float* const out = items.data() + done;
    std::size_t k = 0;
    // Whole fields are tried in groups of four, then one pair and one single; when a group's
    // conversion fails, k stays put and the smaller groups or the per-field loop read those
    // fields, the loop reporting any real conversion error. For whole = 7 this is one group of
    // four, one pair and one single.
    for (; k + 4 <= whole && scan::point5_fields<4>(start + 8 * k, out + k).ok(); k += 4) {
    }
    if (k + 2 <= whole && scan::point5_fields<2>(start + 8 * k, out + k).ok()) k += 2;
    if (k + 1 <= whole && scan::point5_fields<1>(start + 8 * k, out + k).ok()) k += 1;
    for (; k < whole; ++k) {
      const char* const field = start + 8 * k;
      if (!read_real_field(std::string_view(field, 8), d.decimals, out[k]).ok()) conversion_error();
    }
    // Fields reaching past the record end, and every field of a descriptor not 8 wide, take the
    // general conversion on the cut or empty view.
    for (k = whole; k < count; ++k) {
      const std::size_t column = column_ + k * width;
      const std::string_view field =
          column < record_.size() ? record_.substr(column, width) : std::string_view{};
      if (!read_real_field_general(field, d.decimals, out[k]).ok()) conversion_error();
    }
    // The same bookkeeping next_field does per field, applied to count fields at once.
    column_ += count * width;
    repeat_done_ += static_cast<int>(count);
    if (repeat_done_ == d.repeat) {
      ++descriptor_;
      repeat_done_ = 0;
    }
    done += count;
  }
  return true;
}

bool ColumnRead::get(char& item) {
  std::string_view field;
  if (next_field(field, 'A') == nullptr) return false;
  // An A1 field past the record end reads as a blank.
  item = field.empty() ? ' ' : field[0];
  return true;
}

// ---------------------------------------------------------------------------
// Write statement

ColumnWrite::ColumnWrite(Unit& unit, const ColumnFormat& format)
    : unit_(unit), format_(format) {}

const FieldDescriptor& ColumnWrite::next_descriptor(char code_wanted, char other_code) {
  const std::vector<FieldDescriptor>& list = format_.descriptors();
  if (descriptor_ == list.size()) {
    // Format used up with items left: end the record and start the format again.
    unit_.write_record(record_);
    record_.clear();
    descriptor_ = 0;
    repeat_done_ = 0;
  }
  const FieldDescriptor& d = list[descriptor_];
  if (d.code != code_wanted && d.code != other_code) {
    throw std::logic_error("column write: item does not match its field descriptor");
  }
  if (++repeat_done_ == d.repeat) {
    ++descriptor_;
    repeat_done_ = 0;
  }
  return d;
}

void ColumnWrite::put(std::int32_t item) {
  const FieldDescriptor& d = next_descriptor('I', 'I');
  append_int_field(record_, d.width, item);
}

void ColumnWrite::put(float item) {
  // Widening must see a subnormal as itself, not as zero, so that its sign
  // and value reach the field.
  const ExactFpScope exact;
  put(static_cast<double>(item));
}

void ColumnWrite::put(double item) {
  const FieldDescriptor& d = next_descriptor('F', 'E');
  // The descriptor decides between fixed and exponent form, so a real item may fill either an F or
  // an E field.
  if (d.code == 'F') {
    append_fixed_field(record_, d.width, d.decimals, item);
  } else {
    append_exponent_field(record_, d.width, d.decimals, item);
  }
}

// A wrap record is written only when a further item needs the format again, so a statement that
// exactly uses up its format ends here with one record, not an extra empty one.
void ColumnWrite::finish() { unit_.write_record(record_); }

}  // namespace textrec
