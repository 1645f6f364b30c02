/*
 * Keeps the chosen reading paths in a file-local variable, Fast until set otherwise.
 */
#include "reading_paths.hpp"

namespace textrec {

namespace {
ReadingPaths current_paths = ReadingPaths::Fast;
}  // namespace

void set_reading_paths(ReadingPaths paths) { current_paths = paths; }

ReadingPaths reading_paths() { return current_paths; }

}  // namespace textrec
