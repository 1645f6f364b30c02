// Runs a piece of code that may end the process (the fatal paths of the
// record layer and both programs call exit) in a forked child, and hands the
// child's coverage back to the fuzzer so that it can steer towards code that
// only ever runs in children.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace fuzzsupport {

struct ChildOutcome {
  bool exited = false;     // ended through exit or a return, not by a signal
  int status = 0;          // exit status, or the signal number
  std::string stdout_text;  // everything the child wrote to standard output
  std::string stderr_text;  // and to standard error
};

// Forks; the child chdirs to `work_dir` (when not empty), takes `stdin_path`
// as standard input (when not empty, else /dev/null), sends standard output
// and standard error to in-memory files, runs `body` and ends with the
// status it returns (or with whatever status its own exit gives). The child
// is killed by SIGALRM after a few seconds (FUZZ_CHILD_SECONDS, default 8),
// so a hang shows as a signal. With `leak_check` the child runs the leak
// check at its exit (a leak is a sanitizer report, status 99).
ChildOutcome run_forked(const std::string& work_dir, const std::string& stdin_path,
                        const std::function<int()>& body, bool leak_check);

// Whether the child of this input runs the leak check: one input in 32, by a
// hash of its bytes, so that a finding reproduces; every input when
// FUZZ_CHILD_LEAK_CHECK=1. (A leak check in a forked child has to stop the
// fuzzer's other threads first and costs far more than the run itself.)
bool leak_check_for(const std::uint8_t* data, std::size_t size);

// Standard input shows in diagnostics as /proc/<pid>/fd/0, which differs
// between two children; the rest of the text must not.
inline std::string without_process_numbers(std::string text) {
  for (std::size_t at = text.find("/proc/"); at != std::string::npos; at = text.find("/proc/", at + 1)) {
    std::size_t end = at + 6;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    text.replace(at + 6, end - (at + 6), "PID");
  }
  return text;
}

// Fails (prints what is known and aborts) unless the child exited with one
// of `allowed`; on an exit with a status other than 0, standard error must
// begin with the fatal diagnostic of that number (": severe (<n>): "), and
// with status 0 it must be empty. Status 2 (input beyond the tables) must
// begin with "<program>: " when `program` is given.
void expect_outcome(const ChildOutcome& outcome, std::initializer_list<int> allowed,
                    const char* program = nullptr);

// Everything in the file `fd` (a run's output, or a file it left), read
// from its start.
std::string read_fd(int fd);

}  // namespace fuzzsupport
