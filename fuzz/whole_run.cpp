#include "whole_run.hpp"

#include "forked_run.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmmintrin.h>

#include "reading_paths.hpp"
#include "run_frame.hpp"
#include "temp_folder.hpp"
#include "unit_table.hpp"

namespace fuzzsupport {

namespace {

// Splits the input into the run's files at this byte.
constexpr char kPartSeparator = '\xff';

// What a stop, the end beyond the table limits or the fatal diagnostic
// throws instead of ending the process.
struct RunEnded {
  int status;
};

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
    for (int fd = 0; fd < 3; ++fd) saved_fd[fd] = checked(::fcntl(fd, F_DUPFD_CLOEXEC, 10), "dup");
    saved_cwd = checked(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), "open .");
    stdout_file = checked(::memfd_create("run-stdout", MFD_CLOEXEC), "memfd_create");
    stderr_file = checked(::memfd_create("run-stderr", MFD_CLOEXEC), "memfd_create");
    // Sanitizer reports of a run go where the fuzzer's own output goes, not
    // into the run's standard error.
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(saved_fd[2])));
    textrec::set_run_exit_hook(throw_run_end);
    std::atexit([] { test_support::remove_tree(process().base.path()); });
  }

  // Never destroyed: the removal of its folder at exit still needs it.
  static Process& process() {
    static Process* p = new Process;
    return *p;
  }
};

void make_directory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) give_up(path.c_str());
}


// The files of a directory and their contents.
std::map<std::string, std::string> directory_files(const std::string& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    files[entry.path().filename().string()] = fd < 0 ? std::string("(unreadable)") : read_fd(fd);
    if (fd >= 0) ::close(fd);
  }
  return files;
}

struct Outcome {
  int status = 0;
  std::string stdout_text;
  std::string stderr_text;
  std::map<std::string, std::string> before;  // the work directory before the run
  std::map<std::string, std::string> after;   // and after it
  bool descriptors_left = false;              // a file stayed open after the run
};

// One run of the program in `work` on the given reading paths, its standard
// streams sent to files; the process's own streams, working directory,
// floating-point mode and new-handler are restored after it, and the record
// layer is left as if no run had happened.
Outcome run_once(const ProgramLayout& layout, const std::string& work,
                 const std::string& stdin_path, textrec::ReadingPaths paths) {
  Process& process = Process::process();
  Outcome outcome;
  outcome.before = directory_files(work);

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

  // The lowest free descriptor: a run that leaves a file open moves it.
  const int free_fd = checked(::open("/dev/null", O_RDONLY | O_CLOEXEC), "open /dev/null");
  ::close(free_fd);
  const unsigned fp_mode = _mm_getcsr();
  const std::new_handler new_handler = std::get_new_handler();
  textrec::reset_units();
  textrec::set_reading_paths(paths);
  try {
    outcome.status = layout.run();
  } catch (const RunEnded& end) {
    outcome.status = end.status;
  }
  textrec::reset_units();
  textrec::set_reading_paths(textrec::ReadingPaths::Fast);
  _mm_setcsr(fp_mode);
  std::set_new_handler(new_handler);

  const int free_after = checked(::open("/dev/null", O_RDONLY | O_CLOEXEC), "open /dev/null");
  ::close(free_after);
  outcome.descriptors_left = free_after != free_fd;
  checked(::fchdir(process.saved_cwd), "fchdir");
  for (int fd = 0; fd < 3; ++fd) checked(::dup2(process.saved_fd[fd], fd), "dup2");

  outcome.stdout_text = read_fd(process.stdout_file);
  outcome.stderr_text = read_fd(process.stderr_file);
  outcome.after = directory_files(work);
  return outcome;
}

