// End-to-end: reads and writes that end the run with the fatal diagnostic.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "base_run.hpp"
#include "run_fixture.hpp"

namespace stepgrab_test {
namespace {

// Each case fills the three run-directory inputs, types a step, and expects three things: the
// terminal text printed before the failure, a one-line diagnostic on standard error, and an exit
// status.
struct FatalCase {
  const char* what;
  std::string ion;
  std::string box;
  std::optional<std::string> vel;  // none: no velocity file
  const char* typed;
  std::string out;
  // This is the unit number the diagnostic names. In these cases it is 1 for qm_ion.d, 2 for
  // qm_box.d and 3 for md_vel.d.
  int unit;
  const char* file;  // input of the run directory named by the diagnostic
  const char* message;
  // The diagnostic shows this number inside "severe (...)", and the test also expects it as the
  // process's exit status.
  int status;
};

TEST_F(StepgrabRun, BadOrShortInputsEndWithTheDiagnosticOfTheirUnit) {
  // This is a one-frame ion file with three atoms of one type. Cases use it where the box or
  // velocity file, not the ion file, must be the one that fails.
  const std::string ion_one_frame =
      " ion\n    100      1      3\n   1.0\n"
      " 0.10000 0.20000 0.30000 0.25000 0.50000 0.75000 0.01000 0.02000 0.03000\n";
  const FatalCase cases[] = {
      {"coordinate lines cut short", " ion\n    100      1      4\n   1.0\n 0.10000\n", kBaseBox,
       kBaseVel, "100\n", kAllNotices, 1, "qm_ion.d", "end-of-file during read", 24},
      {"scale line that is no number", " ion\n    100      1      3\n   abc\n", kBaseBox, kBaseVel,
       "100\n", kAllNotices, 1, "qm_ion.d", "free-format syntax error", 59},
      {"step line field with a decimal point", " ion\n    100   12.0\n", kBaseBox, kBaseVel,
       "100\n", kAllNotices, 1, "qm_ion.d", "input conversion error", 64},
      {"box file with one header line only", ion_one_frame, " cell\n", kBaseVel, "100\n",
       kNoticesWithoutVelocities, 2, "qm_box.d", "end-of-file during read", 24},
      {"empty ion file: met at its header, after the velocity notice", "", kBaseBox, kBaseVel,
       "100\n", kAllNotices, 1, "qm_ion.d", "end-of-file during read", 24},
      {"empty ion file without velocity file", "", kBaseBox, std::nullopt, "100\n",
       kNoticesWithoutVelocities, 1, "qm_ion.d", "end-of-file during read", 24},
      {"empty velocity file", ion_one_frame, kBaseBox, "", "100\n", kAllNotices, 3, "md_vel.d",
       "end-of-file during read", 24},
      {"velocity lines cut short", ion_one_frame, kBaseBox, " vel\n    100      4\n  1.0\n",
       "100\n", kAllNotices, 3, "md_vel.d", "end-of-file during read", 24},
  };
  // The run directory is shared by all cases. Each input is rewritten and md_vel.d is removed
  // first, so a case without a velocity file never sees the previous case's file.
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.what);
    write_run_file("qm_ion.d", c.ion);
    write_run_file("qm_box.d", c.box);
    std::filesystem::remove(run_dir() / "md_vel.d");
    if (c.vel) write_run_file("md_vel.d", *c.vel);
    const RunResult r = run(c.typed);
    EXPECT_EQ(r.out, c.out);
    // Only the first line of standard error is compared. The file appears as the program opened
    // it: the working folder, "/../", the run directory and the file name.
    EXPECT_EQ(r.err_first_line(), std::string("textrec: severe (") + std::to_string(c.status) +
                                      "): " + c.message + ", unit " + std::to_string(c.unit) +
                                      ", file " + shown_input(c.file));
    EXPECT_EQ(r.status, c.status);
    // The loop never removes Config.dat, so this also fails if any earlier case had left one
    // behind.
    EXPECT_FALSE(work_has("Config.dat"));
  }
}

