// Units: files open under a unit number, read and written one record (line)
// at a time. Standard input is unit -4 and standard output unit -1; both are
// open for the whole run.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <emmintrin.h>

namespace textrec {

inline constexpr int kStdinUnit = -4;
inline constexpr int kStdoutUnit = -1;

enum class RecordStatus { Ok, EndOfFile };

// The first line feed at or after p, 16 bytes at a time. The scan has no
// bound: the caller's buffer holds a line feed just past its last valid byte,
// and at least 15 readable bytes after that, so the window that reaches it is
// the last one read.
inline const char* find_line_feed(const char* p) {
  const __m128i line_feed = _mm_set1_epi8('\n');
  for (;; p += 16) {
    const int hits = _mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), line_feed));
    if (hits != 0) return p + std::countr_zero(static_cast<unsigned>(hits));
  }
}

class Unit {
 public:
  Unit(int number, int fd, std::string shown_name, bool read_only, bool is_output);
  ~Unit();
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  int number() const { return number_; }
  // The file name as the fatal diagnostic shows it (working directory
  // prefixed to relative names; /proc/<pid>/fd/<n> or the terminal path for
  // the standard streams).
  const std::string& shown_name() const { return shown_name_; }

  // Next record: a view into the unit's buffer, valid until the next call on
  // this unit. A line holding only control-Z reads as end of file; reading
  // goes on after it. A read error is fatal (39).
  // The byte just past the record is a line feed or a carriage return, so a
  // scan for blanks, digits or separators stops there without comparing
  // positions; at least kRecordPadding bytes past the record may be read.
  static constexpr std::size_t kRecordPadding = 16;
  RecordStatus read_record(std::string_view& record) {
    last_read_ = this;
    // The common case inline: the whole line is in the buffer already.
    const char* const base = buffer_.get();
    const char* const lf = begin_ < end_ ? find_line_feed(base + begin_) : nullptr;
    if (lf != nullptr && lf < base + end_) {
      const std::size_t line_end = static_cast<std::size_t>(lf - base);
      return take_record(line_end, line_end + 1, true, record);
    }
    return read_record_filling(record);
  }

  // The unit whose record was asked for last; null before the first read.
  static const Unit* last_read() { return last_read_; }

  // The next read returns the record read last again.
  void step_back();

  // Writes record + line feed straight to the system. The first record
  // written to a replaced output cuts the old content behind it.
  // Fatal 47 on a read-only unit, 38 on a write or cut failure.
  void write_record(std::string_view record);

  // Cuts the file at the current position (fatal 33 on failure).
  void end_file();

  // Releases the file descriptor; returns false when the system reports an error.
  bool release();

 private:
  // read_record when the line may need more bytes from the system.
  RecordStatus read_record_filling(std::string_view& record);
  // Hands out the record from begin_ to line_end (a CR before its line feed
  // left off) and moves on to `next`.
  RecordStatus take_record(std::size_t line_end, std::size_t next, bool ended_by_line_feed,
                           std::string_view& record) {
    const std::size_t start = begin_;
    last_record_ = start;
    begin_ = next;
    if (ended_by_line_feed && line_end > start && buffer_[line_end - 1] == '\r') --line_end;
    const std::string_view line(buffer_.get() + start, line_end - start);
    if (line.size() == 1 && line[0] == '\x1a') return RecordStatus::EndOfFile;
    record = line;
    return RecordStatus::Ok;
  }
  bool fill();  // reads more bytes; false at end of file
  void make_room();
  void pad_after_end();
  void write_all(const char* data, std::size_t size);

  static inline const Unit* last_read_ = nullptr;

  int number_;
  int fd_;
  std::string shown_name_;
  bool read_only_;
  bool is_output_;
  bool cut_pending_;
  bool at_eof_ = false;  // the system reported the end of the file
  // capacity_ bytes for the file and kRecordPadding more. Not zero-filled
  // when made or grown: the kRecordPadding bytes from end_ on are always set
  // (a line feed after the last byte read, then zeros), and nothing past
  // them is ever looked at.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;        // first unread byte
  std::size_t end_ = 0;          // one past the last valid byte
  std::size_t last_record_ = 0;  // start of the record read last (for step_back)
  std::uint64_t file_offset_ = 0;  // bytes written so far (outputs)
  std::string out_;              // record + line feed, reused between writes
};

enum class InputAccess { ReadOnly, Unspecified };

// Before anything else in a run: a closed standard descriptor (0, 1 or 2) is
// taken by the null device opened for the other direction, so that no file
// opened later lands on it and its use fails as before; the units of
// standard input and output are made.
void secure_standard_units();

// Ends the run with the fatal read error naming the unit read last (standard
// input before any read): a record buffer or a table could not grow.
// Allocates nothing.
[[noreturn]] void memory_exhausted();

// Opens an existing input; the name is taken without leading and trailing
// blanks. Returns false on any failure, printing nothing. An unspecified
// access asks for read-write first and falls back to read-only when the
// system refuses for lack of permission. A named pipe, device or socket is
// opened read-only from the start, so that a pipe ends when its writer
// closes it.
bool open_input(int number, std::string_view name, InputAccess access);

// Creates or replaces an output in the current directory. An existing file is
// not shortened until its first record is written. Failures are fatal
// (9, 30, 43, 121).
Unit& open_output(int number, std::string_view name);

// The open unit with this number, standard input and output included.
// Asking for a unit that is not open is a programming error.
Unit& unit(int number);
bool is_open(int number);

void end_file(int number);
// Closes the unit; a unit number that is not open is ignored. Fatal 28 when
// the system reports an error on release.
void close_unit(int number);
// Closes every open unit in ascending unit-number order (fatal 28 when the
// system reports an error on a release).
void close_all_units();
// The same, ignoring release errors: the last act of a run that is already
// ending on a failure.
void close_all_units_quietly();

// Forgets every unit, the standard ones with what they hold buffered, as if
// no run had started yet (files still open are released quietly). For a
// caller that runs whole programs one after the other in one process.
void reset_units();

}  // namespace textrec
