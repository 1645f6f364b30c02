#include "projection_blocks.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "free_read.hpp"
#include "run_frame.hpp"
#include "unit_table.hpp"

namespace levdens {

namespace {

// Weights of a state beyond the rows read so far.
const std::array<double, WeightTables::kWeightLStride> kZeroRow{};

// Notes what the block asks beyond the table limits; the run ends on it.
BlockRead beyond_limits(RunState& run, const std::string& what) {
  run.beyond_limits = "projection block of step " + std::to_string(run.KSTEP) + ": " + what;
  return BlockRead::BeyondLimits;
}

// l layout: per state the weights of l = 0..LMAX for each type in turn.
bool read_l_layout(const RunState& run, WeightTables& tables, textrec::Unit& pds) {
  for (std::int32_t s = 1; s <= run.NBAND; ++s) {
    textrec::FreeRead record(pds, true);
    textrec::UnusedInt index;
    if (!record.get(index)) return false;
    if (run.NTYPE < 1) continue;
    tables.grow_to(s);
    // The weights of l = 0..LMAX of one type lie side by side.
    const std::size_t count = static_cast<std::size_t>(run.LMAX) + 1;
    for (int t = 1; t <= run.NTYPE; ++t) {
      if (!record.get(std::span<double>(&tables.WEIGHTL(s, 0, t), count))) return false;
    }
  }
  return true;
}

// Orbital layout: one table record per type (count, then the l of each
// orbital), then per state the orbital weights, summed into their l.
BlockRead read_orbital_layout(RunState& run, WeightTables& tables, textrec::Unit& pds) {
  for (int t = 1; t <= run.NTYPE; ++t) {
    textrec::FreeRead record(pds, false);
    record.get(tables.NMULAO(t));
    if (tables.NMULAO(t) > kMaxOrbitals) {
      return beyond_limits(run, std::to_string(tables.NMULAO(t)) + " orbitals for atom type " +
                                    std::to_string(t) + ", more than the " +
                                    std::to_string(kMaxOrbitals) + " this program handles");
    }
    for (int k = 1; k <= tables.NMULAO(t); ++k) {
      record.get(tables.LMULAO(k, t));
      const std::int32_t l = tables.LMULAO(k, t);
      if (l < 0 || l > kMaxL) {
        return beyond_limits(run, "orbital " + std::to_string(k) + " of atom type " +
                                      std::to_string(t) + " has l " + std::to_string(l) +
                                      ", outside 0.." + std::to_string(kMaxL));
      }
    }
  }

  run.LMAX = 0;
  for (int t = 1; t <= run.NTYPE; ++t) {
    for (int k = 1; k <= tables.NMULAO(t); ++k) {
      if (tables.LMULAO(k, t) >= run.LMAX) run.LMAX = tables.LMULAO(k, t);
    }
  }

  for (std::int32_t s = 1; s <= run.NBAND; ++s) {
    textrec::FreeRead record(pds, true);
    textrec::UnusedInt index;
    if (!record.get(index)) return BlockRead::EndOfInput;
    // The orbital weights of one type lie side by side.
    for (int t = 1; t <= run.NTYPE; ++t) {
      if (tables.NMULAO(t) < 1) continue;
      const std::size_t count = static_cast<std::size_t>(tables.NMULAO(t));
      if (!record.get(std::span<double>(&tables.WGTEX(1, t), count))) return BlockRead::EndOfInput;
    }
    if (run.NTYPE < 1) continue;
    tables.grow_to(s);
    for (int t = 1; t <= run.NTYPE; ++t) {
      for (int l = 0; l <= kMaxL; ++l) tables.WEIGHTL(s, l, t) = 0.0;
    }
    for (int t = 1; t <= run.NTYPE; ++t) {
      for (int k = 1; k <= tables.NMULAO(t); ++k) {
        double& sum = tables.WEIGHTL(s, tables.LMULAO(k, t), t);
        sum = sum + tables.WGTEX(k, t);
      }
    }
  }
  return BlockRead::Read;
}

}  // namespace

void WeightTables::grow_to(std::int32_t s) {
  if (s <= rows_) return;
  rows_ = s;
  weight_.resize(static_cast<std::size_t>(s) * kWeightStride, 0.0);
  weightl_.resize(static_cast<std::size_t>(s) * kWeightLStride, 0.0);
}

const double* WeightTables::zero_row() { return kZeroRow.data(); }

BlockRead read_projection_block(RunState& run, WeightTables& tables) {
  textrec::RoutineScope scope("read_projection_block");
  textrec::Unit& pds = textrec::unit(kPdsUnit);

  {
    textrec::FreeRead header(pds, true);
    if (!header.get(run.KSTEP) || !header.get(run.NTYPE)) return BlockRead::EndOfInput;
    if (run.NTYPE > kMaxTypes) {
      return beyond_limits(run, std::to_string(run.NTYPE) + " atom types, more than the " +
                                    std::to_string(kMaxTypes) + " this program handles");
    }
    if (!header.get(run.NBAND) || !header.get(run.LMAX)) return BlockRead::EndOfInput;
  }

  if (run.LMAX >= 0) {
    if (run.LMAX > kMaxL) {
      return beyond_limits(run, "highest l " + std::to_string(run.LMAX) + ", more than the " +
                                    std::to_string(kMaxL) + " this program handles");
    }
    if (!read_l_layout(run, tables, pds)) return BlockRead::EndOfInput;
  } else {
    const BlockRead read = read_orbital_layout(run, tables, pds);
    if (read != BlockRead::Read) return read;
  }

  normalise_states(run.NBAND, run.NTYPE, run.LMAX, tables);
  return BlockRead::Read;
}

void normalise_states(std::int32_t NBAND, std::int32_t NTYPE, std::int32_t LMAX,
                      WeightTables& tables) {
  if (NTYPE < 1) return;
  // Every row up to NBAND has been read; the bound only guards the storage.
  const std::int32_t last = std::min(NBAND, tables.rows());
  for (std::int32_t s = 1; s <= last; ++s) {
    for (int t = 1; t <= NTYPE; ++t) {
      double sum = tables.WEIGHTL(s, 0, t);
      for (int l = 1; l <= LMAX; ++l) sum = sum + tables.WEIGHTL(s, l, t);
      tables.WEIGHT(s, t) = sum;
    }
    double WSUM = tables.WEIGHT(s, 1);
    for (int t = 2; t <= NTYPE; ++t) WSUM = WSUM + tables.WEIGHT(s, t);
    // True divisions: a zero total gives NaN and infinities, as it should.
    for (int t = 1; t <= NTYPE; ++t) {
      for (int l = 0; l <= LMAX; ++l) tables.WEIGHTL(s, l, t) = tables.WEIGHTL(s, l, t) / WSUM;
    }
    for (int t = 1; t <= NTYPE; ++t) tables.WEIGHT(s, t) = tables.WEIGHT(s, t) / WSUM;
  }
}

}  // namespace levdens
