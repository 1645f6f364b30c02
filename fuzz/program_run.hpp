// A whole program run on a run directory built from the fuzzer's input, in a
// forked child; shared by the two program targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "forked_run.hpp"
#include "reading_paths.hpp"

namespace fuzzsupport {

// Splits the input into the run's files at this byte.
inline constexpr char kPartSeparator = '\xff';

struct ProgramLayout {
  const char* program;                        // as its limit message names it
  const char* run_dir;                        // beside the work directory
  bool stdin_first;                           // part 0 is standard input
  std::vector<const char*> inputs;            // files of the run directory, in part order
  std::vector<const char*> existing_outputs;  // files already in the work directory
};

// Standard input shows in diagnostics as /proc/<pid>/fd/0, which differs
// between two runs; the rest of the text must not.
inline std::string without_process_numbers(std::string text) {
  for (std::size_t at = text.find("/proc/"); at != std::string::npos; at = text.find("/proc/", at + 1)) {
    std::size_t end = at + 6;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    text.replace(at + 6, end - (at + 6), "PID");
  }
  return text;
}

// The files of a directory and their contents.
inline std::map<std::string, std::string> directory_files(const std::string& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    files[entry.path().filename().string()] = text.str();
  }
  return files;
}

[[noreturn]] inline void program_failed(const char* what, const ChildOutcome& outcome) {
  std::fprintf(stderr, "==== %s (exit status %d)\n==== standard output:\n%s\n==== standard error:\n%s\n",
               what, outcome.status, outcome.stdout_text.c_str(), outcome.stderr_text.c_str());
  std::abort();
}

// Parts, in order: standard input (when the program reads it), the input
// files, then the old contents of outputs that already exist. A part that
// the input does not reach is a missing file (or an empty standard input).
//
// Beyond the exit status, two things hold for every run: every terminal
// line is a free-format record, at most 80 columns; and a run that ends
// while reading (input beyond the tables, end of file during a read, a
// malformed value) has created or changed no output. Then the same run
// directory is run again by the program with every value read through the
// general conversions only: exit status, terminal output, standard error and
// every output file must be the same.
inline void run_program(const ProgramLayout& layout, int (*entry)(), const std::uint8_t* data,
                        std::size_t size) {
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

  const std::string dir = make_temp_dir();
  const std::string work = dir + "/work";
  const std::string run_dir = dir + "/" + layout.run_dir;
  const std::string stdin_path = dir + "/stdin";
  write_file(stdin_path, "", 0);
  make_directory(work);
  make_directory(run_dir);
  std::string_view content;
  if (layout.stdin_first && part(content)) write_file(stdin_path, content.data(), content.size());
  for (const char* name : layout.inputs) {
    if (part(content)) write_file(run_dir + "/" + name, content.data(), content.size());
  }
  const std::size_t outputs_from = next;
  auto lay_out_work_dir = [&] {
    next = outputs_from;
    for (const char* name : layout.existing_outputs) {
      if (part(content)) write_file(work + "/" + name, content.data(), content.size());
    }
  };
  lay_out_work_dir();

  const std::map<std::string, std::string> before = directory_files(work);
  const ChildOutcome outcome = run_forked(work, stdin_path, entry, leak_check_for(data, size));
  const std::map<std::string, std::string> after = directory_files(work);
  ChildOutcome general;
  std::map<std::string, std::string> general_after;
  if (outcome.exited && outcome.status != 99) {
    remove_tree(work);
    make_directory(work);
    lay_out_work_dir();
    general = run_forked(
        work, stdin_path,
        [&]() -> int {
          textrec::set_reading_paths(textrec::ReadingPaths::General);
          return entry();
        },
        false);
    general_after = directory_files(work);
  }
  remove_tree(dir);
  expect_outcome(outcome, {0, 2, 9, 24, 28, 30, 33, 38, 39, 43, 47, 59, 64, 121}, layout.program);
  if (general.status != outcome.status || !general.exited) {
    program_failed(("the general paths end with status " + std::to_string(general.status) + ":\n" +
                    general.stderr_text).c_str(), outcome);
  }
  if (general.stdout_text != outcome.stdout_text) {
    program_failed(("the general paths write other terminal lines:\n" + general.stdout_text).c_str(), outcome);
  }
  if (without_process_numbers(general.stderr_text) != without_process_numbers(outcome.stderr_text)) {
    program_failed(("the general paths write another diagnostic:\n" + general.stderr_text).c_str(), outcome);
  }
  if (general_after != after) program_failed("the general paths write other output files", outcome);

  std::string_view out = outcome.stdout_text;
  while (!out.empty()) {
    const std::size_t end = out.find('\n');
    if (end == std::string_view::npos) program_failed("terminal output not ended by a line feed", outcome);
    if (end > 80) program_failed("terminal line longer than 80 columns", outcome);
    out.remove_prefix(end + 1);
  }
  const int s = outcome.status;
  if ((s == 2 || s == 24 || s == 59 || s == 64) && after != before) {
    program_failed("a run that ended while reading created or changed an output", outcome);
  }
}

}  // namespace fuzzsupport