// Here reading the step itself fails. The diagnostic names unit -4 and the child's standard input
// through /proc, which is why the result carries the pid. Only the prompt is printed, so no input
// file is opened before the step is read.
TEST_F(StepgrabRun, StepNumberThatCannotBeReadEndsAtThePrompt) {
  write_run_files(kBaseIon, kBaseBox, kBaseVel);
  struct {
    const char* typed;
    const char* message;
    int status;
  } const cases[] = {
      {"", "end-of-file during read", 24},
      {"\n  \n", "end-of-file during read", 24},
      {"abc\n", "free-format syntax error", 59},
      {"3000000000\n", "input conversion error", 64},
  };
  // Blank lines supply no value, so "\n  \n" ends like empty input. 3000000000 is above the 32-bit
  // signed maximum of 2147483647, so it fails as a conversion rather than as syntax.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const RunResult r = run(c.typed);
    EXPECT_EQ(r.out, kPrompt);
    EXPECT_EQ(r.err_first_line(), std::string("textrec: severe (") + std::to_string(c.status) +
                                      "): " + c.message + ", unit -4, file /proc/" +
                                      std::to_string(r.pid) + "/fd/0");
    EXPECT_EQ(r.status, c.status);
  }
}

// A lone "/" or "," supplies no value, so the step stays 0 and the first frame, step 100, is
// selected just as for any smaller step.
TEST_F(StepgrabRun, StepRecordWithoutValueLeavesTheStepAtZero) {
  write_run_files(kBaseIon, kBaseBox, kBaseVel);
  for (const char* typed : {"/\n", ",\n"}) {
    SCOPED_TRACE(typed);
    const RunResult r = run(typed);
    EXPECT_EQ(r.out, kAllNotices + kReport100);
    EXPECT_EQ(r.status, 0);
  }
}

// The report is printed and Config.dat is complete before Veloc.dat fails to open, which shows
// that Config.dat is written first.
TEST_F(StepgrabRun, DirectoryNamedVelocDatFailsAfterConfigIsComplete) {
  write_run_files(kBaseIon, kBaseBox, kBaseVel);
  std::filesystem::create_directory(work_dir() / "Veloc.dat");
  const RunResult r = run("100\n");
  EXPECT_EQ(r.out, kAllNotices + kReport100);
  EXPECT_EQ(r.err_first_line(),
            "textrec: severe (30): open failure, unit 11, file " + shown_output("Veloc.dat"));
  EXPECT_EQ(r.status, 30);
  EXPECT_EQ(read_work_file("Config.dat"), kConfig100);
}

TEST_F(StepgrabRun, UnwritableConfigDatFailsAtItsFirstRecordAndStaysUnchanged) {
  write_run_files(kBaseIon, kBaseBox, kBaseVel);
  write_work_file("Config.dat", "earlier\n");
  // Mode 0444 only stops a writer without root rights, hence the unprivileged run below.
  chmod((work_dir() / "Config.dat").c_str(), 0444);
  const RunResult r = run_unprivileged("100\n");
  // Status 126 or 127 comes from run_program's child when chdir or exec fails, and setpriv
  // prefixes its own errors with its name. Either way this host cannot drop privileges, so the
  // test is skipped instead of failed.
  if (r.status == 126 || r.status == 127 || r.err.rfind("setpriv", 0) == 0) {
    GTEST_SKIP() << "cannot run the program as an unprivileged user here: " << r.err;
  }
  EXPECT_EQ(r.out, kAllNotices + kReport100);
  EXPECT_EQ(r.err_first_line(), "textrec: severe (47): write to READONLY file, unit 10, file " +
                                    shown_output("Config.dat"));
  EXPECT_EQ(r.status, 47);
  // The old content survives, so opening Config.dat did not truncate it. Veloc.dat is never
  // reached because Config.dat fails first.
  EXPECT_EQ(read_work_file("Config.dat"), "earlier\n");
  EXPECT_FALSE(work_has("Veloc.dat"));
}

}  // namespace
}  // namespace stepgrab_test
