// Run frame shared by both programs: the floating-point mode of a run, stop
// and normal end, and the fatal I/O diagnostic with its stack listing.
#pragma once

#include <string>
#include <string_view>

namespace textrec {

// Error numbers of the fatal I/O diagnostic; the exit status equals the number.
enum class IoError : int {
  AccessDenied = 9,          // permission to access file denied
  Close = 28,                // CLOSE error
  OpenFailure = 30,          // open failure
  EndFile = 33,              // ENDFILE error
  Write = 38,                // error during write
  Read = 39,                 // error during read
  FileName = 43,             // file name specification error
  ReadOnlyWrite = 47,        // write to READONLY file
  EndOfFileDuringRead = 24,  // end-of-file during read
  FreeFormatSyntax = 59,     // free-format syntax error
  InputConversion = 64,      // input conversion error
  WorkingDirectoryLost = 121,
};

// First action of each main: the floating-point mode below, then the
// standard descriptors made safe (secure_standard_units) and exhausted memory
// turned into the fatal read error (memory_exhausted).
void begin_run();

// Round to nearest, flush-to-zero and
// denormals-are-zero on, every floating-point exception masked.
void set_run_fp_mode();

// Clears flush-to-zero and denormals-are-zero for its lifetime and restores
// the previous mode after; decimal formatting runs inside one, so that
// subnormal values print as themselves.
class ExactFpScope {
 public:
  ExactFpScope();
  ~ExactFpScope();
  ExactFpScope(const ExactFpScope&) = delete;
  ExactFpScope& operator=(const ExactFpScope&) = delete;

 private:
  unsigned saved_;
};

// Stop and normal end, as a main program returns from its run: closes every
// open unit (a failed close is fatal 28), prints nothing and gives the exit
// status, 0.
int end_run();

// The same from anywhere: ends the process with status 0.
[[noreturn]] void stop();

// Input beyond what a program's tables can name or hold: prints
// "<program>: <message>" on standard error, closes every unit and exits with
// status 2. Used before any output file is touched.
[[noreturn]] void stop_beyond_limits(std::string_view program, std::string_view message);

// One diagnostic line "<tag>: severe (<n>): <message>" plus the stack
// listing on standard error, then every unit is closed and the process
// exits with status n. `file` is the name as the diagnostic shows it.
[[noreturn]] void fatal(IoError error, int unit, std::string_view file);

// The line alone, without a newline; exposed for tests.
std::string fatal_line(IoError error, int unit, std::string_view file);

// How stop(), stop_beyond_limits() and fatal() leave a run once their text is
// written and every unit closed: by default the process exits with the
// status. A caller that runs whole programs inside its own process sets a
// function that is called with the status instead; it must not return (it
// throws, and the stages unwind). Null restores the exit.
using RunExitHook = void (*)(int status);
void set_run_exit_hook(RunExitHook hook);

// Marks a routine as active for the stack listing of the diagnostic.
class RoutineScope {
 public:
  explicit RoutineScope(const char* name);
  ~RoutineScope();
  RoutineScope(const RoutineScope&) = delete;
  RoutineScope& operator=(const RoutineScope&) = delete;
};

}  // namespace textrec
