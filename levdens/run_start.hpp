// Start of a levdens run: the four inputs of the run directory, their header
// lines and the atom counts of the first step line of qm_ion.d.
#pragma once

#include "run_state.hpp"

namespace levdens {

// Opens qm_eig.d, qm_fer.d, qm_pds.d and qm_ion.d of "../data" on units 1 to
// 4 with their open notices (a failed open prints the path and "does not
// exist." and stops), skips their header lines, reads NTYPE and NATOM from
// the step line, sets NATOT, closes unit 4 and prints the atom total.
// Returns false when qm_ion.d ends before its step line (end of input; unit
// 4 then stays open and nothing is printed).
bool run_start(RunState& run);

}  // namespace levdens
