// End-to-end: what the selected frame's outputs hold for the frames, cells
// and velocity frames that need care.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base_run.hpp"
#include "run_fixture.hpp"

namespace stepgrab_test {
namespace {

// These are the two report lines for a cell with edges of 10 and angles of 90 degrees, printed
// after the step line.
const std::string kTenBohrRightAngles = "   10.0000000000000        10.0000000000000        "
                                        "10.0000000000000     \n"
                                        "   90.0000000000000        90.0000000000000        "
                                        "90.0000000000000     \n";

// A run directory, the step typed, and everything the run prints and
// writes.
struct FrameCase {
  const char* what;
  std::string ion;
  std::string box;
  // Unlike FatalCase, every FrameCase writes a velocity file.
  std::string vel;
  const char* typed;
  std::string out;
  // config and veloc hold the whole expected content of Config.dat and Veloc.dat in the work
  // folder.
  std::string config;
  std::string veloc;
};

TEST_F(StepgrabRun, SelectedFrameOutputs) {
  // This is a zero-atom frame at step 100 followed by kBaseIon's frames from step 200 on. The
  // placeholder line must be consumed as the frame's empty coordinate line; if it were not, step
  // 200's header would be read from the wrong line.
  const std::string no_atoms_ion = " ion\n"
                                   "    100      0\n"
                                   "   1.0\n"
                                   "not a coordinate line\n" +
                                   kBaseIon.substr(kBaseIon.find("    200"));
  // This is the velocity counterpart: a zero-atom frame whose placeholder line must be consumed
  // before step 200's header.
  const std::string no_atoms_vel = " vel\n"
                                   "    100      0\n"
                                   "  1.0\n"
                                   "not a velocity line\n" +
                                   kBaseVel.substr(kBaseVel.find("    200"));
  // Veloc.dat holds the atom count, then the largest velocity component, then each component
  // divided by it. For example, in the first case scale 0.003 times edge 10 gives 0.03 per unit,
  // the sum row gives 0.06 as the largest, and 0.03/0.06 gives 0.5. Config.dat coordinates are the
  // read values times the frame's scale, so 0.4 at scale 2.0 becomes 0.8.
  const FrameCase cases[] = {
      // Cartesian velocities 0.03 times 10, (5, 8.660254), (5, 2.886751,
      // 8.164966), their sum and a mix. The largest component, 0.06, comes
      // out one unit in the last place below it through the true division.
      {"oblique cell turns velocities into Cartesian components",
       " ion\n"
       "    100      3      2      2      1\n"
       "   1.0\n"
       " 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000 0.70000 0.80000 0.90000\n"
       " 0.15000 0.25000 0.35000 0.45000 0.55000 0.65000\n",
       " cell\n step\n100 10.0 10.0 10.0 60.0 60.0 60.0\n",
       " vel\n"
       "    100      5\n"
       "  0.003\n"
       " 1.00000 0.00000 0.00000 0.00000 1.00000 0.00000 0.00000 0.00000 1.00000\n"
       " 1.00000 1.00000 1.00000-0.50000 0.25000 0.12500\n",
       "100\n",
       kAllNotices +
           "         100\n"
           "   10.0000000000000        10.0000000000000        10.0000000000000     \n"
           "   60.0000000000000        60.0000000000000        60.0000000000000     \n",
       "      5\n"
       " 1 0.100000 0.200000 0.300000\n"
       " 1 0.400000 0.500000 0.600000\n"
       " 2 0.700000 0.800000 0.900000\n"
       " 2 0.150000 0.250000 0.350000\n"
       " 3 0.450000 0.550000 0.650000\n",
       "      5\n"
       "  5.9999999E-02\n"
       " 1  0.500000  0.000000  0.000000\n"
       " 1  0.250000  0.433013  0.000000\n"
       " 2  0.250000  0.144338  0.408248\n"
       " 2  1.000000  0.577350  0.408248\n"
       " 3 -0.156250  0.126295  0.051031\n"},
      // A frame without atoms takes one line for its coordinates and one for
      // its velocities; the frames after it read as usual.
      {"frame without atoms", no_atoms_ion, kBaseBox, no_atoms_vel, "100\n",
       kAllNotices + kReport100, "      0\n", "      0\n  0.0000000E+00\n"},
      {"frame after a frame without atoms", no_atoms_ion, kBaseBox, no_atoms_vel, "200\n",
       kAllNotices + kReport200, kConfig200, kVeloc200},
      {"all zero velocities give NaN quotients", kBaseIon, kBaseBox,
       " vel\n    100      3\n  1.0\n"
       " 0.00000 0.00000 0.00000 0.00000 0.00000 0.00000-0.00000 0.00000 0.00000\n",
       "100\n", kAllNotices + kReport100, kConfig100,
       "      3\n"
       "  0.0000000E+00\n"
       " 1       NaN       NaN       NaN\n"
       " 1       NaN       NaN       NaN\n"
       " 2       NaN       NaN       NaN\n"},
      {"velocity frame with fewer atoms limits both files", kBaseIon, kBaseBox,
       " vel\n    100      2\n  1.0\n"
       " 1.00000 0.00000 0.00000 0.00000 0.50000 0.00000\n",
       "100\n", kAllNotices + kReport100,
       "      2\n"
       " 1 0.200000 0.400000 0.600000\n"
       " 1 0.500000 1.000000 1.500000\n",
       "      2\n"
       "   10.00000    \n"
       " 1  1.000000  0.000000  0.000000\n"
       " 1  0.000000  0.500000  0.000000\n"},
      // Atom 4 keeps type and scaled coordinates of step 100; its velocity is
      // taken as read, neither scaled nor transformed, and sets the maximum.
      {"atoms past the ion frame show an earlier frame and raw velocities",
       " ion\n"
       "    100      2      2      2\n"
       "   2.0\n"
       " 0.10000 0.20000 0.30000 0.25000 0.50000 0.75000 0.01000 0.02000 0.03000\n"
       " 0.40000 0.30000 0.20000\n"
       "    200      2      2      1\n"
       "   1.0\n"
       " 0.20000 0.20000 0.30000 0.25000 0.50000 0.75000 0.01000 0.02000 0.03000\n",
       " cell\n step\n"
       "100 10.0 10.0 10.0 90.0 90.0 90.0\n"
       "200 10.0 10.0 10.0 90.0 90.0 90.0\n",
       " vel\n"
       "    100      4\n"
       "  1.0\n"
       " 0.00000 0.00000 0.00000 0.00000 0.00000 0.00000 0.00000 0.00000 0.00000\n"
       " 0.00000 0.00000 0.00000\n"
       "    200      4\n"
       "  1.0\n"
       " 1.00000 0.00000 0.00000 0.00000 0.50000 0.00000 0.00000 0.00000-0.25000\n"
       " 0.0000020.00000 0.00000\n",
       "200\n", kAllNotices + "         200\n" + kTenBohrRightAngles,
       "      4\n"
       " 1 0.200000 0.200000 0.300000\n"
       " 1 0.250000 0.500000 0.750000\n"
       " 2 0.010000 0.020000 0.030000\n"
       " 2 0.800000 0.600000 0.400000\n",
       "      4\n"
       "   20.00000    \n"
       " 1  0.500000  0.000000  0.000000\n"
       " 1  0.000000  0.250000  0.000000\n"
       " 2 -0.000000 -0.000000 -0.125000\n"
       " 2  0.000000  1.000000  0.000000\n"},
  };
  // Both outputs are removed before each case, so each expectation is checked against a freshly
  // written file.
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.what);
    write_run_files(c.ion, c.box, c.vel);
    std::filesystem::remove(work_dir() / "Config.dat");
    std::filesystem::remove(work_dir() / "Veloc.dat");
    expect_clean_run(c.typed, c.out);
    EXPECT_EQ(read_work_file("Config.dat"), c.config);
    EXPECT_EQ(read_work_file("Veloc.dat"), c.veloc);
  }
}

