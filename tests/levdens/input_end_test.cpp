// End-to-end runs of levdens about how its reading ends: the pairing of
// projection blocks with eigenvalue blocks, every place an end of file can
// come, fatal ends of file, missing inputs and blocks beyond the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "levdens_fixture.hpp"

namespace levdens_test {
namespace {

const std::vector<std::string> kOneTypeFiles = {"DOS.dat", "DOS.dat.type=1",
                                                "DOS.dat.type=1.l=0", "DOS.dat.type=1.type=1"};

// Projection blocks of steps 2100 and 2200, eigenvalue steps 2050 to 2250:
// the first block (all weight on type 1) serves 2050 and 2100, the second
// (0.25 and 0.75) serves 2150 and 2200. Step 2250 is never read: its block
// is cut short and would be fatal.
TEST(LevdensInput, ProjectionBlockServesStepsUpToItsOwn) {
  RunDir dir;
  std::string eig = "eig\n";
  std::string fer = "fer\n";
  for (const char* step : {"2050", "2100", "2150", "2200"}) {
    eig += std::string(" ") + step + " 0 1\n 1 0.0\n";
    fer += std::string(" ") + step + " 0 0.0\n";
  }
  dir.inputs(eig + " 2250 0 3\n 1 0.0\n", fer + " 2250 0 0.0\n",
             "pds\n 2100 2 1 0\n 1 1 0\n 2200 2 1 0\n 1 0.25 0.75\n",
             ion_file("      0      2      1      1"));

  const RunResult result = dir.run();
  EXPECT_EQ(result.out, four_notices() + atom_total("           2") + kCountersFour);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.output("DOS.dat.type=1"),
            " -0.6802900E-01  0.0000000E+00\n"
            "  0.0000000E+00  0.1837452E+02\n");
  EXPECT_EQ(dir.output("DOS.dat.type=2"),
            " -0.6802900E-01  0.0000000E+00\n"
            "  0.0000000E+00  0.1102471E+02\n");
}

struct EndCase {
  const char* where;
  const char* eig;
  const char* fer;
  const char* pds;
  const char* ion_step_line;  // nullptr: qm_ion.d ends after its header line
  const std::string* counters;
  std::vector<std::string> files;
};

// Each end of file at a read that handles it ends the input quietly and
// leads to the end stage with the totals as they stand.
TEST(LevdensInput, EachEndOfFilePlaceEndsTheInput) {
  const char* two_steps_eig = "eig\n 2000 0 1\n 1 0.0\n 2100 0 1\n 1 0.0\n";
  const char* two_steps_fer = "fer\n 2000 0 0.0\n 2100 0 0.0\n";
  const char* late_block = "pds\n 3000 1 1 0\n 1 1\n";
  // Serves step 2000 only; step 2100 of qm_eig.d is then never read.
  const char* early_block = "pds\n 2000 1 1 0\n 1 1\n";
  const char* ion = "      0      1      1";
  const std::vector<std::string> eleven = {
      "DOS.dat",          "DOS.dat.type=1",        "DOS.dat.type=1.l=0",
      "DOS.dat.type=1.l=1", "DOS.dat.type=1.type=1", "DOS.dat.type=1.type=2",
      "DOS.dat.type=2",   "DOS.dat.type=2.l=0",    "DOS.dat.type=2.l=1",
      "DOS.dat.type=2.type=1", "DOS.dat.type=2.type=2"};

  const std::vector<EndCase> cases = {
      {"eigenvalue header", two_steps_eig, two_steps_fer, late_block, ion, &kCountersTwo,
       kOneTypeFiles},
      {"among the values of an eigenvalue header",
       "eig\n 2000 0 1\n 1 0.0\n 2100 0 1\n 1 0.0\n 2200 0\n", two_steps_fer, late_block, ion,
       &kCountersTwo, kOneTypeFiles},
      {"Fermi record", two_steps_eig, "fer\n 2000 0 0.0\n", late_block, ion, &kCountersOne,
       kOneTypeFiles},
      {"among the values of a Fermi record", two_steps_eig, "fer\n 2000 0 0.0\n 2100 0\n",
       late_block, ion, &kCountersOne, kOneTypeFiles},
      {"block header", "eig\n 2000 0 1\n 1 0.0\n 2100 0 5\n", two_steps_fer, early_block, ion,
       &kCountersOne, kOneTypeFiles},
      {"among the values of a block header", "eig\n 2000 0 1\n 1 0.0\n 2100 0 5\n",
       two_steps_fer, "pds\n 2000 1 1 0\n 1 1\n 2100 1\n", ion, &kCountersOne, kOneTypeFiles},
      // The unfinished block serves no step, yet its two types and l up to 1
      // decide the files.
      {"state record of a projection block", "eig\n 2000 0 1\n 1 0.0\n 2100 0 5\n",
       two_steps_fer, "pds\n 2000 1 1 0\n 1 1\n 2100 2 2 1\n 1 0.5 0.5 0 0\n 2 1\n", ion,
       &kCountersOne, eleven},
      {"step line of qm_ion.d", two_steps_eig, two_steps_fer, late_block, nullptr,
       &kCountersNone, {}},
  };

  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.where);
    RunDir dir;
    dir.inputs(c.eig, c.fer, c.pds,
               c.ion_step_line ? ion_file(c.ion_step_line) : "ion frames\n");

