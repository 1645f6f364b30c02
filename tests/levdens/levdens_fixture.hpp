// A throw-away run directory for levdens: <root>/data holds the inputs and
// <root>/work is the working directory of the run. Also the terminal lines
// a run prints, built from their fixed shapes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace levdens_test {

namespace fs = std::filesystem;

class RunDir {
 public:
  RunDir() {
    std::string pattern = (fs::temp_directory_path() / "levdens-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = fs::canonical(pattern);
    fs::create_directory(root_ / "data");
    fs::create_directory(root_ / "work");
  }
  ~RunDir() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  RunDir(const RunDir&) = delete;
  RunDir& operator=(const RunDir&) = delete;

  fs::path data() const { return root_ / "data"; }
  fs::path work() const { return root_ / "work"; }

  void input(const std::string& name, const std::string& content) const {
    write(data() / name, content);
  }
  void work_file(const std::string& name, const std::string& content) const {
    write(work() / name, content);
  }
  bool has(const std::string& name) const { return fs::exists(work() / name); }
  std::string output(const std::string& name) const {
    std::ifstream in(work() / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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

  RunResult run() const { return run_program(LEVDENS_BIN, work()); }

 private:
  static void write(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
  }
  fs::path root_;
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
