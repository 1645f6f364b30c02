#include "run_frame.hpp"

#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>
#include <xmmintrin.h>

#include "unit_table.hpp"

namespace textrec {

namespace {

// MXCSR bits: exception flags 0-5, denormals-are-zero 6, exception masks
// 7-12, rounding control 13-14 (00 = to nearest), flush-to-zero 15.
constexpr unsigned kDenormalsAreZero = 1u << 6;
constexpr unsigned kAllExceptionMasks = 0x3fu << 7;
constexpr unsigned kFlushToZero = 1u << 15;

constexpr std::string_view kTag = "textrec";

std::vector<const char*>& routine_stack() {
  static std::vector<const char*> stack;
  return stack;
}

std::string_view message_text(IoError error) {
  switch (error) {
    case IoError::AccessDenied: return "permission to access file denied, unit %d, file %s";
    case IoError::Close: return "CLOSE error, unit %d, file %s";
    case IoError::OpenFailure: return "open failure, unit %d, file %s";
    case IoError::EndFile: return "ENDFILE error, unit %d, file %s";
    case IoError::Write: return "error during write, unit %d, file %s";
    case IoError::Read: return "error during read, unit %d, file %s";
    case IoError::FileName: return "file name specification error, unit %d, file %s";
    case IoError::ReadOnlyWrite: return "write to READONLY file, unit %d, file %s";
    case IoError::EndOfFileDuringRead: return "end-of-file during read, unit %d, file %s";
    case IoError::FreeFormatSyntax: return "free-format syntax error, unit %d, file %s";
    case IoError::InputConversion: return "input conversion error, unit %d, file %s";
    case IoError::WorkingDirectoryLost:
      return "Cannot access current working directory for unit %d, file %s";
  }
  return "I/O error, unit %d, file %s";
}

// Decimal text of the error number and the unit number, on the stack.
class NumberText {
 public:
  std::string_view number(int value) { return format(number_, value); }
  std::string_view unit(int value) { return format(unit_, value); }

 private:
  static std::string_view format(char (&buffer)[16], int value) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return {buffer, static_cast<std::size_t>(result.ptr - buffer)};
  }
  char number_[16];
  char unit_[16];
};

// The diagnostic as a list of pieces, composed without allocating memory:
// it is also written when memory has run out.
class Pieces {
 public:
  static constexpr std::size_t kCapacity = 256;

  void add(std::string_view text) {
    if (count_ < kCapacity && !text.empty()) {
      pieces_[count_].iov_base = const_cast<char*>(text.data());
      pieces_[count_].iov_len = text.size();
      ++count_;
    }
  }
  bool has_room(std::size_t more) const { return count_ + more <= kCapacity; }

  // The line of the diagnostic, without its line feed. `digits` holds the
  // text of the numbers and must outlive the pieces.
  void add_line(IoError error, int unit, std::string_view file, NumberText& digits) {
    add(kTag);
    add(": severe (");
    add(digits.number(static_cast<int>(error)));
    add("): ");
    const std::string_view text = message_text(error);
    std::size_t from = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != '%' || (text[i + 1] != 'd' && text[i + 1] != 's')) continue;
      add(text.substr(from, i - from));
      add(text[i + 1] == 'd' ? digits.unit(unit) : file);
      from = i + 2;
      ++i;
    }
    add(text.substr(from));
  }

  std::string joined() const {
    std::string text;
    for (std::size_t i = 0; i < count_; ++i) {
      text.append(static_cast<const char*>(pieces_[i].iov_base), pieces_[i].iov_len);
    }
    return text;
  }

  // Hands every piece to standard error in one call where the system takes
  // it all; failures there cannot be reported.
  void write_to_stderr() {
    iovec* next = pieces_;
    std::size_t left = count_;
    while (left > 0) {
      const ssize_t put = ::writev(2, next, static_cast<int>(left));
      if (put < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::size_t done = static_cast<std::size_t>(put);
      while (left > 0 && done >= next->iov_len) {
        done -= next->iov_len;
        ++next;
        --left;
      }
      if (left > 0) {
        next->iov_base = static_cast<char*>(next->iov_base) + done;
        next->iov_len -= done;
      }
    }
  }

 private:
  iovec pieces_[kCapacity];
  std::size_t count_ = 0;
};

RunExitHook run_exit_hook = nullptr;

// The last act of a run that ends from inside.
[[noreturn]] void leave_run(int status) {
  if (run_exit_hook != nullptr) run_exit_hook(status);
  std::exit(status);
}

}  // namespace

void begin_run() {
  set_run_fp_mode();
  secure_standard_units();
  std::set_new_handler(memory_exhausted);
}

void set_run_exit_hook(RunExitHook hook) { run_exit_hook = hook; }

void set_run_fp_mode() { _mm_setcsr(kAllExceptionMasks | kFlushToZero | kDenormalsAreZero); }

ExactFpScope::ExactFpScope() : saved_(_mm_getcsr()) {
  _mm_setcsr(saved_ & ~(kFlushToZero | kDenormalsAreZero));
}

ExactFpScope::~ExactFpScope() { _mm_setcsr(saved_); }

int end_run() {
  close_all_units();
  return 0;
}

void stop() { leave_run(end_run()); }

void stop_beyond_limits(std::string_view program, std::string_view message) {
  Pieces line;
  line.add(program);
  line.add(": ");
  line.add(message);
  line.add("\n");
  line.write_to_stderr();
  close_all_units_quietly();
  leave_run(2);
}

std::string fatal_line(IoError error, int unit, std::string_view file) {
  NumberText digits;
  Pieces line;
  line.add_line(error, unit, file, digits);
  return line.joined();
}

void fatal(IoError error, int unit, std::string_view file) {
  // Written before any unit is closed (`file` may belong to one of them),
  // and without allocating: this is also how a run ends when memory has
  // run out.
  NumberText digits;
  Pieces report;
  report.add_line(error, unit, file, digits);
  report.add("\nActive routines, innermost first:\n");
  const auto& stack = routine_stack();
  for (auto it = stack.rbegin(); it != stack.rend() && report.has_room(3); ++it) {
    report.add("  ");
    report.add(*it);
    report.add("\n");
  }
  report.write_to_stderr();
  close_all_units_quietly();
  leave_run(static_cast<int>(error));
}

RoutineScope::RoutineScope(const char* name) { routine_stack().push_back(name); }

RoutineScope::~RoutineScope() { routine_stack().pop_back(); }

}  // namespace textrec
