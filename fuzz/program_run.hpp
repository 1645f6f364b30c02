// A whole program run on a run directory built from the fuzzer's input, in a
// forked child; shared by the two program targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forked_run.hpp"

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

// Parts, in order: standard input (when the program reads it), the input
// files, then the old contents of outputs that already exist. A part that
// the input does not reach is a missing file (or an empty standard input).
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
  for (const char* name : layout.existing_outputs) {
    if (part(content)) write_file(work + "/" + name, content.data(), content.size());
  }

  const ChildOutcome outcome = run_forked(work, stdin_path, entry, leak_check_for(data, size));
  remove_tree(dir);
  expect_outcome(outcome, {0, 2, 9, 24, 28, 30, 33, 38, 39, 43, 47, 59, 64, 121}, layout.program);
}

}  // namespace fuzzsupport
