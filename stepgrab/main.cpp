// stepgrab: asks for a step number and writes the configuration, cell and
// velocities of the first frame of the run that reaches it.
#include "frame_loop.hpp"
#include "run_frame.hpp"
#include "snapshot_output.hpp"
#include "unit_table.hpp"

int main() {
  textrec::begin_run();
  textrec::RoutineScope scope("stepgrab");

  stepgrab::RunState run;
  if (!stepgrab::start_run(run)) {
    // An input is missing: "cannot find : " has been written; normal end.
    textrec::close_all_units();
    return 0;
  }
  stepgrab::read_to_selected_frame(run);
  stepgrab::write_snapshot(run);
}
