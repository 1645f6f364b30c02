// The input loop of levdens: eigenvalue blocks of qm_eig.d and their Fermi
// records of qm_fer.d, paired with the projection blocks of qm_pds.d, and
// the energy-bin histograms of the sampled steps (step 2000 and later).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "projection_blocks.hpp"
#include "run_state.hpp"

namespace levdens {

// A fixed number of doubles, all +0.0 at the start, taken zeroed from the
// system in one block: a large block then costs no pass of zero stores, and
// its pages are only touched where they are used. A failed allocation goes
// through the new-handler as operator new does.
class ZeroedDoubles {
 public:
  ZeroedDoubles() = default;
  explicit ZeroedDoubles(std::size_t count);  // no block at all for 0

  double* data() { return values_.get(); }
  const double* data() const { return values_.get(); }
  double& operator[](std::size_t i) { return values_[i]; }

 private:
  struct Free {
    void operator()(double* p) const { std::free(p); }
  };
  std::unique_ptr<double[], Free> values_;
};

// DOS, PDOS, PDOSL and PDOSHYB over bins -2000..2000, and the counters of
// the sampled steps. DOS is one flat array; the projected histograms of a
// bin lie together (PDOS by type, PDOSL by type then l, PDOSHYB by t1 then
// t2), so that one state's additions stay within a few cache lines.
// Everything starts at zero.
class Histograms {
 public:
  static constexpr std::size_t kPdosAt = 0;
  static constexpr std::size_t kPdoslAt = kPdosAt + kMaxTypes;
  static constexpr std::size_t kPdoshybAt = kPdoslAt + kMaxTypes * kLCount;
  static constexpr std::size_t kBinEntries = kPdoshybAt + kMaxTypes * kMaxTypes;

  Histograms();

  double& DOS(int ie) { return dos_[bin(ie)]; }
  double& PDOS(int ie, int t) { return projected(ie)[kPdosAt + type(t)]; }
  double& PDOSL(int ie, int l, int t) {
    return projected(ie)[kPdoslAt + type(t) * kLCount + static_cast<std::size_t>(l)];
  }
  double& PDOSHYB(int ie, int t1, int t2) {
    return projected(ie)[kPdoshybAt + type(t1) * kMaxTypes + type(t2)];
  }
  // The kBinEntries projected entries of bin ie.
  double* projected(int ie) { return projected_.data() + bin(ie) * kBinEntries; }

  double NSAMP = 0.0;   // sampled steps
  double NSAMPP = 0.0;  // the same count, taken after the DOS additions
  double EFSUM = 0.0;   // sum of the Fermi energies of the sampled steps, Rydberg

 private:
  static std::size_t bin(int ie) { return static_cast<std::size_t>(ie - kBinLow); }
  static std::size_t type(int t) { return static_cast<std::size_t>(t - 1); }

  ZeroedDoubles dos_;
  ZeroedDoubles projected_;
};

// The projected histograms while steps are sampled, kept in a layout made
// for the current NTYPE and LMAX: per bin only the entries a state adds to,
// in the order of the sampling (PDOS by type, PDOSL by type then l, PDOSHYB
// by t2 then t1), and per state one row of matching addends: WEIGHT(i, t),
// WEIGHTL(i, l, t) and the products WEIGHT(i, t1) times WEIGHT(i, t2), each
// product rounded on its own. PDOSHYB(ie, t1, t2) and PDOSHYB(ie, t2, t1)
// receive the same addends in the same order, so one entry (t1 <= t2) holds
// both. A state's additions are then one run over adjacent entries. The rows
// depend only on the weight tables, NTYPE and LMAX, so they are made once
// per projection block. The sums go back into the histograms whenever the
// layout changes and at write_back(); no addition is changed, only where its
// result is kept.
class ProjectedSums {
 public:
  explicit ProjectedSums(Histograms& hist) : hist_(hist) {}

  // The weight tables have changed (a projection block was read).
  void weights_changed() { ready_rows_ = 0; }

  // Makes the layout that of the current NTYPE and LMAX and the rows of
  // states 1..NBAND ready.
  void prepare(const RunState& run, const WeightTables& tables, std::int32_t NBAND);

  // Adds the row of each state 1..NBAND to the entries of its bin; bins[i - 1]
  // is the bin of state i, or a value below kBinLow for none.
  void add_states(const std::int32_t* bins, std::int32_t NBAND);

  // Returns every sum to the histograms.
  void write_back();

 private:
  void load_layout(int NTYPE, int LMAX);

  Histograms& hist_;
  bool loaded_ = false;
  int NTYPE_ = 0;
  int LMAX_ = 0;
  std::size_t width_ = 0;               // entries per bin, even (a spare one at most)
  std::vector<std::uint8_t> positions_;  // where each entry lives in a histogram bin
  std::vector<std::uint8_t> mirrors_;    // and its PDOSHYB twin (else the same place)
  ZeroedDoubles sums_;                   // width_ entries per bin
  std::int32_t ready_rows_ = 0;
  std::vector<double> rows_;             // width_ addends per state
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
                 Histograms& hist, ProjectedSums& sums);

// How the input loop ends.
enum class Sampling {
  EndOfInput,    // an end of file met at a read that handles it
  BeyondLimits,  // a projection block beyond the tables; run.beyond_limits says what
};

// Reads projection blocks, eigenvalue blocks and Fermi records until the
// end of input or a block beyond the table limits, sampling steps >= 2000.
Sampling input_loop(RunState& run, WeightTables& tables, Histograms& hist);

// End of input: closes units 1, 2 and 3, in that order.
void end_of_input();

}  // namespace levdens
