// A whole program run inside the fuzzing process, on a run directory built
// from the fuzzer's input; shared by the two program targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzsupport {

struct ProgramLayout {
  const char* program;                        // as its limit message names it
  const char* run_dir;                        // beside the work directory
  bool stdin_first;                           // part 0 is standard input
  std::vector<const char*> inputs;            // files of the run directory, in part order
  std::vector<const char*> existing_outputs;  // files already in the work directory
  int (*run)();                               // the program's run; returns its exit status
};

// Splits the input at the byte 0xff into parts, in order: standard input
// (when the program reads it), the input files, then the old contents of
// outputs that already exist. A part that the input does not reach is a
// missing file (or an empty standard input).
//
// The program runs twice in a fresh folder, with its standard streams sent
// to files: on the default reading paths and on the general conversions
// only. Each run must end with one of the program's own statuses (0, 2 for
// input beyond the tables, a diagnostic number) and the matching first line
// on standard error; every terminal line is a free-format record of at most
// 80 columns; a run that ends while reading (input beyond the tables, end of
// file during a read, a malformed value) creates or changes no output; and
// both runs give the same status, terminal lines, standard error and output
// files. Any other outcome prints what is known and aborts.
void run_whole_program(const ProgramLayout& layout, const std::uint8_t* data, std::size_t size);

}  // namespace fuzzsupport
