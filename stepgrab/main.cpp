// stepgrab: asks for a step number and writes the configuration, cell and
// velocities of the first frame of the run that reaches it.
//
// The road of a run and every way it ends normally; only the fatal I/O
// diagnostic ends a run from deeper inside.
#include "frame_loop.hpp"
#include "run_frame.hpp"
#include "run_state.hpp"
#include "snapshot_output.hpp"
#include "unit_table.hpp"

namespace stepgrab {

int run() {
  textrec::begin_run();
  textrec::RoutineScope scope("stepgrab");

  RunState state;
  switch (start_run(state)) {
    case Start::InputsOpen:
      break;
    case Start::InputMissing:  // "cannot find : " written: normal end
      return textrec::end_run();
  }

  switch (read_to_selected_frame(state)) {
    case FrameSearch::SelectedFrame:
      break;
    case FrameSearch::EndOfTrajectory:  // no frame reaches the step: stop
      textrec::close_unit(kIonUnit);
      textrec::close_unit(kVelocityUnit);
      return textrec::end_run();
    case FrameSearch::StepMismatch:  // "nstep error" written: stop
      return textrec::end_run();
  }

  write_snapshot(state);
  return textrec::end_run();  // stop after the outputs
}

}  // namespace stepgrab

int main() { return stepgrab::run(); }
