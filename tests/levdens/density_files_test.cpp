// End-to-end runs of levdens that reach the density files: the worked
// "DOS.dat" example, the eleven files of two types with l up to 1 and their
// order, the orbital layout, states of zero total weight, an empty range,
// the first sampled step and a run without atom types.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "levdens_fixture.hpp"

namespace levdens_test {
namespace {

const std::string kWorkedStepLine = "      0      2      1      1";

// Two sampled steps, EF 0.01 Rydberg each, two atoms of two types; in each
// step state 1 lies in bin 1 and state 2 in bin 2. One projection block in
// the l layout: state 1 weighs 1.0, 0.5 (type 1) and 0.5, 0 (type 2), state
// 2 weighs 1 on every l of both types.
void write_worked_inputs(const RunDir& dir) {
  dir.input("qm_eig.d",
            "eigenvalues\n"
            "  2000  0  2\n  1  0.005\n  2  0.01\n"
            "  2100  0  2\n  1  0.005\n  2  0.01\n");
  dir.input("qm_fer.d", "fermi\n  2000  0  0.01\n  2100  0  0.01\n");
  dir.input("qm_pds.d",
            "projections\n"
            "  2100  2  2  1\n"
            "  1  1.0 0.5  0.5 0\n"
            "  2  1 1\n     1 1\n");
  dir.input("qm_ion.d", ion_file(kWorkedStepLine));
}

const std::string kWorkedStdout = four_notices() + atom_total("           2") + kCountersTwo;

// The eleven files of the worked run, in the order they are written.
const std::vector<std::pair<std::string, std::string>> kWorkedFiles = {
    {"DOS.dat",
     " -0.1360580E+00  0.0000000E+00\n"
     " -0.6802900E-01  0.1469961E+02\n"
     "  0.0000000E+00  0.1469961E+02\n"},
    {"DOS.dat.type=1",
     " -0.1360580E+00  0.0000000E+00\n"
     " -0.6802900E-01  0.2204942E+02\n"
     "  0.0000000E+00  0.1469961E+02\n"},
    {"DOS.dat.type=1.l=0",
     " -0.1360580E+00  0.0000000E+00\n"
     " -0.6802900E-01  0.1469961E+02\n"
     "  0.0000000E+00  0.7349807E+01\n"},
    {"DOS.dat.type=1.l=1",
     " -0.1360580E+00  0.0000000E+00\n"
     " -0.6802900E-01  0.7349807E+01\n"
     "  0.0000000E+00  0.7349807E+01\n"},
    {"DOS.dat.type=1.type=1",
     " -0.1360580E+00  0.0000000E+00\n"
     " -0.6802900E-01  0.1653707E+02\n"
     "  0.0000000E+00  0.7349807E+01\n"},
    {"DOS.dat.type=1.type=2",
     " -0.1360580E+00  0.0000000E+00\n"
     " -0.6802900E-01  0.5512355E+01\n"
     "  0.0000000E+00  0.7349807E+01\n"},
    {"DOS.dat.type=2",
     " -0.1360580E+00  0.0000000E+00\n"
     " -0.6802900E-01  0.7349807E+01\n"
     "  0.0000000E+00  0.1469961E+02\n"},
    {"DOS.dat.type=2.l=0",
     " -0.1360580E+00  0.0000000E+00\n"
     " -0.6802900E-01  0.7349807E+01\n"
     "  0.0000000E+00  0.7349807E+01\n"},
    {"DOS.dat.type=2.l=1",
     " -0.1360580E+00  0.0000000E+00\n"
     " -0.6802900E-01  0.0000000E+00\n"
     "  0.0000000E+00  0.7349807E+01\n"},
    {"DOS.dat.type=2.type=1",
     " -0.1360580E+00  0.0000000E+00\n"
     " -0.6802900E-01  0.5512355E+01\n"
     "  0.0000000E+00  0.7349807E+01\n"},
    {"DOS.dat.type=2.type=2",
     " -0.1360580E+00  0.0000000E+00\n"
     " -0.6802900E-01  0.1837452E+01\n"
     "  0.0000000E+00  0.7349807E+01\n"},
};

TEST(LevdensDensityFiles, WorkedRunWritesElevenFilesAndReplacesOldContent) {
  RunDir dir;
  write_worked_inputs(dir);
  // An older, longer file is replaced whole; a file this run does not
  // produce stays as it was.
  dir.work_file("DOS.dat.type=1.l=0", std::string(5000, 'x') + "\nold\n");
  dir.work_file("DOS.dat.type=3", "third type of an earlier run\n");

  const RunResult result = dir.run();
  EXPECT_EQ(result.out, kWorkedStdout);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);

