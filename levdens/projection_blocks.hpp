// Projection blocks of qm_pds.d: the weights of every state on each atom
// type and angular momentum, read in the l layout or the orbital layout and
// normalised per state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "run_state.hpp"

namespace levdens {

// WEIGHT(s, t) and WEIGHTL(s, l, t) for states s = 1..rows(), plus the
// orbital table of the orbital layout. Rows are added as state records are
// read; a row no block has written reads as zero weights.
class WeightTables {
 public:
  static constexpr std::size_t kWeightStride = kMaxTypes;            // one row of WEIGHT
  static constexpr std::size_t kWeightLStride = kMaxTypes * kLCount;  // one row of WEIGHTL

  std::int32_t rows() const { return rows_; }

  // Makes rows 1..s exist; new rows hold zeros.
  void grow_to(std::int32_t s);

  double& WEIGHT(std::int32_t s, int t) { return weight_[offset(s) * kWeightStride + (t - 1)]; }
  double& WEIGHTL(std::int32_t s, int l, int t) {
    return weightl_[offset(s) * kWeightLStride + static_cast<std::size_t>((t - 1) * kLCount + l)];
  }

  // Row s of WEIGHT (index t - 1) and of WEIGHTL (index (t - 1) * 4 + l);
  // a row of zeros when s lies beyond the rows read so far.
  const double* weight_row(std::int32_t s) const {
    if (s < 1 || s > rows_) return zero_row();
    return weight_.data() + offset(s) * kWeightStride;
  }
  const double* weightl_row(std::int32_t s) const {
    if (s < 1 || s > rows_) return zero_row();
    return weightl_.data() + offset(s) * kWeightLStride;
  }

  std::int32_t& NMULAO(int t) { return nmulao_[static_cast<std::size_t>(t - 1)]; }
  std::int32_t& LMULAO(int k, int t) { return lmulao_[orbital(k, t)]; }
  double& WGTEX(int k, int t) { return wgtex_[orbital(k, t)]; }

 private:
  static std::size_t offset(std::int32_t s) { return static_cast<std::size_t>(s) - 1; }
  static const double* zero_row();
  static std::size_t orbital(int k, int t) {
    return static_cast<std::size_t>((t - 1) * kMaxOrbitals + (k - 1));
  }

  std::int32_t rows_ = 0;
  std::vector<double> weight_;
  std::vector<double> weightl_;
  std::array<std::int32_t, kMaxTypes> nmulao_{};
  std::array<std::int32_t, kMaxTypes * kMaxOrbitals> lmulao_{};
  std::array<double, kMaxTypes * kMaxOrbitals> wgtex_{};
};

// How reading a projection block ends.
enum class BlockRead {
  Read,          // the block is read and its rows normalised
  EndOfInput,    // an end of file at the block header or in a state record
  BeyondLimits,  // the block asks more than the tables hold; run.beyond_limits says what
};

// Reads the next projection block from unit 3 into KSTEP, NTYPE, NBAND,
// LMAX and the rows 1..NBAND of the tables, then normalises those rows. At
// the end of input the rows of an unfinished block are left unnormalised. An
// end of file in an orbital table is fatal. Beyond the table limits lie more
// than 5 atom types, an l-layout LMAX above 3, more than 10 orbitals for a
// type and an orbital l outside 0..3; reading stops at the first of them.
BlockRead read_projection_block(RunState& run, WeightTables& tables);

// Divides the weights of states 1..NBAND by their total over all types and
// sets WEIGHT(s, t) to the normalised sum over l = 0..LMAX.
void normalise_states(std::int32_t NBAND, std::int32_t NTYPE, std::int32_t LMAX,
                      WeightTables& tables);

}  // namespace levdens
