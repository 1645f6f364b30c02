/*
 * Runs a program body inside the fuzzing process as though it were a process of its own. A single
 * Process, built on first use and never destroyed, keeps copies of the fuzzer's standard streams
 * and working directory, two in-memory output files, and a base folder. Each call to
 * run_in_process swaps in a standard input file, those output files and a work directory, resets
 * the record layer, calls the body, then restores everything. A run that would end the process
 * instead throws RunEnded through the exit hook installed in Process, so its status comes back to
 * the caller. ending_problem and paths_differ then judge the collected outcome.
 */
#include "in_process_run.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmmintrin.h>

#include "fuzz_support.hpp"
#include "run_frame.hpp"
#include "support/temp_folder.hpp"
#include "unit_table.hpp"

namespace fuzzsupport {

namespace {

// What a stop, the end beyond the table limits or the fatal diagnostic
// throws instead of ending the process.
struct RunEnded {
  // The exit status the run would have ended the process with.
  int status;
};

// Installed as the record layer's exit hook; the throw unwinds the body back to the catch in
// run_in_process.
[[noreturn]] void throw_run_end(int status) { throw RunEnded{status}; }

[[noreturn]] void give_up(const char* what) {
  std::perror(what);
  std::abort();
}

int checked(int result, const char* what) {
  if (result < 0) give_up(what);
  return result;
}

// What the fuzzing process keeps for every run: its own standard streams and
// working directory, the files that stand in for the run's standard output
// and error, and a folder of its own for the run folders.
struct Process {
  int saved_fd[3];
  int saved_cwd;
  int stdout_file;
  int stderr_file;
  test_support::TempFolder base{"mdpost-fuzz"};

  Process() {
    // The copies go to descriptor 10 or above with close-on-exec, so the dup2 calls of each run
    // can replace 0 to 2 without losing them.
    for (int fd = 0; fd < 3; ++fd) saved_fd[fd] = checked(::fcntl(fd, F_DUPFD_CLOEXEC, 10), "dup");
    saved_cwd = checked(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), "open .");
    // Each run truncates and rewinds these before use, so a run's text never mixes with the
    // previous run's.
    stdout_file = checked(::memfd_create("run-stdout", MFD_CLOEXEC), "memfd_create");
    stderr_file = checked(::memfd_create("run-stderr", MFD_CLOEXEC), "memfd_create");
    // Sanitizer reports and failed checks during a run go where the
    // fuzzer's own output goes, not into the run's standard error.
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(saved_fd[2])));
    failure_fd() = saved_fd[2];
    textrec::set_run_exit_hook(throw_run_end);
    // The lambda calls process() again at exit, so Process must still exist then.
    std::atexit([] { test_support::remove_tree(process().base.path()); });
  }

  // Never destroyed: the removal of its folder at exit still needs it.
  static Process& process() {
    static Process* p = new Process;
    return *p;
  }
};

// The lowest free descriptor: a run that leaves a file open moves it.
int lowest_free_descriptor() {
  // open takes the lowest free number; if 3 is free before a run that leaves 3 open, the later
  // call returns 4 and descriptors_left is set.
  const int fd = checked(::open("/dev/null", O_RDONLY | O_CLOEXEC), "open /dev/null");
  ::close(fd);
  return fd;
}

// With no line feed, find gives npos and the whole text is kept.
std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

}  // namespace

std::string fresh_input_folder() {
  // Folders are named 1, 2, 3 and so on within one process; an existing folder makes mkdir fail
  // and the process abort.
  static unsigned long inputs = 0;
  const std::string dir = (Process::process().base / std::to_string(++inputs)).string();
  if (::mkdir(dir.c_str(), 0755) != 0) give_up(dir.c_str());
  return dir;
}

std::string read_fd(int fd) {
  std::string text;
  char chunk[4096];
  // pread reads at an explicit offset, so the file's own position is left alone; a read of 0 bytes
  // ends the text.
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, chunk, sizeof chunk, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
}