  std::vector<std::string> expected_names;
  for (const auto& [name, content] : kWorkedFiles) {
    EXPECT_EQ(dir.output(name), content) << name;
    expected_names.push_back(name);
  }
  expected_names.push_back("DOS.dat.type=3");
  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(dir.outputs(), expected_names);
  EXPECT_EQ(dir.output("DOS.dat.type=3"), "third type of an earlier run\n");
}

// A directory standing where file k belongs ends the run with an open
// failure there: every file before k is complete, none after k exists.
TEST(LevdensDensityFiles, FilesAreWrittenOneAfterTheOtherInOrder) {
  for (std::size_t k = 0; k < kWorkedFiles.size(); ++k) {
    const std::string& blocked = kWorkedFiles[k].first;
    SCOPED_TRACE(blocked);
    RunDir dir;
    write_worked_inputs(dir);
    std::filesystem::create_directory(dir.work() / blocked);

    const RunResult result = dir.run();
    EXPECT_EQ(result.out, kWorkedStdout);
    EXPECT_EQ(result.err_first_line(), "textrec: severe (30): open failure, unit 10, file " +
                                          dir.work().string() + "/" + blocked);
    EXPECT_EQ(result.status, 30);
    for (std::size_t j = 0; j < k; ++j) {
      EXPECT_EQ(dir.output(kWorkedFiles[j].first), kWorkedFiles[j].second);
    }
    for (std::size_t j = k + 1; j < kWorkedFiles.size(); ++j) {
      EXPECT_FALSE(dir.has(kWorkedFiles[j].first)) << kWorkedFiles[j].first;
    }
  }
}

// Orbital layout of the worked projection example: two orbitals (l 0, 1)
// for type 1 and three (l 1, 0, 1) for type 2, every l weight 0.25 after
// normalisation. Three atoms of type 1 and one of type 2, so the two pair
// files of the types differ by their divisor. The state at -0.0125 Rydberg
// falls in bin -3.
TEST(LevdensDensityFiles, OrbitalLayoutSumsOrbitalsIntoTheirL) {
  RunDir dir;
  dir.input("qm_eig.d", "eig\n 2000 0 1\n 1 -0.0125\n");
  dir.input("qm_fer.d", "fer\n 2000 0 -0.02\n");
  dir.input("qm_pds.d",
            "pds\n 2000 2 1 -1\n 2 0 1\n 3 1 0 1\n 1 0.5 0.5 0.25 0.5 0.25\n");
  dir.input("qm_ion.d", ion_file("      0      2      3      1"));

  const RunResult result = dir.run();
  EXPECT_EQ(result.out, four_notices() + atom_total("           4") + kCountersOne);
  EXPECT_EQ(result.status, 0);

  // The largest l of the table (1) gives two l files per type.
  EXPECT_EQ(dir.outputs().size(), 11u);
  EXPECT_EQ(dir.output("DOS.dat"),
            "  0.0000000E+00  0.0000000E+00\n"
            "  0.6802900E-01  0.7349807E+01\n");
  EXPECT_EQ(dir.output("DOS.dat.type=1"),
            "  0.0000000E+00  0.0000000E+00\n"
            "  0.6802900E-01  0.4899871E+01\n");
  EXPECT_EQ(dir.output("DOS.dat.type=2.l=1"),
            "  0.0000000E+00  0.0000000E+00\n"
            "  0.6802900E-01  0.7349807E+01\n");
  EXPECT_EQ(dir.output("DOS.dat.type=1.type=2"),
            "  0.0000000E+00  0.0000000E+00\n"
            "  0.6802900E-01  0.2449936E+01\n");
  EXPECT_EQ(dir.output("DOS.dat.type=2.type=1"),
            "  0.0000000E+00  0.0000000E+00\n"
            "  0.6802900E-01  0.7349807E+01\n");
}

// State 1 has weights 1 and -1 (total 0: infinities of their own signs),
// state 2 all zero weights (NaN); "DOS.dat" is unaffected.
TEST(LevdensDensityFiles, ZeroTotalWeightGivesInfinitiesAndNaN) {
  RunDir dir;
  dir.input("qm_eig.d", "eig\n 2000 0 2\n 1 0.0\n 2 0.01\n");
  dir.input("qm_fer.d", "fer\n 2000 0 0.0\n");
  dir.input("qm_pds.d", "pds\n 2000 2 2 0\n 1 1.0 -1.0\n 2 0 0\n");
  dir.input("qm_ion.d", ion_file("      0      2      1      1"));

  const RunResult result = dir.run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.outputs().size(), 9u);
  EXPECT_EQ(dir.output("DOS.dat"),
            " -0.6802900E-01  0.0000000E+00\n"
            "  0.0000000E+00  0.1469961E+02\n"
            "  0.6802900E-01  0.0000000E+00\n"
            "  0.1360580E+00  0.1469961E+02\n");
  const std::string plus =
      " -0.6802900E-01  0.0000000E+00\n"
      "  0.0000000E+00       Infinity\n"
      "  0.6802900E-01  0.0000000E+00\n"
      "  0.1360580E+00            NaN\n";
  const std::string minus =
      " -0.6802900E-01  0.0000000E+00\n"
      "  0.0000000E+00      -Infinity\n"
      "  0.6802900E-01  0.0000000E+00\n"
      "  0.1360580E+00            NaN\n";
  EXPECT_EQ(dir.output("DOS.dat.type=1"), plus);
  EXPECT_EQ(dir.output("DOS.dat.type=1.l=0"), plus);
  EXPECT_EQ(dir.output("DOS.dat.type=2"), minus);
  EXPECT_EQ(dir.output("DOS.dat.type=1.type=2"), minus);
  EXPECT_EQ(dir.output("DOS.dat.type=2.type=2"), plus);
}

