#include "run_frame.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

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

// Hands all of `text` to standard error; failures there cannot be reported.
void write_to_stderr(std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t put = ::write(2, data, left);
    if (put > 0) {
      data += put;
      left -= static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace

void set_run_fp_mode() { _mm_setcsr(kAllExceptionMasks | kFlushToZero | kDenormalsAreZero); }

ExactFpScope::ExactFpScope() : saved_(_mm_getcsr()) {
  _mm_setcsr(saved_ & ~(kFlushToZero | kDenormalsAreZero));
}

ExactFpScope::~ExactFpScope() { _mm_setcsr(saved_); }

void stop() {
  close_all_units();
  std::exit(0);
}

void stop_beyond_limits(std::string_view program, std::string_view message) {
  std::string line(program);
  line += ": ";
  line += message;
  line += '\n';
  write_to_stderr(line);
  close_all_units_quietly();
  std::exit(2);
}

std::string fatal_line(IoError error, int unit, std::string_view file) {
  std::string line(kTag);
  line += ": severe (";
  line += std::to_string(static_cast<int>(error));
  line += "): ";
  const std::string_view text = message_text(error);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'd') {
      line += std::to_string(unit);
      ++i;
    } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
      line += file;
      ++i;
    } else {
      line += text[i];
    }
  }
  return line;
}

void fatal(IoError error, int unit, std::string_view file) {
  // Composed before any unit is closed: `file` may belong to one of them.
  std::string report = fatal_line(error, unit, file);
  report += "\nActive routines, innermost first:\n";
  const auto& stack = routine_stack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    report += "  ";
    report += *it;
    report += '\n';
  }
  write_to_stderr(report);
  close_all_units_quietly();
  std::exit(static_cast<int>(error));
}

RoutineScope::RoutineScope(const char* name) { routine_stack().push_back(name); }

RoutineScope::~RoutineScope() { routine_stack().pop_back(); }

}  // namespace textrec