RunOutcome run_in_process(const std::string& work, const std::string& stdin_path,
                          textrec::ReadingPaths paths, const std::function<int()>& body) {
  Process& process = Process::process();
  RunOutcome outcome;

  const int input = checked(::open(stdin_path.c_str(), O_RDONLY | O_CLOEXEC), "open stdin");
  checked(::dup2(input, 0), "dup2");
  ::close(input);
  for (int file : {process.stdout_file, process.stderr_file}) {
    checked(::ftruncate(file, 0), "ftruncate");
    checked(static_cast<int>(::lseek(file, 0, SEEK_SET)), "lseek");
  }
  checked(::dup2(process.stdout_file, 1), "dup2");
  checked(::dup2(process.stderr_file, 2), "dup2");
  checked(::chdir(work.c_str()), "chdir");

  // Taken after the streams are swapped and before the body, so only the body's descriptors count.
  const int free_fd = lowest_free_descriptor();
  const unsigned fp_mode = _mm_getcsr();
  const std::new_handler new_handler = std::get_new_handler();
  textrec::reset_units();
  textrec::set_reading_paths(paths);
  try {
    outcome.status = body();
  } catch (const RunEnded& end) {
    outcome.status = end.status;
  }
  // Reached after a normal return and after a thrown end alike; Fast is the state between runs.
  textrec::reset_units();
  textrec::set_reading_paths(textrec::ReadingPaths::Fast);
  _mm_setcsr(fp_mode);
  std::set_new_handler(new_handler);

  outcome.descriptors_left = lowest_free_descriptor() != free_fd;
  checked(::fchdir(process.saved_cwd), "fchdir");
  for (int fd = 0; fd < 3; ++fd) checked(::dup2(process.saved_fd[fd], fd), "dup2");

  outcome.stdout_text = read_fd(process.stdout_file);
  outcome.stderr_text = read_fd(process.stderr_file);
  return outcome;
}

std::string ending_problem(const RunOutcome& outcome, std::initializer_list<int> allowed,
                           const char* program) {
  const int s = outcome.status;
  if (outcome.descriptors_left) return "a file stayed open after the run";
  if (std::find(allowed.begin(), allowed.end(), s) == allowed.end()) {
    return "unexpected exit status";
  }
  // Status 0 is accepted only with an empty standard error.
  if (s == 0) {
    return outcome.stderr_text.empty() ? std::string() : "status 0 with text on standard error";
  }
  // With program "levdens", status 2 needs standard error to begin "levdens: "; with a null
  // program, status 2 falls through to the diagnostic check.
  if (s == 2 && program != nullptr) {
    return outcome.stderr_text.starts_with(std::string(program) + ": ")
               ? std::string()
               : "status 2 without the limit message";
  }
  // For status 30, the first line must contain ": severe (30): ".
  if (first_line(outcome.stderr_text).find(": severe (" + std::to_string(s) + "): ") ==
      std::string_view::npos) {
    return "a status without its diagnostic line on standard error";
  }
  return {};
}

std::string paths_differ(const RunOutcome& fast, const RunOutcome& general) {
  // The status is compared first, so output differences are reported only between runs that ended
  // alike.
  if (general.status != fast.status) {
    return "on the general conversions the run ends with status " +
           std::to_string(general.status) + ":\n" + general.stderr_text;
  }
  if (general.stdout_text != fast.stdout_text) {
    return "on the general conversions standard output differs:\n" + general.stdout_text;
  }
  if (general.stderr_text != fast.stderr_text) {
    return "on the general conversions standard error differs:\n" + general.stderr_text;
  }
  return {};
}

void run_failed(const std::string& what, const RunOutcome& outcome) {
  // By now stderr is the fuzzer's own stream again, restored at the end of run_in_process.
  std::fprintf(stderr,
               "==== %s (exit status %d)\n==== standard output:\n%s\n==== standard error:\n%s\n",
               what.c_str(), outcome.status, outcome.stdout_text.c_str(),
               outcome.stderr_text.c_str());
  std::abort();
}

}  // namespace fuzzsupport
