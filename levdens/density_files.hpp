// End stage of levdens: the occupied bin range, the counters line, and the
// density files "DOS.dat" and the type, l and pair files.
#pragma once

#include <cstdint>

#include "run_state.hpp"
#include "sampling.hpp"

namespace levdens {

// Lines of every density file: bins IMIN..IMAX (none when IMIN > IMAX).
struct BinRange {
  std::int32_t IMIN;
  std::int32_t IMAX;
};

// Searches bins -1000..1000 for those with DOS above 0.5: IMIN is the bin
// below the lowest (no lower than -1000), IMAX the highest. Without such a
// bin IMIN is -1 and IMAX -2, an empty range.
BinRange occupied_range(Histograms& hist);

// How the end stage ends.
enum class Densities {
  Written,         // the density files are written and closed
  NothingSampled,  // no step was sampled: no density file is written
};

// Prints the counters line; unless no step was sampled, writes "DOS.dat",
// rescales NSAMPP and, when NTYPE is 1 or more, writes for each type its type
// file, its l files and its pair files, one after the other on unit 10.
Densities write_density_files(const RunState& run, Histograms& hist);

}  // namespace levdens