struct BoxCase {
  const char* what;
  std::string box;
  const char* typed;
  std::string report;
  std::string veloc;
};

// Box records are read value by value across lines: seven values per record, with the rest of the
// last line ignored, so 55.0 and 66.0 are never read.
TEST_F(StepgrabRun, BoxRecordsAsTheyAreReadAndCut) {
  const BoxCase cases[] = {
      {"record over several lines, rest of its last line skipped",
       " cell\n step\n"
       "100\n10.0 10.0 10.0\n90.0 90.0 90.0 55.0 66.0\n"
       "200 20.0 20.0\n20.0 90.0 90.0 90.0\n",
       "150\n", kReport200, kVeloc200},
      {"last record cut after its step: the previous record's cell",
       " cell\n step\n100 10.0 10.0 10.0 90.0 90.0 90.0\n200\n", "200\n",
       "         200\n" + kTenBohrRightAngles,
       "      3\n"
       "   10.00000    \n"
       " 1  1.000000  0.000000  0.000000\n"
       " 1  0.000000  0.500000  0.000000\n"
       " 2 -0.000000 -0.000000 -0.250000\n"},
      {"only record cut after its step: zero cell",
       " cell\n step\n100", "100\n",
       "         100\n"
       "  0.000000000000000E+000  0.000000000000000E+000  0.000000000000000E+000\n"
       "  0.000000000000000E+000  0.000000000000000E+000  0.000000000000000E+000\n",
       "      3\n"
       "  0.0000000E+00\n"
       " 1       NaN       NaN       NaN\n"
       " 1       NaN       NaN       NaN\n"
       " 2       NaN       NaN       NaN\n"},
      // Null values keep the earlier record's angles in degrees; gamma 0
      // makes the y and z components NaN, which the maximum passes over.
      {"record with null values and a zero gamma",
       " cell\n step\n100 10.0 10.0 10.0 90.0 90.0 90.0\n200 20.0 20.0 20.0 2* 0.0\n", "200\n",
       "         200\n"
       "   20.0000000000000        20.0000000000000        20.0000000000000     \n"
       "   90.0000000000000        90.0000000000000       0.000000000000000E+000\n",
       "      3\n"
       "   20.00000    \n"
       " 1  1.000000       NaN       NaN\n"
       " 1  0.500000       NaN       NaN\n"
       " 2 -0.000000       NaN       NaN\n"},
  };
  // The ion and velocity inputs stay at their base content, so only the box record changes the
  // report and the Veloc.dat scaling. With a zero cell every component is 0/0, which gives NaN.
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.what);
    write_run_files(kBaseIon, c.box, kBaseVel);
    expect_clean_run(c.typed, kAllNotices + c.report);
    EXPECT_EQ(read_work_file("Veloc.dat"), c.veloc);
  }
}

