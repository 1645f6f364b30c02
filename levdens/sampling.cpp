/*
 * Reads the eigenvalue and Fermi records that each projection block serves, bins every state
 * energy of a sampled step into the DOS histogram, and adds the state's projected weights to that
 * bin. The projected sums live in ProjectedSums, a compact copy of the histogram laid out for the
 * current NTYPE and LMAX, with one row of weights per state built once and then reused. add_states
 * adds whole rows at a time. A layout change copies the compact sums back before rebuilding, and
 * input_loop copies them back when reading ends.
 */
#include "sampling.hpp"

#include <algorithm>
#include <new>

#include <emmintrin.h>

#include "free_read.hpp"
#include "unit_table.hpp"

namespace levdens {

namespace {

// Marks a state whose energy lies outside the histograms.
constexpr std::int32_t kNoBin = kBinLow - 1;

// Eigenvalue header: ISTEP, an unused integer, NBAND. false at end of file.
bool read_eigenvalue_header(textrec::Unit& eig, RunState& run) {
  textrec::FreeRead header(eig, true);
  textrec::UnusedInt unused;
  return header.get_each(run.ISTEP, unused, run.NBAND);
}

// State records 1..NBAND: an unused index and the energy. An end of file
// here is fatal.
void read_states(textrec::Unit& eig, std::int32_t NBAND, EigenvalueBlock& block) {
  for (std::int32_t i = 1; i <= NBAND; ++i) {
    textrec::FreeRead record(eig, false);
    textrec::UnusedInt index;
    // EGVL only grows; energies past the current NBAND keep older values and are never binned,
    // since sample_step bounds its loop by NBAND.
    if (block.EGVL.size() < static_cast<std::size_t>(i)) block.EGVL.push_back(0.0);
    record.get_each(index, block.EGVL[static_cast<std::size_t>(i) - 1]);
  }
}

// Fermi record: two unused integers and EF. false at end of file.
bool read_fermi(textrec::Unit& fer, EigenvalueBlock& block) {
  textrec::FreeRead record(fer, true);
  textrec::UnusedInt step;
  textrec::UnusedInt unused;
  return record.get_each(step, unused, block.EF);
}

}  // namespace

// calloc gives zeroed storage; on failure it retries after calling the installed new handler, as
// operator new does, and throws bad_alloc when none is set. A zero count leaves no storage.
ZeroedDoubles::ZeroedDoubles(std::size_t count) {
  if (count == 0) return;
  for (;;) {
    values_.reset(static_cast<double*>(std::calloc(count, sizeof(double))));
    if (values_ != nullptr) return;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

Histograms::Histograms()
    : dos_(kBinCount), projected_(static_cast<std::size_t>(kBinCount) * kBinEntries) {}

bool bin_index(double E, std::int32_t& ie) {
  // Bins are 0.005 wide and centred on multiples of 0.005: E = 0.0074 gives x = 0.0099, q = 1.98,
  // bin 1; E = -0.0074 gives q = -0.98, truncated to 0, then bin -1 because x is negative. A NaN
  // fails the range test and gets no bin.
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

void ProjectedSums::load_layout(int NTYPE, int LMAX) {
  write_back();
  NTYPE_ = NTYPE;
  LMAX_ = LMAX;
  loaded_ = true;
  ready_rows_ = 0;
  positions_.clear();
  mirrors_.clear();
  auto place = [this](std::size_t position, std::size_t mirror) {
    positions_.push_back(static_cast<std::uint8_t>(position));
    mirrors_.push_back(static_cast<std::uint8_t>(mirror));
  };
  for (int t = 1; t <= NTYPE; ++t) {
    const std::size_t at = Histograms::kPdosAt + static_cast<std::size_t>(t - 1);
    place(at, at);
  }
  for (int t = 1; t <= NTYPE; ++t) {
    for (int l = 0; l <= LMAX; ++l) {
      const std::size_t at = Histograms::kPdoslAt + static_cast<std::size_t>((t - 1) * kLCount + l);
      place(at, at);
    }
  }
  for (int t2 = 1; t2 <= NTYPE; ++t2) {
    for (int t1 = 1; t1 <= t2; ++t1) {
      // Only pairs with t1 <= t2 are summed; write_back copies each one to both PDOSHYB orders,
      // since the weight product is the same either way.
      place(Histograms::kPdoshybAt + static_cast<std::size_t>((t1 - 1) * kMaxTypes + (t2 - 1)),
            Histograms::kPdoshybAt + static_cast<std::size_t>((t2 - 1) * kMaxTypes + (t1 - 1)));
    }
  }
  const std::size_t used = positions_.size();
  // Example: NTYPE 2 and LMAX 1 place 2 type entries, 4 l entries and 3 pairs, 9 used, so width
  // 10. The even width lets add_states add in pairs without running past a row.
  width_ = used + (used % 2);
  // Filled from the histogram, so sums made under an earlier layout carry on.
  sums_ = ZeroedDoubles(static_cast<std::size_t>(kBinCount) * width_);
  for (int ie = kBinLow; ie <= kBinHigh; ++ie) {
    const double* from = hist_.projected(ie);
    double* to = sums_.data() + static_cast<std::size_t>(ie - kBinLow) * width_;
    for (std::size_t k = 0; k < used; ++k) to[k] = from[positions_[k]];
  }
}

void ProjectedSums::write_back() {
  if (!loaded_) return;
  const std::size_t used = positions_.size();
  for (int ie = kBinLow; ie <= kBinHigh; ++ie) {
    const double* from = sums_.data() + static_cast<std::size_t>(ie - kBinLow) * width_;
    double* to = hist_.projected(ie);
    for (std::size_t k = 0; k < used; ++k) {
      to[positions_[k]] = from[k];
      to[mirrors_[k]] = from[k];
    }
  }
}

void ProjectedSums::prepare(const RunState& run, const WeightTables& tables, std::int32_t NBAND) {
  const int NTYPE = std::max(run.NTYPE, 0);
  const int LMAX = run.LMAX;
  // A negative NTYPE counts as zero types. Only rows past ready_rows_ are built, and a new layout
  // resets that count to zero.
  if (!loaded_ || NTYPE != NTYPE_ || LMAX != LMAX_) load_layout(NTYPE, LMAX);
  if (NBAND <= ready_rows_) return;
  if (rows_.size() < static_cast<std::size_t>(NBAND) * width_) {
    rows_.resize(static_cast<std::size_t>(NBAND) * width_);
  }
  for (std::int32_t i = ready_rows_ + 1; i <= NBAND; ++i) {
    const double* weight = tables.weight_row(i);
    const double* weightl = tables.weightl_row(i);
    double* row = rows_.data() + (static_cast<std::size_t>(i) - 1) * width_;
    double* const row_end = row + width_;
    for (int t = 1; t <= NTYPE; ++t) *row++ = weight[t - 1];
    for (int t = 1; t <= NTYPE; ++t) {
      for (int l = 0; l <= LMAX; ++l) *row++ = weightl[(t - 1) * kLCount + l];
    }
    for (int t2 = 1; t2 <= NTYPE; ++t2) {
      for (int t1 = 1; t1 <= t2; ++t1) *row++ = weight[t1 - 1] * weight[t2 - 1];
    }
    while (row != row_end) *row++ = 0.0;  // the spare entry
  }
  ready_rows_ = NBAND;
}

void ProjectedSums::add_states(const std::int32_t* bins, std::int32_t NBAND) {
  const std::size_t width = width_;
  if (width == 0) return;
  double* const sums = sums_.data();
  const double* row = rows_.data();
  // Two independent additions per instruction, each rounded on its own;
  // eight entries per step while eight are left.
  auto add = [](double* to, const double* from) {
    _mm_storeu_pd(to, _mm_add_pd(_mm_loadu_pd(to), _mm_loadu_pd(from)));
  };
  for (std::int32_t i = 0; i < NBAND; ++i, row += width) {
    // States marked kNoBin add nothing, but the row pointer still moves past their row.
    if (bins[i] < kBinLow) continue;
    double* const entries = sums + static_cast<std::size_t>(bins[i] - kBinLow) * width;
    std::size_t k = 0;
    // With width 10, one step covers entries 0..7 and the tail loop adds 8..9.
    for (; k + 8 <= width; k += 8) {
      add(entries + k, row + k);
      add(entries + k + 2, row + k + 2);
      add(entries + k + 4, row + k + 4);
      add(entries + k + 6, row + k + 6);
    }
    for (; k < width; k += 2) add(entries + k, row + k);
  }
}

void sample_step(const RunState& run, const WeightTables& tables, EigenvalueBlock& block,
                 Histograms& hist, ProjectedSums& sums) {
  // All NBAND state records have been read, so EGVL holds at least NBAND
  // energies; the bound only guards the storage.
  const std::int32_t NBAND = static_cast<std::int32_t>(
      std::min<std::size_t>(static_cast<std::size_t>(std::max(run.NBAND, 0)), block.EGVL.size()));
  if (block.bins.size() < block.EGVL.size()) block.bins.resize(block.EGVL.size());

  // Every sampled step is counted and its Fermi energy summed for the average, even when no energy
  // falls in a bin.
  hist.NSAMP = hist.NSAMP + 1.0;
  hist.EFSUM = hist.EFSUM + block.EF;

  const double* const EGVL = block.EGVL.data();
  std::int32_t* const bins = block.bins.data();
  for (std::int32_t i = 0; i < NBAND; ++i) {
    std::int32_t ie = kNoBin;
    if (!bin_index(EGVL[i], ie)) ie = kNoBin;
    bins[i] = ie;
    if (ie != kNoBin) hist.DOS(ie) = hist.DOS(ie) + 1.0;
  }

  hist.NSAMPP = hist.NSAMPP + 1.0;

  // prepare must come first: it sets the layout and builds the rows for states 1..NBAND that
  // add_states reads.
  sums.prepare(run, tables, NBAND);
  sums.add_states(bins, NBAND);
}

namespace {

Sampling read_and_sample(RunState& run, WeightTables& tables, Histograms& hist,
                         ProjectedSums& sums) {
  textrec::Unit& eig = textrec::unit(kEigUnit);
  textrec::Unit& fer = textrec::unit(kFerUnit);
  EigenvalueBlock block;
  for (;;) {
    const BlockRead read = read_projection_block(run, tables);
    if (read == BlockRead::EndOfInput) return Sampling::EndOfInput;
    if (read == BlockRead::BeyondLimits) return Sampling::BeyondLimits;
    sums.weights_changed();
    // This projection block serves eigenvalue blocks up to and including
    // the first whose step reaches KSTEP; it always serves at least one.
    do {
      // The eigenvalue header, its state records and the Fermi record are read in step; steps
      // below 2000 are read but not sampled.
      if (!read_eigenvalue_header(eig, run)) return Sampling::EndOfInput;
      read_states(eig, run.NBAND, block);
      if (!read_fermi(fer, block)) return Sampling::EndOfInput;
      if (run.ISTEP >= kFirstSampledStep) sample_step(run, tables, block, hist, sums);
    } while (run.ISTEP < run.KSTEP);
  }
}

}  // namespace

Sampling input_loop(RunState& run, WeightTables& tables, Histograms& hist) {
  // The sums exist only in this call; every ending, including beyond the limits, writes them back
  // into hist.
  ProjectedSums sums(hist);
  const Sampling end = read_and_sample(run, tables, hist, sums);
  sums.write_back();
  return end;
}

void end_of_input() {
  textrec::close_unit(kEigUnit);
  textrec::close_unit(kFerUnit);
  textrec::close_unit(kPdsUnit);
}

}  // namespace levdens
