// levdens: densities of states of a run, from its eigenvalues, Fermi
// energies and projection weights in "../data", written as "DOS.dat" and
// the projected density files in the current directory.
#include "density_files.hpp"
#include "projection_blocks.hpp"
#include "run_frame.hpp"
#include "run_start.hpp"
#include "run_state.hpp"
#include "sampling.hpp"

int main() {
  textrec::begin_run();
  textrec::RoutineScope scope("levdens");

  levdens::RunState run;
  levdens::WeightTables weights;
  levdens::Histograms histograms;

  if (levdens::run_start(run)) levdens::input_loop(run, weights, histograms);
  levdens::end_of_input();

  levdens::write_density_files(run, histograms);
  textrec::stop();
}