// The step line is read in 7-character fields. With 100 types the two counts after the first
// line's 98 must come from the next line; if they did not, the frame's atom count and coordinates
// would be misread.
TEST_F(StepgrabRun, StepLineOfManyAtomTypesGoesOnToASecondLine) {
  // 100 types: ISTEP, NTYPE and 98 counts fill the first line; the counts of
  // types 99 and 100 (one atom each) are on the next. Type 100 overflows I2.
  std::string ion = " ion\n";
  for (int step : {100, 200}) {
    char field[16];
    // These are two 7-wide fields, the step and the type count, so both "%7d" values fill exactly
    // 14 characters.
    std::snprintf(field, sizeof field, "%7d%7d", step, 100);
    ion += field;
    for (int k = 1; k <= 98; ++k) ion += "      0";
    // Only types 99 and 100 have atoms, one each, so each frame has two atoms on one coordinate
    // line. The type column is two characters wide, so type 100 prints as "**".
    ion += "\n      1      1\n   1.0\n";
    ion += step == 100 ? " 0.90000 0.90000 0.90000 0.90000 0.90000 0.90000\n"
                       : " 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000\n";
  }
  write_run_file("qm_ion.d", ion);
  write_run_file("qm_box.d",
                 " cell\n step\n"
                 "100 10.0 10.0 10.0 90.0 90.0 90.0\n"
                 "200 10.0 10.0 10.0 90.0 90.0 90.0\n");
  // No velocity file is written in this test, so only the ion and box notices appear and Veloc.dat
  // is not checked.
  const RunResult r = run("200\n");
  EXPECT_EQ(r.out, kNoticesWithoutVelocities + "         200\n" + kTenBohrRightAngles);
  EXPECT_EQ(read_work_file("Config.dat"),
            "      2\n"
            "99 0.100000 0.200000 0.300000\n"
            "** 0.400000 0.500000 0.600000\n");
}

