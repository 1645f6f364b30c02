// End stage of the snapshot run: cell matrix of the last whole box record,
// Cartesian velocities, the terminal report, "Config.dat" and "Veloc.dat".
#pragma once

#include "cell.hpp"
#include "run_state.hpp"

namespace stepgrab {

// Turns the selected frame's velocities into Cartesian components (bohr),
// in place, for the atoms of the ion frame.
void transform_velocities(RunState& run, const CellMatrix& RBA);

// Builds RBA, transforms the velocities, prints the step and the cell
// parameters and writes the output files, leaving them open.
void write_snapshot(RunState& run);

}  // namespace stepgrab
