// The snapshot run up to the selected frame: run directory, prompt, the opens
// of qm_ion.d, qm_box.d and md_vel.d, and the frame loop that reads the three
// inputs in lockstep until the first frame whose step reaches the one asked for.
#pragma once

#include <cstdint>

#include "run_state.hpp"

namespace stepgrab {

// How the start of a run ends.
enum class Start {
  InputsOpen,    // the inputs are open and past their header lines
  InputMissing,  // qm_ion.d or qm_box.d cannot be opened; "cannot find : " written
};

// Sets the run directory, prompts for and reads NSTEP, opens the inputs with
// their notices and skips the header lines.
Start start_run(RunState& run);

// How the search for the selected frame ends.
enum class FrameSearch {
  SelectedFrame,    // the first frame whose step reaches NSTEP has been read
  EndOfTrajectory,  // an input ended before such a frame
  StepMismatch,     // a frame's files disagree on its step; "nstep error" written
};

// Reads frames until the selected one, the end of the trajectory or a frame
// whose steps disagree.
FrameSearch read_to_selected_frame(RunState& run);

// The ion frame's atoms: atom indices 1..N covered by the types 1..NTYPE with
// their positive counts, as far as the tables reach.
std::int64_t ion_frame_atoms(RunState& run);

}  // namespace stepgrab
