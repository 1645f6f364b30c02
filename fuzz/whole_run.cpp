/*
 * Turns one fuzzer input into a complete program run and checks what the run leaves behind. The
 * input is cut at each 0xff byte into parts that feed, in order, standard input, the run
 * directory's files and the work directory's existing outputs. The work directory is laid out
 * again from the same parts before each of the two runs, fast and general reading paths, so both
 * start from identical files. The fast run is checked on its own, and the general run must then
 * match it.
 */
#include "whole_run.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "in_process_run.hpp"
#include "reading_paths.hpp"
#include "support/temp_folder.hpp"

namespace fuzzsupport {

namespace {

// Splits the input into the run's files at this byte.
constexpr char kPartSeparator = '\xff';

// Any failure, including a path that already exists, prints the error for the path and aborts the
// fuzzing process.
void make_directory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

// The files of a directory and their contents.
std::map<std::string, std::string> directory_files(const std::string& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // With the error-code form, a missing directory gives an end iterator at once and so an empty
  // map, instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    // Keyed by file name, so two snapshots compare equal whatever the directory order; a file that
    // cannot be opened still appears, with a marker.
    files[entry.path().filename().string()] = fd < 0 ? std::string("(unreadable)") : read_fd(fd);
    if (fd >= 0) ::close(fd);
  }
  return files;
}

using Files = std::map<std::string, std::string>;

struct Outcome : RunOutcome {
  Files after;  // the work directory after the run
};

// One run of the program in `work` on the given reading paths.
Outcome run_once(const ProgramLayout& layout, const std::string& work,
                 const std::string& stdin_path, textrec::ReadingPaths paths) {
  Outcome outcome;
  static_cast<RunOutcome&>(outcome) = run_in_process(work, stdin_path, paths, layout.run);
  outcome.after = directory_files(work);
  return outcome;
}

// The status, its line on standard error, the terminal lines and the
// outputs of a run that ends while reading.
void check_outcome(const ProgramLayout& layout, const Files& before, const Outcome& outcome) {
  const std::string problem = ending_problem(
      outcome, {0, 2, 9, 24, 28, 30, 33, 38, 39, 43, 47, 59, 64, 121}, layout.program);
  if (!problem.empty()) run_failed(problem, outcome);
  const int s = outcome.status;

  std::string_view out = outcome.stdout_text;
  // Each line needs a line feed within its first 81 bytes: "abc" and a line feed gives end 3 and
  // drops 4 bytes. An empty output passes.
  while (!out.empty()) {
    const std::size_t end = out.find('\n');
    if (end == std::string_view::npos) run_failed("terminal output not ended by a line feed", outcome);
    if (end > 80) run_failed("terminal line longer than 80 columns", outcome);
    out.remove_prefix(end + 1);
  }
  // These four statuses are the runs that ended while reading, so the work directory must equal
  // its snapshot from before the run, with no file added.
  if ((s == 2 || s == 24 || s == 59 || s == 64) && outcome.after != before) {
    run_failed("a run that ended while reading created or changed an output", outcome);
  }
}

}  // namespace

void run_whole_program(const ProgramLayout& layout, const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> parts;
  // Every separator starts a new part, so a trailing separator adds an empty one: "a", 0xff, "b",
  // 0xff gives "a", "b" and "". An empty input gives one empty part.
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
  const std::string dir = fresh_input_folder();
  const std::string work = dir + "/work";
  const std::string run_dir = dir + "/" + layout.run_dir;
  const std::string stdin_path = dir + "/stdin";
  make_directory(run_dir);
  std::string_view content;
  // The short-circuit takes part 0 only when the program reads standard input; otherwise the stdin
  // file is written empty.
  test_support::write_file(stdin_path,
                           layout.stdin_first && part(content) ? content : std::string_view());
  for (const char* name : layout.inputs) {
    if (part(content)) test_support::write_file(run_dir + "/" + name, content);
  }
  // Each layout rewinds next to here, so both runs get the same existing-output parts.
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
  const Files before = directory_files(work);
  const Outcome fast = run_once(layout, work, stdin_path, textrec::ReadingPaths::Fast);
  lay_out_work_dir();
  const Outcome general = run_once(layout, work, stdin_path, textrec::ReadingPaths::General);
  // The folder is removed before any check, since a failing check ends the process.
  test_support::remove_tree(dir);

  check_outcome(layout, before, fast);
  const std::string differ = paths_differ(fast, general);
  if (!differ.empty()) run_failed(differ, fast);
  if (general.after != fast.after) {
    run_failed("on the general conversions the output files differ", fast);
  }
}

}  // namespace fuzzsupport
