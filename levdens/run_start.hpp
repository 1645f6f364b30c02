// Start of a levdens run: the four inputs of the run directory, their header
// lines and the atom counts of the first step line of qm_ion.d.
#pragma once

#include "run_state.hpp"

namespace levdens {

// How the start of a run ends.
enum class Start {
  StepLineRead,  // NATOT is printed; the inputs 1 to 3 are ready to sample
  InputMissing,  // an input cannot be opened; its path and "does not exist." written
  EndOfInput,    // qm_ion.d ends before its step line; unit 4 stays open
};

// Opens qm_eig.d, qm_fer.d, qm_pds.d and qm_ion.d of "../data" on units 1 to
// 4 with their open notices (the opens end at the first that fails), skips
// their header lines, reads NTYPE and NATOM from the step line, sets NATOT,
// closes unit 4 and prints the atom total.
Start run_start(RunState& run);

}  // namespace levdens
