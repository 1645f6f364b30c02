// End-to-end: which frame a run selects, and every way its frame loop ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base_run.hpp"
#include "run_fixture.hpp"

namespace stepgrab_test {
namespace {

// The inputs of a run directory; a file left out does not exist.
struct RunFiles {
  std::optional<std::string> ion = kBaseIon;
  std::optional<std::string> box = kBaseBox;
  std::optional<std::string> vel = kBaseVel;
};

struct SelectionCase {
  const char* what;
  RunFiles files;
  const char* typed;
  std::string out;
  std::string config;
  std::string veloc;
};

// Outputs of an earlier run, longer than the new ones, are replaced whole;
// an output the run does not write keeps them.
TEST_F(StepgrabRun, SelectsTheFirstFrameWhoseStepReachesTheTypedOne) {
  const std::string old(400, 'x');
  const SelectionCase cases[] = {
      {"below the first frame", {}, "50\n", kAllNotices + kReport100, kConfig100, kVeloc100},
      {"exactly the first", {}, "100\n", kAllNotices + kReport100, kConfig100, kVeloc100},
      {"between: the later frame", {}, "150\n", kAllNotices + kReport200, kConfig200, kVeloc200},
      {"rest of the typed line skipped",
       {},
       "  300  junk\n",
       kAllNotices + kReport300,
       kConfig300,
       kVeloc300},
      {"blank lines, then a real written with an exponent",
       {},
       "\n\n 2.99e2\n",
       kAllNotices + kReport300,
       kConfig300,
       kVeloc300},
      {"CRLF inputs read like line-feed inputs",
       {crlf(kBaseIon), crlf(kBaseBox), crlf(kBaseVel)},
       "150\r\n",
       kAllNotices + kReport200,
       kConfig200,
       kVeloc200},
      {"a step mismatch after the selected frame is never seen",
       {kBaseIon,
        " cell\n step\n"
        "100 10.0 10.0 10.0 90.0 90.0 90.0\n"
        "200 20.0 20.0 20.0 90.0 90.0 90.0\n"
        "999 10.0 10.0 10.0 90.0 90.0 90.0\n",
        kBaseVel},
       "150\n",
       kAllNotices + kReport200,
       kConfig200,
       kVeloc200},
      {"without velocity file only Config.dat is written",
       {kBaseIon, kBaseBox, std::nullopt},
       "200\n",
       kNoticesWithoutVelocities + kReport200,
       kConfig200,
       old + "\n"},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(run_dir() / "md_vel.d");
    if (c.files.ion) write_run_file("qm_ion.d", *c.files.ion);
    if (c.files.box) write_run_file("qm_box.d", *c.files.box);
    if (c.files.vel) write_run_file("md_vel.d", *c.files.vel);
    write_work_file("Config.dat", old + "\n");
    write_work_file("Veloc.dat", old + "\n");
    expect_clean_run(c.typed, c.out);
    EXPECT_EQ(read_work_file("Config.dat"), c.config);
    EXPECT_EQ(read_work_file("Veloc.dat"), c.veloc);
  }
}

struct QuietEndCase {
  const char* what;
  bool earlier_config;  // a Config.dat of an earlier run is there
  bool run_dir_exists;
  RunFiles files;
  const char* typed;
  std::string out;
};

// Runs that end normally before writing anything: the step lies beyond the
// trajectory, an input is missing, or the step numbers of the three inputs
// disagree in a frame read before the selection. An earlier Config.dat
// stays as it was, none is created, and no Veloc.dat appears.
TEST_F(StepgrabRun, RunsThatEndWithoutOutputs) {
  const std::string one_box = " cell\n step\n100 10.0 10.0 10.0 90.0 90.0 90.0\n";
  const QuietEndCase cases[] = {
      {"step beyond the last frame", true, true, {}, "301\n", kAllNotices},
      {"ion file without frames",
       false,
       true,
       {" header only\n", kBaseBox, kBaseVel},
       "100\n",
       kAllNotices},
      {"velocity file shorter than the ion file",
       false,
       true,
       {kBaseIon, kBaseBox,
        " velocities\n    100      3\n  1.0\n"
        " 1.00000 0.00000 0.00000 0.00000 0.50000 0.00000 0.00000 0.00000-0.25000\n"},
       "200\n",
       kAllNotices},
      // The step is still asked for first.
      {"no run directory at all", false, false, {}, "100\n", kPrompt + cannot_find("qm_ion.d")},
      {"no ion file",
       false,
       true,
       {std::nullopt, kBaseBox, std::nullopt},
       "100\n",
       kPrompt + cannot_find("qm_ion.d")},
      {"no box file",
       false,
       true,
       {kBaseIon, std::nullopt, std::nullopt},
       "100\n",
       kPrompt + notice("qm_ion.d") + notice("qm_box.d") + cannot_find("qm_box.d")},
      {"box step differs in the first frame, step asked far beyond",
       false,
       true,
       {kBaseIon, " cell\n step\n101 10.0 10.0 10.0 90.0 90.0 90.0\n", kBaseVel},
       "100000\n",
       kAllNotices + " nstep error\n"},
      {"velocity step differs",
       false,
       true,
       {kBaseIon, kBaseBox, " velocities\n    101      3\n  1.0\n 1.00000\n"},
       "100\n",
       kAllNotices + " nstep error\n"},
      {"box file shorter than the ion file: the previous step is kept",
       false,
       true,
       {kBaseIon, one_box, kBaseVel},
       "200\n",
       kAllNotices + " nstep error\n"},
      {"box file holding no record at all",
       false,
       true,
       {kBaseIon, " cell\n step\n", kBaseVel},
       "100\n",
       kAllNotices + " nstep error\n"},
  };
  for (const QuietEndCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(run_dir());
    if (c.run_dir_exists) {
      std::filesystem::create_directory(run_dir());
      if (c.files.ion) write_run_file("qm_ion.d", *c.files.ion);
      if (c.files.box) write_run_file("qm_box.d", *c.files.box);
      if (c.files.vel) write_run_file("md_vel.d", *c.files.vel);
    }
    std::filesystem::remove(work_dir() / "Config.dat");
    if (c.earlier_config) write_work_file("Config.dat", "earlier\n");
    expect_clean_run(c.typed, c.out);
    if (c.earlier_config) {
      EXPECT_EQ(read_work_file("Config.dat"), "earlier\n");
    } else {
      EXPECT_FALSE(work_has("Config.dat"));
    }
    EXPECT_FALSE(work_has("Veloc.dat"));
  }
}

}  // namespace
}  // namespace stepgrab_test
