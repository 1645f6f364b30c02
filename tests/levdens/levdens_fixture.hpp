// A throw-away run directory for levdens: <root>/data holds the inputs and
// <root>/work is the working directory of the run. Also the terminal lines
// a run prints, built from their fixed shapes.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/program_runner.hpp"
#include "support/temp_folder.hpp"

namespace levdens_test {

namespace fs = std::filesystem;
using test_support::RunResult;

class RunDir {
 public:
  RunDir() {
    fs::create_directory(data());
    fs::create_directory(work());
  }

  fs::path data() const { return folder_ / "data"; }
  fs::path work() const { return folder_ / "work"; }

  void input(const std::string& name, const std::string& content) const {
    test_support::write_file(data() / name, content);
  }
  // The four inputs of a run, in the order the program opens them.
  void inputs(const std::string& eig, const std::string& fer, const std::string& pds,
              const std::string& ion) const {
    input("qm_eig.d", eig);
    input("qm_fer.d", fer);
    input("qm_pds.d", pds);
    input("qm_ion.d", ion);
  }
  void work_file(const std::string& name, const std::string& content) const {
    test_support::write_file(work() / name, content);
  }
  std::string output(const std::string& name) const {
    return test_support::read_file(work() / name);
  }
  // The names in the working directory, sorted.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // How the fatal diagnostic names an input of the run.
  std::string shown_input(const std::string& name) const {
    return work().string() + "/../data/" + name;
  }

  RunResult run() const { return test_support::run_program({LEVDENS_BIN}, work()); }

 private:
  test_support::TempFolder folder_{"levdens"};
};

// " ../data/<name>" blank-padded to 80 characters: the middle line of the
// open notice and the first line of the failure message.
inline std::string path_line(const std::string& name) {
  std::string line = " ../data/" + name;
  line.resize(80, ' ');
  return line + "\n";
}

inline std::string open_notice(const std::string& name) {
  return " open : \n" + path_line(name) + "  \n";
}

inline std::string does_not_exist(const std::string& name) {
  return path_line(name) + "  does not exist.\n";
}

inline std::string four_notices() {
  return open_notice("qm_eig.d") + open_notice("qm_fer.d") + open_notice("qm_pds.d") +
         open_notice("qm_ion.d");
}

inline std::string atom_total(const std::string& twelve_columns) {
  return " total No. of atoms:" + twelve_columns + "\n";
}

// Counters lines (NSAMP and NSAMPP, both double-precision free format).
inline const std::string kCountersNone =
    "  0.000000000000000E+000  0.000000000000000E+000\n";
inline const std::string kCountersOne =
    "   1.00000000000000        1.00000000000000     \n";
inline const std::string kCountersTwo =
    "   2.00000000000000        2.00000000000000     \n";
inline const std::string kCountersFour =
    "   4.00000000000000        4.00000000000000     \n";

// qm_ion.d with one step line of the given 7-column fields and a frame
// behind it that levdens never reads.
inline std::string ion_file(const std::string& step_line) {
  return "ion frames\n" + step_line + "\n   1.0\n garbage that is never read\n";
}

}  // namespace levdens_test