[[noreturn]] void run_failed(const std::string& what, const Outcome& outcome) {
  std::fprintf(stderr,
               "==== %s (exit status %d)\n==== standard output:\n%s\n==== standard error:\n%s\n",
               what.c_str(), outcome.status, outcome.stdout_text.c_str(),
               outcome.stderr_text.c_str());
  std::abort();
}

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// The status, its line on standard error, the terminal lines and the
// outputs of a run that ends while reading.
void check_outcome(const ProgramLayout& layout, const Outcome& outcome) {
  static constexpr int kAllowed[] = {0, 2, 9, 24, 28, 30, 33, 38, 39, 43, 47, 59, 64, 121};
  if (outcome.descriptors_left) run_failed("a file stayed open after the run", outcome);
  const int s = outcome.status;
  bool allowed = false;
  for (int a : kAllowed) allowed = allowed || a == s;
  if (!allowed) run_failed("unexpected exit status", outcome);
  if (s == 0 && !outcome.stderr_text.empty()) {
    run_failed("status 0 with text on standard error", outcome);
  }
  if (s == 2 && !outcome.stderr_text.starts_with(std::string(layout.program) + ": ")) {
    run_failed("status 2 without the limit message", outcome);
  }
  if (s != 0 && s != 2 &&
      first_line(outcome.stderr_text).find(": severe (" + std::to_string(s) + "): ") ==
          std::string_view::npos) {
    run_failed("a status without its diagnostic line on standard error", outcome);
  }

  std::string_view out = outcome.stdout_text;
  while (!out.empty()) {
    const std::size_t end = out.find('\n');
    if (end == std::string_view::npos) run_failed("terminal output not ended by a line feed", outcome);
    if (end > 80) run_failed("terminal line longer than 80 columns", outcome);
    out.remove_prefix(end + 1);
  }
  if ((s == 2 || s == 24 || s == 59 || s == 64) && outcome.after != outcome.before) {
    run_failed("a run that ended while reading created or changed an output", outcome);
  }
}

}  // namespace

void run_whole_program(const ProgramLayout& layout, const std::uint8_t* data, std::size_t size) {
  Process& process = Process::process();

  std::vector<std::string_view> parts;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const std::size_t at = rest.find(kPartSeparator);
    parts.push_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  std::size_t next = 0;
  auto part = [&](std::string_view& out) {
    if (next >= parts.size()) return false;
    out = parts[next++];
    return true;
  };

  // A fresh folder for this input: the run directory, the work directory
  // beside it, and standard input.
  static unsigned long inputs = 0;
  const std::string dir = (process.base / std::to_string(++inputs)).string();
  const std::string work = dir + "/work";
  const std::string run_dir = dir + "/" + layout.run_dir;
  const std::string stdin_path = dir + "/stdin";
  make_directory(dir);
  make_directory(run_dir);
  std::string_view content;
  test_support::write_file(stdin_path,
                           layout.stdin_first && part(content) ? content : std::string_view());
  for (const char* name : layout.inputs) {
    if (part(content)) test_support::write_file(run_dir + "/" + name, content);
  }
  const std::size_t outputs_from = next;
  auto lay_out_work_dir = [&] {
    test_support::remove_tree(work);
    make_directory(work);
    next = outputs_from;
    for (const char* name : layout.existing_outputs) {
      if (part(content)) test_support::write_file(work + "/" + name, content);
    }
  };

  lay_out_work_dir();
  const Outcome fast = run_once(layout, work, stdin_path, textrec::ReadingPaths::Fast);
  lay_out_work_dir();
  const Outcome general = run_once(layout, work, stdin_path, textrec::ReadingPaths::General);
  test_support::remove_tree(dir);

  check_outcome(layout, fast);
  if (general.status != fast.status) {
    run_failed("on the general conversions the run ends with status " +
                   std::to_string(general.status) + ":\n" + general.stderr_text,
               fast);
  }
  if (general.stdout_text != fast.stdout_text) {
    run_failed("on the general conversions the terminal lines differ:\n" + general.stdout_text,
               fast);
  }
  if (general.stderr_text != fast.stderr_text) {
    run_failed("on the general conversions standard error differs:\n" + general.stderr_text, fast);
  }
  if (general.after != fast.after) {
    run_failed("on the general conversions the output files differ", fast);
  }
}

}  // namespace fuzzsupport
