// The input loop of levdens: eigenvalue blocks of qm_eig.d and their Fermi
// records of qm_fer.d, paired with the projection blocks of qm_pds.d, and
// the energy-bin histograms of the sampled steps (step 2000 and later).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "projection_blocks.hpp"
#include "run_state.hpp"

namespace levdens {

// DOS, PDOS, PDOSL and PDOSHYB over bins -2000..2000, each one flat array,
// and the counters of the sampled steps. Everything starts at zero.
class Histograms {
 public:
  static constexpr std::size_t kPdosStride = kMaxTypes;                 // per bin
  static constexpr std::size_t kPdoslStride = kMaxTypes * kLCount;      // per bin
  static constexpr std::size_t kPdoshybStride = kMaxTypes * kMaxTypes;  // per bin

  Histograms();

  double& DOS(int ie) { return dos_[bin(ie)]; }
  double& PDOS(int ie, int t) { return pdos_[bin(ie) * kPdosStride + type(t)]; }
  double& PDOSL(int ie, int l, int t) {
    return pdosl_[bin(ie) * kPdoslStride + type(t) * kLCount + static_cast<std::size_t>(l)];
  }
  double& PDOSHYB(int ie, int t1, int t2) {
    return pdoshyb_[bin(ie) * kPdoshybStride + type(t1) * kMaxTypes + type(t2)];
  }

  double NSAMP = 0.0;   // sampled steps
  double NSAMPP = 0.0;  // the same count, taken after the DOS additions
  double EFSUM = 0.0;   // sum of the Fermi energies of the sampled steps, Rydberg

 private:
  static std::size_t bin(int ie) { return static_cast<std::size_t>(ie - kBinLow); }
  static std::size_t type(int t) { return static_cast<std::size_t>(t - 1); }

  std::vector<double> dos_;
  std::vector<double> pdos_;
  std::vector<double> pdosl_;
  std::vector<double> pdoshyb_;
};

// The current eigenvalue block: energies EGVL(1..) in Rydberg (the table
// grows as state records are read), their bins, and the Fermi energy EF of
// the last Fermi record (0.0 before the first).
struct EigenvalueBlock {
  std::vector<double> EGVL;
  std::vector<std::int32_t> bins;
  double EF = 0.0;
};

// Bin of an energy E in Rydberg: (E + 0.0025) / 0.005 rounded down, one lower
// when that quotient is exactly a negative whole number. false (ie untouched)
// when the bin lies outside -2000..2000 or E is not a number.
bool bin_index(double E, std::int32_t& ie);

// Adds one sampled step: its states 1..NBAND with the weight rows of the
// current projection block (NTYPE, LMAX of run).
void sample_step(const RunState& run, const WeightTables& tables, EigenvalueBlock& block,
                 Histograms& hist);

// Reads projection blocks, eigenvalue blocks and Fermi records until the
// first end of file met at a read that handles it, sampling steps >= 2000.
void input_loop(RunState& run, WeightTables& tables, Histograms& hist);

// End of input: closes units 1, 2 and 3, in that order.
void end_of_input();

}  // namespace levdens