// Every state outside bins -1000..1000 (6 Rydberg is bin 1200; 50 Rydberg
// and NaN lie outside the histograms): all files are made and left empty.
TEST(LevdensDensityFiles, NoOccupiedBinLeavesEveryFileEmpty) {
  RunDir dir;
  dir.input("qm_eig.d", "eig\n 2000 0 4\n 1 6.0\n 2 50.0\n 3 NaN\n 4 -1e300\n");
  dir.input("qm_fer.d", "fer\n 2000 0 0.5\n");
  dir.input("qm_pds.d", "pds\n 2000 1 4 0\n 1 1\n 2 1\n 3 1\n 4 1\n");
  dir.input("qm_ion.d", ion_file("      0      1      2"));
  dir.work_file("DOS.dat", "old line\n");
  dir.work_file("DOS.dat.type=1", "old line\n");
  dir.work_file("DOS.dat.type=2", "kept\n");

  const RunResult result = dir.run();
  EXPECT_EQ(result.out, four_notices() + atom_total("           2") + kCountersOne);
  EXPECT_EQ(result.status, 0);
  for (const char* name : {"DOS.dat", "DOS.dat.type=1", "DOS.dat.type=1.l=0",
                           "DOS.dat.type=1.type=1"}) {
    EXPECT_TRUE(dir.has(name)) << name;
    EXPECT_EQ(dir.output(name), "") << name;
  }
  EXPECT_EQ(dir.output("DOS.dat.type=2"), "kept\n");
}

// Step 1999 is read and paired but changes nothing (its Fermi energy of
// 9 Rydberg and its state in bin 10 would show); step 2000 is sampled.
TEST(LevdensDensityFiles, FirstSampledStepIs2000) {
  RunDir dir;
  dir.input("qm_eig.d", "eig\n 1999 0 1\n 1 0.05\n 2000 0 1\n 1 0.0\n");
  dir.input("qm_fer.d", "fer\n 1999 0 9.0\n 2000 0 0.0\n");
  dir.input("qm_pds.d", "pds\n 2000 1 1 0\n 1 1\n");
  dir.input("qm_ion.d", ion_file("      0      1      1"));

  const RunResult result = dir.run();
  EXPECT_EQ(result.out, four_notices() + atom_total("           1") + kCountersOne);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.output("DOS.dat"),
            " -0.6802900E-01  0.0000000E+00\n"
            "  0.0000000E+00  0.2939923E+02\n");
}

// No atom type at all: only "DOS.dat" is written, and with no atom its
// densities divide by zero.
TEST(LevdensDensityFiles, NoAtomTypeWritesOnlyTheTotalDensity) {
  RunDir dir;
  dir.input("qm_eig.d", "eig\n 2000 0 1\n 1 0.0\n");
  dir.input("qm_fer.d", "fer\n 2000 0 0.0\n");
  dir.input("qm_pds.d", "pds\n 2000 0 1 0\n 1\n");
  dir.input("qm_ion.d", ion_file("      0      0"));

  const RunResult result = dir.run();
  EXPECT_EQ(result.out, four_notices() + atom_total("           0") + kCountersOne);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.outputs(), std::vector<std::string>{"DOS.dat"});
  EXPECT_EQ(dir.output("DOS.dat"),
            " -0.6802900E-01            NaN\n"
            "  0.0000000E+00       Infinity\n");
}

TEST(LevdensDensityFiles, NoSampledStepTouchesNoFile) {
  RunDir dir;
  dir.input("qm_eig.d", "eig\n 1999 0 1\n 1 0.0\n");
  dir.input("qm_fer.d", "fer\n 1999 0 0.0\n");
  dir.input("qm_pds.d", "pds\n 2000 1 1 0\n 1 1\n");
  dir.input("qm_ion.d", ion_file("      0      1      1"));
  dir.work_file("DOS.dat", "an earlier run\n");

  const RunResult result = dir.run();
  EXPECT_EQ(result.out, four_notices() + atom_total("           1") + kCountersNone);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.outputs(), std::vector<std::string>{"DOS.dat"});
  EXPECT_EQ(dir.output("DOS.dat"), "an earlier run\n");
}

}  // namespace
}  // namespace levdens_test
