#include "sampling.hpp"

#include <algorithm>

#include "free_read.hpp"
#include "unit_table.hpp"

namespace levdens {

namespace {

// Marks a state whose energy lies outside the histograms.
constexpr std::int32_t kNoBin = kBinLow - 1;

// Eigenvalue header: ISTEP, an unused integer, NBAND. false at end of file.
bool read_eigenvalue_header(textrec::Unit& eig, RunState& run) {
  textrec::FreeRead header(eig, true);
  std::int32_t unused = 0;
  return header.get(run.ISTEP) && header.get(unused) && header.get(run.NBAND);
}

// State records 1..NBAND: an unused index and the energy. An end of file
// here is fatal.
void read_states(textrec::Unit& eig, std::int32_t NBAND, EigenvalueBlock& block) {
  for (std::int32_t i = 1; i <= NBAND; ++i) {
    textrec::FreeRead record(eig, false);
    std::int32_t index = 0;
    record.get(index);
    if (block.EGVL.size() < static_cast<std::size_t>(i)) block.EGVL.push_back(0.0);
    record.get(block.EGVL[static_cast<std::size_t>(i) - 1]);
  }
}

// Fermi record: two unused integers and EF. false at end of file.
bool read_fermi(textrec::Unit& fer, EigenvalueBlock& block) {
  textrec::FreeRead record(fer, true);
  std::int32_t step = 0;
  std::int32_t unused = 0;
  return record.get(step) && record.get(unused) && record.get(block.EF);
}

}  // namespace

Histograms::Histograms()
    : dos_(kBinCount, 0.0),
      pdos_(kBinCount * kPdosStride, 0.0),
      pdosl_(kBinCount * kPdoslStride, 0.0),
      pdoshyb_(kBinCount * kPdoshybStride, 0.0) {}

bool bin_index(double E, std::int32_t& ie) {
  const double x = E + 0.0025;
  const double q = x / 0.005;
  // Range first: converting a quotient outside int range would be undefined.
  // Bins -2000..2000 are exactly the quotients above -2000 and below 2001.
  if (!(q > -2000.0 && q < 2001.0)) return false;
  std::int32_t index = static_cast<std::int32_t>(q);
  if (x < 0.0) index = index - 1;
  ie = index;
  return true;
}

void sample_step(const RunState& run, const WeightTables& tables, EigenvalueBlock& block,
                 Histograms& hist) {
  // All NBAND state records have been read, so EGVL holds at least NBAND
  // energies; the bound only guards the storage.
  const std::int32_t NBAND = static_cast<std::int32_t>(
      std::min<std::size_t>(static_cast<std::size_t>(std::max(run.NBAND, 0)), block.EGVL.size()));
  if (block.bins.size() < block.EGVL.size()) block.bins.resize(block.EGVL.size());

  hist.NSAMP = hist.NSAMP + 1.0;
  hist.EFSUM = hist.EFSUM + block.EF;

  for (std::int32_t i = 1; i <= NBAND; ++i) {
    const std::size_t row = static_cast<std::size_t>(i) - 1;
    std::int32_t ie = kNoBin;
    if (!bin_index(block.EGVL[row], ie)) ie = kNoBin;
    block.bins[row] = ie;
    if (ie != kNoBin) hist.DOS(ie) = hist.DOS(ie) + 1.0;
  }

  hist.NSAMPP = hist.NSAMPP + 1.0;

  const int NTYPE = run.NTYPE;
  const int LMAX = run.LMAX;
  for (std::int32_t i = 1; i <= NBAND; ++i) {
    const std::int32_t ie = block.bins[static_cast<std::size_t>(i) - 1];
    if (ie == kNoBin) continue;
    const double* weight = tables.weight_row(i);
    const double* weightl = tables.weightl_row(i);
    // The bin's entries of each histogram lie together: PDOS by type,
    // PDOSL by type then l, PDOSHYB by t1 then t2.
    double* pdos = &hist.PDOS(ie, 1);
    double* pdosl = &hist.PDOSL(ie, 0, 1);
    double* pdoshyb = &hist.PDOSHYB(ie, 1, 1);
    for (int t = 1; t <= NTYPE; ++t) {
      pdos[t - 1] = pdos[t - 1] + weight[t - 1];
    }
    for (int t = 1; t <= NTYPE; ++t) {
      for (int l = 0; l <= LMAX; ++l) {
        const int k = (t - 1) * kLCount + l;
        pdosl[k] = pdosl[k] + weightl[k];
      }
    }
    for (int t2 = 1; t2 <= NTYPE; ++t2) {
      for (int t1 = 1; t1 <= NTYPE; ++t1) {
        const double product = weight[t1 - 1] * weight[t2 - 1];
        const int k = (t1 - 1) * kMaxTypes + (t2 - 1);
        pdoshyb[k] = pdoshyb[k] + product;
      }
    }
  }
}

void input_loop(RunState& run, WeightTables& tables, Histograms& hist) {
  textrec::Unit& eig = textrec::unit(kEigUnit);
  textrec::Unit& fer = textrec::unit(kFerUnit);
  EigenvalueBlock block;
  while (read_projection_block(run, tables)) {
    // This projection block serves eigenvalue blocks up to and including
    // the first whose step reaches KSTEP; it always serves at least one.
    do {
      if (!read_eigenvalue_header(eig, run)) return;
      read_states(eig, run.NBAND, block);
      if (!read_fermi(fer, block)) return;
      if (run.ISTEP >= kFirstSampledStep) sample_step(run, tables, block, hist);
    } while (run.ISTEP < run.KSTEP);
  }
}

void end_of_input() {
  textrec::close_unit(kEigUnit);
  textrec::close_unit(kFerUnit);
  textrec::close_unit(kPdsUnit);
}

}  // namespace levdens
