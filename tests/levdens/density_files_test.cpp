// End-to-end runs of levdens that reach the density files, one table of
// cases: the worked "DOS.dat" example, the eleven files of two types with l
// up to 1 and their order, the orbital layout, states of zero total weight,
// an empty range, the first sampled step, a run without atom types and a
// run without sampled steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "levdens_fixture.hpp"

namespace levdens_test {
namespace {

// The four inputs of a run; qm_ion.d is built from its step line.
struct Inputs {
  std::string eig;
  std::string fer;
  std::string pds;
  std::string ion_step_line;
};

// Two sampled steps, EF 0.01 Rydberg each, two atoms of two types; in each
// step state 1 lies in bin 1 and state 2 in bin 2. One projection block in
// the l layout: state 1 weighs 1.0, 0.5 (type 1) and 0.5, 0 (type 2), state
// 2 weighs 1 on every l of both types.
const Inputs kWorkedInputs = {
    "eigenvalues\n"
    "  2000  0  2\n  1  0.005\n  2  0.01\n"
    "  2100  0  2\n  1  0.005\n  2  0.01\n",
    "fermi\n  2000  0  0.01\n  2100  0  0.01\n",
    "projections\n"
    "  2100  2  2  1\n"
    "  1  1.0 0.5  0.5 0\n"
    "  2  1 1\n     1 1\n",
    "      0      2      1      1"};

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

using Files = std::vector<std::pair<std::string, std::string>>;

struct DensityCase {
  std::string what;
  Inputs inputs;
  Files earlier;                   // files in the working directory before the run
  std::string blocked;             // a folder standing where this output belongs
  std::string out;                 // standard output
  std::vector<std::string> names;  // the working directory after the run
  Files files;                     // contents checked after the run
};

std::vector<std::string> names_of(const Files& files) {
  std::vector<std::string> names;
  for (const auto& [name, content] : files) names.push_back(name);
  return names;
}

std::vector<DensityCase> density_cases() {
  std::vector<DensityCase> cases;

  // An older, longer file is replaced whole; a file this run does not
  // produce stays as it was.
  {
    DensityCase c{"worked run",
                  kWorkedInputs,
                  {{"DOS.dat.type=1.l=0", std::string(5000, 'x') + "\nold\n"},
                   {"DOS.dat.type=3", "third type of an earlier run\n"}},
                  "",
                  kWorkedStdout,
                  names_of(kWorkedFiles),
                  kWorkedFiles};
    c.names.push_back("DOS.dat.type=3");
    c.files.push_back({"DOS.dat.type=3", "third type of an earlier run\n"});
    cases.push_back(c);
  }

  // A directory standing where file k belongs ends the run with an open
  // failure there: every file before k is complete, none after k exists.
  for (std::size_t k = 0; k < kWorkedFiles.size(); ++k) {
    const Files before(kWorkedFiles.begin(), kWorkedFiles.begin() + static_cast<long>(k));
    DensityCase c{"worked run, folder at " + kWorkedFiles[k].first,
                  kWorkedInputs,
                  {},
                  kWorkedFiles[k].first,
                  kWorkedStdout,
                  names_of(before),
                  before};
    c.names.push_back(kWorkedFiles[k].first);
    cases.push_back(c);
  }

  // Orbital layout of the worked projection example: two orbitals (l 0, 1)
  // for type 1 and three (l 1, 0, 1) for type 2, every l weight 0.25 after
  // normalisation. Three atoms of type 1 and one of type 2, so the two pair
  // files of the types differ by their divisor. The state at -0.0125 Rydberg
  // falls in bin -3. The largest l of the table (1) gives two l files per
  // type.
  cases.push_back({"orbital layout sums orbitals into their l",
                   {"eig\n 2000 0 1\n 1 -0.0125\n", "fer\n 2000 0 -0.02\n",
                    "pds\n 2000 2 1 -1\n 2 0 1\n 3 1 0 1\n 1 0.5 0.5 0.25 0.5 0.25\n",
                    "      0      2      3      1"},
                   {},
                   "",
                   four_notices() + atom_total("           4") + kCountersOne,
                   names_of(kWorkedFiles),
                   {{"DOS.dat",
                     "  0.0000000E+00  0.0000000E+00\n"
                     "  0.6802900E-01  0.7349807E+01\n"},
                    {"DOS.dat.type=1",
                     "  0.0000000E+00  0.0000000E+00\n"
                     "  0.6802900E-01  0.4899871E+01\n"},
                    {"DOS.dat.type=2.l=1",
                     "  0.0000000E+00  0.0000000E+00\n"
                     "  0.6802900E-01  0.7349807E+01\n"},
                    {"DOS.dat.type=1.type=2",
                     "  0.0000000E+00  0.0000000E+00\n"
                     "  0.6802900E-01  0.2449936E+01\n"},
                    {"DOS.dat.type=2.type=1",
                     "  0.0000000E+00  0.0000000E+00\n"
                     "  0.6802900E-01  0.7349807E+01\n"}}});

  // State 1 has weights 1 and -1 (total 0: infinities of their own signs),
  // state 2 all zero weights (NaN); "DOS.dat" is unaffected.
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
  cases.push_back({"zero total weight gives infinities and NaN",
                   {"eig\n 2000 0 2\n 1 0.0\n 2 0.01\n", "fer\n 2000 0 0.0\n",
                    "pds\n 2000 2 2 0\n 1 1.0 -1.0\n 2 0 0\n", "      0      2      1      1"},
                   {},
                   "",
                   four_notices() + atom_total("           2") + kCountersOne,
                   {"DOS.dat", "DOS.dat.type=1", "DOS.dat.type=1.l=0", "DOS.dat.type=1.type=1",
                    "DOS.dat.type=1.type=2", "DOS.dat.type=2", "DOS.dat.type=2.l=0",
                    "DOS.dat.type=2.type=1", "DOS.dat.type=2.type=2"},
                   {{"DOS.dat",
                     " -0.6802900E-01  0.0000000E+00\n"
                     "  0.0000000E+00  0.1469961E+02\n"
                     "  0.6802900E-01  0.0000000E+00\n"
                     "  0.1360580E+00  0.1469961E+02\n"},
                    {"DOS.dat.type=1", plus},
                    {"DOS.dat.type=1.l=0", plus},
                    {"DOS.dat.type=2", minus},
                    {"DOS.dat.type=1.type=2", minus},
                    {"DOS.dat.type=2.type=2", plus}}});

  // Every state outside bins -1000..1000 (6 Rydberg is bin 1200; 50 Rydberg
  // and NaN lie outside the histograms): all files are made and left empty.
  cases.push_back(
      {"no occupied bin leaves every file empty",
       {"eig\n 2000 0 4\n 1 6.0\n 2 50.0\n 3 NaN\n 4 -1e300\n", "fer\n 2000 0 0.5\n",
        "pds\n 2000 1 4 0\n 1 1\n 2 1\n 3 1\n 4 1\n", "      0      1      2"},
       {{"DOS.dat", "old line\n"}, {"DOS.dat.type=1", "old line\n"}, {"DOS.dat.type=2", "kept\n"}},
       "",
       four_notices() + atom_total("           2") + kCountersOne,
       {"DOS.dat", "DOS.dat.type=1", "DOS.dat.type=1.l=0", "DOS.dat.type=1.type=1",
        "DOS.dat.type=2"},
       {{"DOS.dat", ""},
        {"DOS.dat.type=1", ""},
        {"DOS.dat.type=1.l=0", ""},
        {"DOS.dat.type=1.type=1", ""},
        {"DOS.dat.type=2", "kept\n"}}});

  // Step 1999 is read and paired but changes nothing (its Fermi energy of
  // 9 Rydberg and its state in bin 10 would show); step 2000 is sampled.
  cases.push_back(
      {"first sampled step is 2000",
       {"eig\n 1999 0 1\n 1 0.05\n 2000 0 1\n 1 0.0\n", "fer\n 1999 0 9.0\n 2000 0 0.0\n",
        "pds\n 2000 1 1 0\n 1 1\n", "      0      1      1"},
       {},
       "",
       four_notices() + atom_total("           1") + kCountersOne,
       {"DOS.dat", "DOS.dat.type=1", "DOS.dat.type=1.l=0", "DOS.dat.type=1.type=1"},
       {{"DOS.dat",
         " -0.6802900E-01  0.0000000E+00\n"
         "  0.0000000E+00  0.2939923E+02\n"}}});

  // No atom type at all: only "DOS.dat" is written, and with no atom its
  // densities divide by zero.
  cases.push_back({"no atom type writes only the total density",
                   {"eig\n 2000 0 1\n 1 0.0\n", "fer\n 2000 0 0.0\n", "pds\n 2000 0 1 0\n 1\n",
                    "      0      0"},
                   {},
                   "",
                   four_notices() + atom_total("           0") + kCountersOne,
                   {"DOS.dat"},
                   {{"DOS.dat",
                     " -0.6802900E-01            NaN\n"
                     "  0.0000000E+00       Infinity\n"}}});

  // No step reaches 2000: the run ends before the density files.
  cases.push_back({"no sampled step touches no file",
                   {"eig\n 1999 0 1\n 1 0.0\n", "fer\n 1999 0 0.0\n", "pds\n 2000 1 1 0\n 1 1\n",
                    "      0      1      1"},
                   {{"DOS.dat", "an earlier run\n"}},
                   "",
                   four_notices() + atom_total("           1") + kCountersNone,
                   {"DOS.dat"},
                   {{"DOS.dat", "an earlier run\n"}}});
  return cases;
}

TEST(LevdensDensityFiles, EachRunWritesItsFilesInOrder) {
  for (const DensityCase& c : density_cases()) {
    SCOPED_TRACE(c.what);
    RunDir dir;
    dir.inputs(c.inputs.eig, c.inputs.fer, c.inputs.pds,
               ion_file(c.inputs.ion_step_line));
    for (const auto& [name, content] : c.earlier) dir.work_file(name, content);
    if (!c.blocked.empty()) std::filesystem::create_directory(dir.work() / c.blocked);

    const RunResult result = dir.run();
    EXPECT_EQ(result.out, c.out);
    if (c.blocked.empty()) {
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.status, 0);
    } else {
      EXPECT_EQ(result.err_first_line(), "textrec: severe (30): open failure, unit 10, file " +
                                             dir.work().string() + "/" + c.blocked);
      EXPECT_EQ(result.status, 30);
    }
    std::vector<std::string> names = c.names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.outputs(), names);
    for (const auto& [name, content] : c.files) EXPECT_EQ(dir.output(name), content) << name;
  }
}

}  // namespace
}  // namespace levdens_test
