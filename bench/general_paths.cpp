// Linked into a program next to its main: before main runs, every
// reading path is switched to the general conversions, so the program reads
// exactly as the fast paths must, only slower.
#include "reading_paths.hpp"

namespace {

const bool general_paths_chosen = [] {
  textrec::set_reading_paths(textrec::ReadingPaths::General);
  return true;
}();

}  // namespace
