// A plain model of reading a file through one unit, written from the rules:
// records and line ends, free-format read statements (separators, nulls,
// slash, repeats) and column-format read statements (fields, padding, record
// wrap). Given a script of statements it predicts every item pull and the
// way the run ends, for the fuzz target to hold the real readers against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reference_values.hpp"

namespace reference {

// Records of a file's bytes as every read sees them.
class RecordModel {
 public:
  explicit RecordModel(std::string_view content) : content_(content) {}

  // The next record; false at the end of the file (a later read meets it
  // again) and for a line holding only control-Z (a later read goes on
  // after it).
  bool next(std::string_view& record) {
    if (pos_ >= content_.size()) return false;
    const std::size_t start = pos_;
    const std::size_t lf = content_.find('\n', pos_);
    std::size_t end;
    if (lf == std::string_view::npos) {
      end = content_.size();
      pos_ = content_.size();
    } else {
      end = lf;
      pos_ = lf + 1;
      if (end > start && content_[end - 1] == '\r') --end;
    }
    last_ = start;
    record = content_.substr(start, end - start);
    return record != "\x1a";
  }

  // The next read begins again at the record read last.
  void step_back() { pos_ = last_; }

 private:
  std::string_view content_;
  std::size_t pos_ = 0;
  std::size_t last_ = 0;
};

// One step of a statement as the model expects it.
struct Pull {
  enum Kind {
    Stored,  // returns true, the item holds `value`
    Kept,    // returns true, the item is unchanged (null value, slash, begin)
    Eof,     // returns false (end-of-file branch), the item is unchanged
    Fatal,   // the run ends here with `status` (-1: 59 or 64)
    Open,    // the rules leave this step open: nothing is predicted from here on
  } kind = Kept;
  double value = 0;  // as double; an int32 or float converts exactly
  char character = 0;
  int status = 0;
};

inline Pull fatal_pull(int status) {
  Pull p;
  p.kind = Pull::Fatal;
  p.status = status;
  return p;
}

inline Pull from_outcome(Outcome outcome, double value) {
  Pull p;
  switch (outcome) {
    case Outcome::Value: p.kind = Pull::Stored; p.value = value; break;
    case Outcome::Syntax: return fatal_pull(59);
    case Outcome::Conversion: return fatal_pull(64);
    case Outcome::AnyError: return fatal_pull(-1);
    case Outcome::Open: p.kind = Pull::Open; break;
  }
  return p;
}

class FreeStatementModel {
 public:
  FreeStatementModel(RecordModel& records, bool eof_branch)
      : records_(records), eof_branch_(eof_branch) {}

  // The statement begins with the next record.
  Pull begin() {
    if (records_.next(record_)) return {};
    return end_of_file();
  }

  // kind: 'i' 32-bit integer, 'f' single, 'd' double.
  Pull get(char kind) {
    Pull kept;
    if (at_eof_) {
      kept.kind = Pull::Eof;
      return kept;
    }
    if (slash_) return kept;
    std::string_view token;
    if (repeat_left_ > 0) {
      --repeat_left_;
      if (repeat_null_) return kept;
      token = repeat_value_;
    } else {
      for (;;) {
        while (pos_ < record_.size() && (record_[pos_] == ' ' || record_[pos_] == '\t')) ++pos_;
        if (pos_ == record_.size()) {
          if (!records_.next(record_)) return end_of_file();
          pos_ = 0;
          continue;
        }
        const char c = record_[pos_];
        if (c == '/') {
          slash_ = true;
          return kept;
        }
        if (c == ',') {
          ++pos_;
          if (comma_seen_) return kept;  // null value
          comma_seen_ = true;            // part of the separator
          continue;
        }
        const std::size_t begin = pos_;
        while (pos_ < record_.size() && record_[pos_] != ' ' && record_[pos_] != '\t' &&
               record_[pos_] != ',' && record_[pos_] != '/') {
          ++pos_;
        }
        token = record_.substr(begin, pos_ - begin);
        comma_seen_ = false;
        break;
      }
      // r*c and r*: a repeat for this item and the next r-1.
      std::size_t k = 0;
      std::uint64_t count = 0;
      while (k < token.size() && chars::digit(token[k])) {
        if (count < (std::uint64_t{1} << 40)) count = count * 10 + static_cast<unsigned>(token[k] - '0');
        ++k;
      }
      if (k > 0 && k < token.size() && token[k] == '*') {
        if (count == 0) {
          Pull open;
          open.kind = Pull::Open;
          return open;
        }
        repeat_left_ = count - 1;
        repeat_value_ = token.substr(k + 1);
        repeat_null_ = repeat_value_.empty();
        if (repeat_null_) return kept;
        token = repeat_value_;
      }
    }
    switch (kind) {
      case 'i': {
        const Reading<std::int32_t> r = free_int(token);
        return from_outcome(r.outcome, r.value);
      }
      case 'f': {
        const Reading<float> r = free_real<float>(token);
        return from_outcome(r.outcome, widen(r.value));
      }
      default: {
        const Reading<double> r = free_real<double>(token);
        return from_outcome(r.outcome, r.value);
      }
    }
  }

 private:
  Pull end_of_file() {
    at_eof_ = true;
    if (!eof_branch_) return fatal_pull(24);
    Pull p;
    p.kind = Pull::Eof;
    return p;
  }

  RecordModel& records_;
  bool eof_branch_;
  std::string_view record_;
  std::size_t pos_ = 0;
  bool at_eof_ = false;
  bool slash_ = false;
  bool comma_seen_ = true;  // a comma first in the statement is a null value
  std::uint64_t repeat_left_ = 0;
  std::string_view repeat_value_;
  bool repeat_null_ = false;
};

struct FieldSpec {
  char code;  // 'A', 'I', 'F'
  int width;
  int decimals;
};

class ColumnStatementModel {
 public:
  // `fields`: the fields of one pass of the format, in order.
  ColumnStatementModel(RecordModel& records, std::vector<FieldSpec> fields, bool eof_branch)
      : records_(records), fields_(std::move(fields)), eof_branch_(eof_branch) {}

  Pull begin() {
    if (records_.next(record_)) return {};
    return end_of_file();
  }

  Pull get() {
    if (at_eof_) {
      Pull p;
      p.kind = Pull::Eof;
      return p;
    }
    if (next_ == fields_.size()) {  // record wrap
      if (!records_.next(record_)) return end_of_file();
      next_ = 0;
      column_ = 0;
    }
    const FieldSpec& f = fields_[next_++];
    const std::size_t w = static_cast<std::size_t>(f.width);
    std::string field = column_ < record_.size() ? std::string(record_.substr(column_, w)) : std::string();
    column_ += w;
    field.resize(w, ' ');
    Pull p;
    p.kind = Pull::Stored;
    switch (f.code) {
      case 'A':
        p.character = field[0];
        return p;
      case 'I': {
        std::int32_t v = 0;
        if (!int_field_value(field, v)) return fatal_pull(64);
        p.value = v;
        return p;
      }
      default: {
        const Reading<float> r = real_field(field, f.decimals);
        return from_outcome(r.outcome, widen(r.value));
      }
    }
  }

 private:
  Pull end_of_file() {
    at_eof_ = true;
    if (!eof_branch_) return fatal_pull(24);
    Pull p;
    p.kind = Pull::Eof;
    return p;
  }

  RecordModel& records_;
  std::vector<FieldSpec> fields_;
  bool eof_branch_;
  std::string_view record_;
  std::size_t next_ = 0;
  std::size_t column_ = 0;
  bool at_eof_ = false;
};

}  // namespace reference
