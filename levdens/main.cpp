// levdens: densities of states of a run, from its eigenvalues, Fermi
// energies and projection weights in "../data", written as "DOS.dat" and
// the projected density files in the current directory.
//
// The road of a run and every way it ends normally; only the fatal I/O
// diagnostic ends a run from deeper inside.
#include "density_files.hpp"
#include "projection_blocks.hpp"
#include "run_frame.hpp"
#include "run_start.hpp"
#include "run_state.hpp"
#include "sampling.hpp"

namespace levdens {

int run() {
  textrec::begin_run();
  textrec::RoutineScope scope("levdens");

  RunState state;
  WeightTables weights;
  Histograms histograms;

  switch (run_start(state)) {
    case Start::StepLineRead:
      if (input_loop(state, weights, histograms) == Sampling::BeyondLimits) {
        // Status 2 with the limit on standard error; no output is touched.
        textrec::stop_beyond_limits("levdens", state.beyond_limits);
      }
      break;
    case Start::EndOfInput:  // qm_ion.d ends before its step line
      break;
    case Start::InputMissing:  // "does not exist." written: stop
      return textrec::end_run();
  }
  end_of_input();

  switch (write_density_files(state, histograms)) {
    case Densities::NothingSampled:  // the counters line shows it: stop
      return textrec::end_run();
    case Densities::Written:
      break;
  }
  return textrec::end_run();  // normal end
}

}  // namespace levdens

int main() { return levdens::run(); }
