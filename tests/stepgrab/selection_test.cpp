// End-to-end: which frame a run selects, and every way its frame loop ends.
#include <gtest/gtest.h>

#include <string>

#include "base_run.hpp"
#include "run_fixture.hpp"

namespace stepgrab_test {
namespace {

struct SelectionCase {
  const char* typed;
  const std::string* report;
  const std::string* config;
  const std::string* veloc;
};

TEST_F(StepgrabRun, SelectsTheFirstFrameWhoseStepReachesTheTypedOne) {
  write_run_files(kBaseIon, kBaseBox, kBaseVel);
  const SelectionCase cases[] = {
      {"50\n", &kReport100, &kConfig100, &kVeloc100},    // below the first frame
      {"100\n", &kReport100, &kConfig100, &kVeloc100},   // exactly the first
      {"150\n", &kReport200, &kConfig200, &kVeloc200},   // between: the later frame
      {"  300  junk\n", &kReport300, &kConfig300, &kVeloc300},
      {"\n\n 2.99e2\n", &kReport300, &kConfig300, &kVeloc300},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.typed);
    // Outputs of an earlier run, longer than the new ones, are replaced whole.
    const std::string old(400, 'x');
    write_work_file("Config.dat", old + "\n");
    write_work_file("Veloc.dat", old + "\n");
    const RunResult r = run(c.typed);
    EXPECT_EQ(r.out, kAllNotices + *c.report);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_work_file("Config.dat"), *c.config);
    EXPECT_EQ(read_work_file("Veloc.dat"), *c.veloc);
  }
}

TEST_F(StepgrabRun, StepBeyondTheLastFrameEndsQuietlyWithoutOutputs) {
  write_run_files(kBaseIon, kBaseBox, kBaseVel);
  write_work_file("Config.dat", "earlier\n");
  const RunResult r = run("301\n");
  EXPECT_EQ(r.out, kAllNotices);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_work_file("Config.dat"), "earlier\n");
  EXPECT_FALSE(work_has("Veloc.dat"));
}

TEST_F(StepgrabRun, IonFileWithoutFramesEndsQuietly) {
  write_run_files(" header only\n", kBaseBox, kBaseVel);
  const RunResult r = run("100\n");
  EXPECT_EQ(r.out, kAllNotices);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(work_has("Config.dat"));
}

// Runs whose step numbers disagree in some frame read before the selection.
struct MismatchCase {
  const char* what;
  std::string box;
  std::string vel;
  const char* typed;
};

TEST_F(StepgrabRun, DisagreeingStepsStopWithNstepError) {
  const MismatchCase cases[] = {
      {"box step differs in the first frame, step asked far beyond",
       " cell\n step\n101 10.0 10.0 10.0 90.0 90.0 90.0\n", kBaseVel, "100000\n"},
      {"velocity step differs",
       kBaseBox,
       " velocities\n    101      3\n  1.0\n 1.00000\n", "100\n"},
      {"box file shorter than the ion file: the previous step is kept",
       " cell\n step\n100 10.0 10.0 10.0 90.0 90.0 90.0\n", kBaseVel, "200\n"},
      {"box file holding no record at all", " cell\n step\n", kBaseVel, "100\n"},
  };
  for (const MismatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    write_run_files(kBaseIon, c.box, c.vel);
    const RunResult r = run(c.typed);
    EXPECT_EQ(r.out, kAllNotices + " nstep error\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(work_has("Config.dat"));
    EXPECT_FALSE(work_has("Veloc.dat"));
  }
}

TEST_F(StepgrabRun, MismatchAfterTheSelectedFrameIsNeverSeen) {
  write_run_files(kBaseIon,
                  " cell\n step\n"
                  "100 10.0 10.0 10.0 90.0 90.0 90.0\n"
                  "200 20.0 20.0 20.0 90.0 90.0 90.0\n"
                  "999 10.0 10.0 10.0 90.0 90.0 90.0\n",
                  kBaseVel);
  const RunResult r = run("150\n");
  EXPECT_EQ(r.out, kAllNotices + kReport200);
  EXPECT_EQ(read_work_file("Config.dat"), kConfig200);
}

TEST_F(StepgrabRun, VelocityFileShorterThanTheIonFileEndsQuietly) {
  write_run_files(kBaseIon, kBaseBox,
                  " velocities\n    100      3\n  1.0\n"
                  " 1.00000 0.00000 0.00000 0.00000 0.50000 0.00000 0.00000 0.00000-0.25000\n");
  const RunResult r = run("200\n");
  EXPECT_EQ(r.out, kAllNotices);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(work_has("Config.dat"));
}

TEST_F(StepgrabRun, MissingInputsEndNormallyWithCannotFind) {
  // No run directory at all: the step is still asked for first.
  std::filesystem::remove(run_dir());
  RunResult r = run("100\n");
  EXPECT_EQ(r.out, kPrompt + cannot_find("qm_ion.d"));
  EXPECT_EQ(r.status, 0);

  std::filesystem::create_directory(run_dir());
  write_run_file("qm_box.d", kBaseBox);
  r = run("100\n");
  EXPECT_EQ(r.out, kPrompt + cannot_find("qm_ion.d"));
  EXPECT_EQ(r.status, 0);

  std::filesystem::remove(run_dir() / "qm_box.d");
  write_run_file("qm_ion.d", kBaseIon);
  r = run("100\n");
  EXPECT_EQ(r.out, kPrompt + notice("qm_ion.d") + notice("qm_box.d") + cannot_find("qm_box.d"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(work_has("Config.dat"));
}

TEST_F(StepgrabRun, WithoutVelocityFileOnlyConfigIsWritten) {
  write_run_file("qm_ion.d", kBaseIon);
  write_run_file("qm_box.d", kBaseBox);
  write_work_file("Veloc.dat", "earlier\n");
  const RunResult r = run("200\n");
  EXPECT_EQ(r.out, kNoticesWithoutVelocities + kReport200);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_work_file("Config.dat"), kConfig200);
  EXPECT_EQ(read_work_file("Veloc.dat"), "earlier\n");
}

TEST_F(StepgrabRun, CrlfInputsReadLikeLineFeedInputs) {
  write_run_files(crlf(kBaseIon), crlf(kBaseBox), crlf(kBaseVel));
  const RunResult r = run("150\r\n");
  EXPECT_EQ(r.out, kAllNotices + kReport200);
  EXPECT_EQ(read_work_file("Config.dat"), kConfig200);
  EXPECT_EQ(read_work_file("Veloc.dat"), kVeloc200);
}

}  // namespace
}  // namespace stepgrab_test
