// The stages of levdens called directly: the bin of an energy, the
// projection-block read with its normalisation, and the occupied range.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "density_files.hpp"
#include "projection_blocks.hpp"
#include "run_state.hpp"
#include "sampling.hpp"
#include "support/temp_folder.hpp"
#include "unit_table.hpp"

namespace levdens {
namespace {

TEST(LevdensBinIndex, RoundsDownExceptAtNegativeWholeQuotients) {
  struct Case {
    double energy;
    std::int32_t bin;
  };
  const Case cases[] = {
      {0.0, 0},    {0.0025, 1},   {-0.0025, 0},      {0.0125, 3},
      {-0.0125, -3}, {-0.0075, -1}, {-0.4975, -100}, {0.005, 1},
      {0.01, 2},   {9.9975, 2000}, {-9.9975, -2000},
      // The edges of the histograms: quotients just below 2001 and just
      // above -2000.
      {10.0025, 2000}, {-10.0024, -2000},
  };
  for (const Case& c : cases) {
    std::int32_t ie = 12345;
    EXPECT_TRUE(bin_index(c.energy, ie)) << c.energy;
    EXPECT_EQ(ie, c.bin) << c.energy;
  }
}

TEST(LevdensBinIndex, EnergiesOutsideTheHistogramsHaveNoBin) {
  const double inf = std::numeric_limits<double>::infinity();
  // 10.0026 is bin 2001; -10.0025 gives the quotient -2000 exactly, bin -2001.
  for (double energy : {10.0026, -10.0025, 1e300, -1e300, inf, -inf,
                        std::numeric_limits<double>::quiet_NaN()}) {
    std::int32_t ie = 7;
    EXPECT_FALSE(bin_index(energy, ie)) << energy;
    EXPECT_EQ(ie, 7);
  }
}

// Unit 3 open on a file holding the given projection blocks.
class ProjectionBlockTest : public ::testing::Test {
 protected:
  void open_blocks(const std::string& text) {
    const std::filesystem::path path = folder_ / "qm_pds.d";
    test_support::write_file(path, text);
    ASSERT_TRUE(textrec::open_input(kPdsUnit, path.string(), textrec::InputAccess::Unspecified));
  }
  void TearDown() override { textrec::close_unit(kPdsUnit); }