// 1200 atoms split 700 of type 1 and 500 of type 2, three atoms per line. Since 1200 is a multiple
// of 3, no partial line is left to flush after the loop.
TEST_F(StepgrabRun, FrameOfMoreThanAThousandAtoms) {
  constexpr int kAtoms = 1200;
  constexpr int kFirstType = 700;
  std::string ion = " ion\n    100      2    700    500\n   1.0\n";
  std::string vel = " vel\n    100   1200\n  1.0\n";
  std::string config = "   1200\n";
  std::string veloc = "   1200\n   10.00000    \n";
  std::string ion_line, vel_line;
  for (int i = 1; i <= kAtoms; ++i) {
    // Coprime moduli vary all three coordinates independently, keeping them below 1, 0.089 and
    // 8.3, so each fits the 8-character "%8.5f" field.
    const double values[3] = {(i % 97) * 0.01, (i % 89) * 0.001, (i % 83) * 0.1};
    char text[32];
    std::string line = i <= kFirstType ? " 1" : " 2";
    for (double v : values) {
      std::snprintf(text, sizeof text, "%8.5f", v);
      ion_line += text;
      // The expected coordinate is the five-decimal text rounded to float and printed to six
      // decimals. The test thus expects float rounding in Config.dat.
      std::snprintf(text, sizeof text, "%9.6f", static_cast<double>(std::strtof(text, nullptr)));
      line += text;
    }
    config += line + "\n";
    // Atom 1 moves at half the speed of atom 1200, both along a.
    const char* v = i == 1 ? " 0.50000 0.00000 0.00000"
                           : i == kAtoms ? " 1.00000 0.00000 0.00000" : " 0.00000 0.00000 0.00000";
    vel_line += v;
    veloc += (i <= kFirstType ? " 1" : " 2") +
             std::string(i == 1 ? "  0.500000" : i == kAtoms ? "  1.000000" : "  0.000000") +
             "  0.000000  0.000000\n";
    // Every third atom closes a line of nine values in both files, matching the
    // three-atoms-per-line layout.
    if (i % 3 == 0) {
      ion += ion_line + "\n";
      vel += vel_line + "\n";
      ion_line.clear();
      vel_line.clear();
    }
  }
  // The edge of 10 makes atom 1200's speed of 1.0 the largest component at 10. Atom 1 becomes
  // 5/10, which is 0.5, and every other atom stays at 0.
  write_run_files(ion, " cell\n step\n100 10.0 10.0 10.0 90.0 90.0 90.0\n", vel);
  const RunResult r = run("100\n");
  EXPECT_EQ(r.out, kAllNotices + kReport100);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_work_file("Config.dat"), config);
  EXPECT_EQ(read_work_file("Veloc.dat"), veloc);
}

}  // namespace
}  // namespace stepgrab_test