    const RunResult result = dir.run();
    const std::string atoms = c.ion_step_line ? atom_total("           1") : "";
    EXPECT_EQ(result.out, four_notices() + atoms + *c.counters);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> files = c.files;
    std::sort(files.begin(), files.end());
    EXPECT_EQ(dir.outputs(), files);
  }
}

struct FatalCase {
  const char* where;
  const char* eig;
  const char* fer;
  const char* pds;
  bool atoms_printed;
  std::string line_start;  // the diagnostic up to the file name
  const char* file;
  int status;
};

// Ends of file where the reading has no handling of its own, and a value
// too large for its item, end the run with the diagnostic; no density file
// is written.
TEST(LevdensInput, FatalEndsWriteNoDensityFile) {
  const char* eig = "eig\n 2000 0 1\n 1 0.0\n";
  const char* fer = "fer\n 2000 0 0.0\n";
  const char* pds = "pds\n 2000 2 1 0\n 1 1 1\n";
  const std::string eof = "textrec: severe (24): end-of-file during read, unit ";
  const std::vector<FatalCase> cases = {
      {"orbital table", eig, fer, "pds\n 2000 2 1 -1\n 2 0 1\n", true, eof + "3, file ",
       "qm_pds.d", 24},
      {"orbital table record cut short", eig, fer, "pds\n 2000 2 1 -1\n 2 0 1\n 3 1\n", true,
       eof + "3, file ", "qm_pds.d", 24},
      {"eigenvalue states", "eig\n 2000 0 3\n 1 0.0\n 2 0.1\n", fer, pds, true,
       eof + "1, file ", "qm_eig.d", 24},
      {"header line", eig, "", pds, false, eof + "2, file ", "qm_fer.d", 24},
      {"energy beyond double precision", "eig\n 2000 0 1\n 1 1e999\n", fer, pds, true,
       "textrec: severe (64): input conversion error, unit 1, file ", "qm_eig.d", 64},
  };

  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.where);
    RunDir dir;
    dir.inputs(c.eig, c.fer, c.pds,
               ion_file("      0      2      1      1"));

    const RunResult result = dir.run();
    EXPECT_EQ(result.out, four_notices() + (c.atoms_printed ? atom_total("           2") : ""));
    EXPECT_EQ(result.err_first_line(), c.line_start + dir.shown_input(c.file));
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(dir.outputs().empty());
  }
}

// A missing input: the notices of the inputs opened before it, its path
// and "does not exist.", then the stop; the inputs after it are not opened.
TEST(LevdensInput, MissingInputStopsQuietly) {
  struct MissingCase {
    const char* missing;
    std::string out;
  };
  const std::vector<MissingCase> cases = {
      {"qm_eig.d", does_not_exist("qm_eig.d")},
      {"qm_pds.d", open_notice("qm_eig.d") + open_notice("qm_fer.d") + does_not_exist("qm_pds.d")},
      {"qm_ion.d", open_notice("qm_eig.d") + open_notice("qm_fer.d") +
                       open_notice("qm_pds.d") + does_not_exist("qm_ion.d")},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.missing);
    RunDir dir;
    for (const char* name : {"qm_eig.d", "qm_fer.d", "qm_pds.d", "qm_ion.d"}) {
      if (std::string(name) != c.missing) dir.input(name, "header\n");
    }
    const RunResult result = dir.run();
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(dir.outputs().empty());
  }
}

// A projection block the tables cannot hold stops the run with status 2
// before any density file is touched, even after steps were sampled.
TEST(LevdensInput, BlockBeyondTheTablesStopsTheRun) {
  struct LimitCase {
    const char* pds;
    const char* message;
  };
  const std::vector<LimitCase> cases = {
      {"pds\n 2100 6 1 0\n",
       "projection block of step 2100: 6 atom types, more than the 5 this program handles"},
      {"pds\n 2100 1 1 4\n 1 1 1 1 1 1\n",
       "projection block of step 2100: highest l 4, more than the 3 this program handles"},
      {"pds\n 2100 1 1 -1\n 11 0 0 0 0 0 0 0 0 0 0 0\n",
       "projection block of step 2100: 11 orbitals for atom type 1, more than the 10 this "
       "program handles"},
      {"pds\n 2100 2 1 -1\n 1 0\n 2 0 4\n",
       "projection block of step 2100: orbital 2 of atom type 2 has l 4, outside 0..3"},
      {"pds\n 2100 1 1 -1\n 1 -1\n",
       "projection block of step 2100: orbital 1 of atom type 1 has l -1, outside 0..3"},
      {"pds\n 2000 1 1 0\n 1 1\n 2100 7 1 0\n",
       "projection block of step 2100: 7 atom types, more than the 5 this program handles"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.pds);
    RunDir dir;
    dir.inputs("eig\n 2000 0 1\n 1 0.0\n 2100 0 1\n 1 0.0\n", "fer\n 2000 0 0.0\n 2100 0 0.0\n",
               c.pds, ion_file("      0      1      1"));
    dir.work_file("DOS.dat", "an earlier run\n");

    const RunResult result = dir.run();
    EXPECT_EQ(result.out, four_notices() + atom_total("           1"));
    EXPECT_EQ(result.err_first_line(), std::string("levdens: ") + c.message);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(dir.outputs(), std::vector<std::string>{"DOS.dat"});
    EXPECT_EQ(dir.output("DOS.dat"), "an earlier run\n");
  }
}

}  // namespace
}  // namespace levdens_test
