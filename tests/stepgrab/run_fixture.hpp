// A temporary folder laid out like a user's: the run directory beside the
// working folder the program is started in.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/program_runner.hpp"
#include "support/temp_folder.hpp"

namespace stepgrab_test {

using test_support::RunResult;

inline constexpr const char* kRunDirName = "dt=50_1086_1_10_vx=-0.005";

// Terminal lines every run writes, as the program's rules lay them out.
inline const std::string kPrompt = " Step # ?\n";

// The joined path of a file of the run directory in its 80-character name
// field: the path is 37 characters, so the field ends in 43 blanks, the last
// of which goes alone on the next line.
inline std::string path_line(std::string_view file) {
  std::string line = std::string(" ../") + kRunDirName + "/" + std::string(file);
  line.resize(80, ' ');
  return line + "\n  \n";
}

inline std::string notice(std::string_view file) { return " open : \n" + path_line(file); }
inline std::string cannot_find(std::string_view file) { return " cannot find : \n" + path_line(file); }

inline const std::string kAllNotices = kPrompt + notice("qm_ion.d") + notice("qm_box.d") +
                                       notice("md_vel.d");
inline const std::string kNoticesWithoutVelocities =
    kPrompt + notice("qm_ion.d") + notice("qm_box.d");

// Replaces every line feed by carriage return and line feed.
inline std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class StepgrabRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(run_dir());
    std::filesystem::create_directory(work_dir());
  }

  const std::filesystem::path& root() const { return folder_.path(); }
  std::filesystem::path run_dir() const { return folder_ / kRunDirName; }
  std::filesystem::path work_dir() const { return folder_ / "work"; }

  void write_run_file(std::string_view name, std::string_view content) const {
    test_support::write_file(run_dir() / name, content);
  }
  void write_run_files(std::string_view ion, std::string_view box, std::string_view vel) const {
    write_run_file("qm_ion.d", ion);
    write_run_file("qm_box.d", box);
    write_run_file("md_vel.d", vel);
  }
  void write_work_file(std::string_view name, std::string_view content) const {
    test_support::write_file(work_dir() / name, content);
  }
  bool work_has(std::string_view name) const {
    return std::filesystem::exists(work_dir() / name);
  }
  std::string read_work_file(std::string_view name) const {
    return test_support::read_file(work_dir() / name);
  }

  // The file name a diagnostic shows for an input of the run directory.
  std::string shown_input(std::string_view file) const {
    return work_dir().string() + "/../" + kRunDirName + "/" + std::string(file);
  }
  std::string shown_output(std::string_view file) const {
    return work_dir().string() + "/" + std::string(file);
  }

  RunResult run(const std::string& input) const {
    return test_support::run_program({STEPGRAB_BIN}, work_dir(), input);
  }

  // Runs with `typed` on standard input and expects an ordinary end: exactly
  // `out` on the terminal, nothing on standard error, status 0.
  void expect_clean_run(const std::string& typed, const std::string& out) const {
    const RunResult r = run(typed);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }

  // Runs as an unprivileged user; every folder of the layout is opened up for it.
  RunResult run_unprivileged(const std::string& input) const {
    for (const auto& dir : {root(), run_dir(), work_dir()}) chmod(dir.c_str(), 0755);
    for (const auto& entry : std::filesystem::directory_iterator(run_dir())) {
      chmod(entry.path().c_str(), 0644);
    }
    return test_support::run_program(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", STEPGRAB_BIN},
        work_dir(), input);
  }

  test_support::TempFolder folder_{"stepgrab-test"};
};

}  // namespace stepgrab_test
