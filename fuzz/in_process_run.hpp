// Runs a piece of a program inside the fuzzing process as if it were a run
// of its own: standard input from a file, standard output and error into
// in-memory files, its own working directory, and the record layer fresh
// before and after. Where a run would end the process (stop, the end beyond
// the table limits, the fatal diagnostic), the layer's exit hook throws
// instead, so the run comes back here with its status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "reading_paths.hpp"

namespace fuzzsupport {

struct RunOutcome {
  int status = 0;                 // what the body returned, or the run's exit status
  std::string stdout_text;        // everything the run wrote to standard output
  std::string stderr_text;        // and to standard error
  bool descriptors_left = false;  // a file stayed open after the run
};

// A fresh, empty folder for one input, below a folder of this process's
// own that is removed when the process exits.
std::string fresh_input_folder();

// Runs `body` in `work` with standard input from `stdin_path`, on the given
// reading paths. The process's standard streams, working directory,
// floating-point mode and new-handler are restored after it, and the record
// layer is left as if no run had happened. While the run holds the standard
// streams, fail() and sanitizer reports still reach the fuzzer's own
// standard error.
RunOutcome run_in_process(const std::string& work, const std::string& stdin_path,
                          textrec::ReadingPaths paths, const std::function<int()>& body);

// What is wrong with how a run ended, or empty: the status must be one of
// `allowed`; with status 0 standard error must be empty; status 2 (input
// beyond the tables) must begin with "<program>: "; any other status must
// have its diagnostic (": severe (<n>): ") on the first line of standard
// error; and no file may stay open.
std::string ending_problem(const RunOutcome& outcome, std::initializer_list<int> allowed,
                           const char* program);

// What differs between the run on the fast and the run on the general
// reading paths in exit status, standard output or standard error, or empty.
std::string paths_differ(const RunOutcome& fast, const RunOutcome& general);

// Prints what failed, with the run's exit status, standard output and
// standard error, and aborts (the fuzzer then keeps the input).
[[noreturn]] void run_failed(const std::string& what, const RunOutcome& outcome);

// Everything in the file `fd` (a run's output, or a file it left), read
// from its start.
std::string read_fd(int fd);

}  // namespace fuzzsupport