  test_support::TempFolder folder_{"levdens-blocks"};
  RunState run;
  WeightTables tables;
};

TEST_F(ProjectionBlockTest, LLayoutWorkedExample) {
  open_blocks(" 2000 2 1 1\n 1 1.0 0.5 0.5 0\n");
  ASSERT_EQ(read_projection_block(run, tables), BlockRead::Read);
  EXPECT_EQ(run.KSTEP, 2000);
  EXPECT_EQ(run.NTYPE, 2);
  EXPECT_EQ(run.NBAND, 1);
  EXPECT_EQ(run.LMAX, 1);
  EXPECT_EQ(tables.WEIGHTL(1, 0, 1), 0.5);
  EXPECT_EQ(tables.WEIGHTL(1, 1, 1), 0.25);
  EXPECT_EQ(tables.WEIGHTL(1, 0, 2), 0.25);
  EXPECT_EQ(tables.WEIGHTL(1, 1, 2), 0.0);
  EXPECT_EQ(tables.WEIGHT(1, 1), 0.75);
  EXPECT_EQ(tables.WEIGHT(1, 2), 0.25);
  EXPECT_EQ(read_projection_block(run, tables), BlockRead::EndOfInput);  // end of input
}

TEST_F(ProjectionBlockTest, OrbitalLayoutWorkedExample) {
  // The state record runs over two lines; the rest of its last line is ignored.
  open_blocks(" 2000 2 1 -1\n 2 0 1\n 3 1 0 1\n 1 0.5 0.5\n 0.25 0.5 0.25 99\n");
  ASSERT_EQ(read_projection_block(run, tables), BlockRead::Read);
  EXPECT_EQ(run.LMAX, 1);
  for (int t = 1; t <= 2; ++t) {
    for (int l = 0; l <= 1; ++l) EXPECT_EQ(tables.WEIGHTL(1, l, t), 0.25) << t << l;
    EXPECT_EQ(tables.WEIGHT(1, t), 0.5);
  }
  EXPECT_EQ(tables.NMULAO(2), 3);
  EXPECT_EQ(tables.LMULAO(3, 2), 1);
}

// A later block with fewer states leaves the rows above its own; rows no
// block wrote read as zero weight.
TEST_F(ProjectionBlockTest, RowsAboveABlockKeepEarlierWeights) {
  open_blocks(" 2000 1 2 0\n 1 2.0\n 2 4.0\n 2100 2 1 0\n 1 1 3\n");
  ASSERT_EQ(read_projection_block(run, tables), BlockRead::Read);
  ASSERT_EQ(read_projection_block(run, tables), BlockRead::Read);
  EXPECT_EQ(tables.rows(), 2);
  EXPECT_EQ(tables.WEIGHT(1, 1), 0.25);
  EXPECT_EQ(tables.WEIGHT(1, 2), 0.75);
  EXPECT_EQ(tables.WEIGHT(2, 1), 1.0);
  EXPECT_EQ(tables.weight_row(3)[0], 0.0);
  EXPECT_EQ(tables.weightl_row(1000)[19], 0.0);
}

// Orbital layout where no orbital has l above 0 (and a type with no
// orbital): LMAX becomes 0 whatever negative value the header held.
TEST_F(ProjectionBlockTest, OrbitalLayoutLargestLMayBeZero) {
  open_blocks(" 2000 2 1 -7\n 2 0 0\n 0\n 1 1.0 3.0\n");
  ASSERT_EQ(read_projection_block(run, tables), BlockRead::Read);
  EXPECT_EQ(run.LMAX, 0);
  EXPECT_EQ(tables.WEIGHTL(1, 0, 1), 1.0);
  EXPECT_EQ(tables.WEIGHT(1, 2), 0.0);
}

// An end of file in a state record is end of input: the rows read stay
// unnormalised; the header values read are kept.
TEST_F(ProjectionBlockTest, EndOfFileInAStateRecordLeavesRowsUnnormalised) {
  open_blocks(" 2200 2 3 0\n 1 1.0 3.0\n 2 5.0\n");
  EXPECT_EQ(read_projection_block(run, tables), BlockRead::EndOfInput);
  EXPECT_EQ(run.KSTEP, 2200);
  EXPECT_EQ(run.NTYPE, 2);
  EXPECT_EQ(tables.WEIGHTL(1, 0, 2), 3.0);
  EXPECT_EQ(tables.WEIGHTL(2, 0, 1), 5.0);
  EXPECT_EQ(tables.WEIGHT(1, 1), 0.0);
}

TEST_F(ProjectionBlockTest, ZeroTotalWeightGivesNaNAndSignedInfinities) {
  open_blocks(" 2000 2 2 0\n 1 1.0 -1.0\n 2 0 0\n");
  ASSERT_EQ(read_projection_block(run, tables), BlockRead::Read);
  EXPECT_EQ(tables.WEIGHT(1, 1), std::numeric_limits<double>::infinity());
  EXPECT_EQ(tables.WEIGHTL(1, 0, 2), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(tables.WEIGHT(2, 1)));
  EXPECT_TRUE(std::isnan(tables.WEIGHTL(2, 0, 2)));
}

// The projected histograms added entry by entry in the order of the
// sampling rules, state by state: the oracle for the regrouped sums.
void add_entry_by_entry(const RunState& run, const WeightTables& tables, const double* energies,
                        std::int32_t NBAND, Histograms& hist) {
  const int NTYPE = run.NTYPE;
  const int LMAX = run.LMAX;
  for (std::int32_t i = 1; i <= NBAND; ++i) {
    std::int32_t ie = 0;
    if (!bin_index(energies[i - 1], ie)) continue;
    const double* weight = tables.weight_row(i);
    const double* weightl = tables.weightl_row(i);
    for (int t = 1; t <= NTYPE; ++t) hist.PDOS(ie, t) = hist.PDOS(ie, t) + weight[t - 1];
    for (int t = 1; t <= NTYPE; ++t) {
      for (int l = 0; l <= LMAX; ++l) {
        hist.PDOSL(ie, l, t) = hist.PDOSL(ie, l, t) + weightl[(t - 1) * kLCount + l];
      }
    }
    for (int t2 = 1; t2 <= NTYPE; ++t2) {
      for (int t1 = 1; t1 <= NTYPE; ++t1) {
        hist.PDOSHYB(ie, t1, t2) = hist.PDOSHYB(ie, t1, t2) + weight[t1 - 1] * weight[t2 - 1];
      }
    }
  }
}

// Sampled steps under projection blocks of changing NTYPE and LMAX give
// every histogram entry the sums of the sampling rules, added state by
// state: compared bit for bit with those rules applied entry by entry.
TEST(LevdensSampling, BlocksOfChangingShapeAddEveryEntryInOrder) {
  struct Shape {
    std::int32_t NTYPE;
    std::int32_t LMAX;
  };
  const Shape shapes[] = {{2, 1}, {3, 3}, {2, 1}, {5, 0}, {0, 2}, {1, 3}, {2, 1}};
  constexpr std::int32_t kStates = 7;
  // States 1..7 in bins -1, 0, 0, 2, 2, 2 and one outside the histograms.
  const double energies[kStates] = {-0.004, 0.001, 0.002, 0.0105, 0.011, 0.0115, 50.0};

  RunState run;
  WeightTables tables;
  Histograms hist;
  Histograms want;
  ProjectedSums sums(hist);
  EigenvalueBlock block;
  block.EGVL.assign(energies, energies + kStates);
  block.EF = 0.25;

  std::uint32_t seed = 12345;
  auto next_weight = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>(seed >> 8) / 16777216.0 + 0.1;
  };
  for (const Shape& shape : shapes) {
    // A new projection block: fresh weights for states 1..6; state 7 has
    // no row and weighs zero.
    tables.grow_to(kStates - 1);
    for (std::int32_t s = 1; s < kStates; ++s) {
      for (int t = 1; t <= kMaxTypes; ++t) {
        tables.WEIGHT(s, t) = next_weight();
        for (int l = 0; l <= kMaxL; ++l) tables.WEIGHTL(s, l, t) = next_weight();
      }
    }
    run.NTYPE = shape.NTYPE;
    run.LMAX = shape.LMAX;
    run.NBAND = kStates;
    sums.weights_changed();
    for (int step = 0; step < 2; ++step) {
      sample_step(run, tables, block, hist, sums);
      add_entry_by_entry(run, tables, energies, kStates, want);
    }
  }
  sums.write_back();

  EXPECT_EQ(hist.NSAMP, 14.0);
  EXPECT_EQ(hist.NSAMPP, 14.0);
  EXPECT_EQ(hist.EFSUM, 3.5);
  EXPECT_EQ(hist.DOS(-1), 14.0);
  EXPECT_EQ(hist.DOS(0), 28.0);
  EXPECT_EQ(hist.DOS(1), 0.0);
  EXPECT_EQ(hist.DOS(2), 42.0);
  for (int ie = kBinLow; ie <= kBinHigh; ++ie) {
    for (std::size_t k = 0; k < Histograms::kBinEntries; ++k) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(hist.projected(ie)[k]),
                std::bit_cast<std::uint64_t>(want.projected(ie)[k]))
          << "bin " << ie << " entry " << k;
    }
  }
  EXPECT_NE(hist.PDOSHYB(2, 2, 1), 0.0);
}

TEST(LevdensOccupiedRange, WidensOneBinBelowAndStaysInsideThousand) {
  struct Case {
    std::initializer_list<std::pair<int, double>> counts;
    std::int32_t imin;
    std::int32_t imax;
  };
  const Case cases[] = {
      {{{1, 2.0}, {2, 2.0}}, 0, 2},
      {{{-1000, 1.0}, {5, 1.0}}, -1000, 5},
      {{{1000, 1.0}}, 999, 1000},
      // 0.5 is not occupied; bins beyond 1000 are not searched.
      {{{3, 0.5}, {7, 1.0}, {1001, 5.0}, {-1500, 5.0}}, 6, 7},
      {{{1200, 1.0}}, -1, -2},
      {{}, -1, -2},
  };
  for (const Case& c : cases) {
    Histograms hist;
    for (const auto& [ie, count] : c.counts) hist.DOS(ie) = count;
    const BinRange range = occupied_range(hist);
    EXPECT_EQ(range.IMIN, c.imin);
    EXPECT_EQ(range.IMAX, c.imax);
  }
}

}  // namespace
}  // namespace levdens
