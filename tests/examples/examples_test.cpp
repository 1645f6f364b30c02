// The bundled examples, run as a user runs them (each program from the
// work folder beside its example run directory), against saved transcripts:
// standard output, standard error, the exit status and every file left in
// the run directory and the work folder, byte for byte.
//
// The transcript of a program lives in tests/transcripts/<program>/: stdin
// (what is typed, when the program reads anything), stdout, stderr, and
// work/ with every file the run writes. A change meant to alter an output
// brings new transcripts: run the program as scripts/quickstart-<program>.sh
// does and save what it printed and wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/file_tree.hpp"
#include "support/program_runner.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::read_tree;

const fs::path kExamples = fs::path(TEST_SOURCE_DIR) / ".." / "examples";
const fs::path kTranscripts = fs::path(TEST_SOURCE_DIR) / "transcripts";

struct ExampleCase {
  const char* program;  // folder name under examples/ and transcripts/
  const char* binary;
  const char* run_dir;  // the run directory of the example, beside work/
};

TEST(Examples, RunAsTheirTranscriptsShow) {
  const ExampleCase cases[] = {
      {"stepgrab", STEPGRAB_BIN, "dt=50_1086_1_10_vx=-0.005"},
      {"levdens", LEVDENS_BIN, "data"},
  };
  for (const ExampleCase& c : cases) {
    SCOPED_TRACE(c.program);
    const fs::path example = kExamples / c.program;
    const fs::path transcript = kTranscripts / c.program;
    ASSERT_TRUE(fs::is_directory(example / c.run_dir));
    ASSERT_TRUE(fs::is_regular_file(transcript / "stdout"));

    // A copy of the run directory and an empty work folder, so that outputs
    // a user left in the example's own work folder play no part.
    const test_support::TempFolder folder(std::string("example-") + c.program);
    fs::copy(example / c.run_dir, folder / c.run_dir, fs::copy_options::recursive);
    fs::create_directory(folder / "work");

    const test_support::RunResult r =
        test_support::run_program({c.binary}, folder / "work", read_file(transcript / "stdin"));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, read_file(transcript / "stdout"));
    EXPECT_EQ(r.err, read_file(transcript / "stderr"));
    EXPECT_EQ(r.status, 0);

    // The inputs unchanged, the outputs as saved, nothing else.
    std::map<std::string, std::string> expected;
    expected[std::string(c.run_dir) + "/"] = "";
    for (const auto& [name, content] : read_tree(example / c.run_dir)) {
      expected[std::string(c.run_dir) + "/" + name] = content;
    }
    expected["work/"] = "";
    for (const auto& [name, content] : read_tree(transcript / "work")) {
      expected["work/" + name] = content;
    }
    const std::map<std::string, std::string> left = read_tree(folder.path());
    for (const auto& [name, content] : expected) {
      const auto found = left.find(name);
      if (found == left.end()) {
        ADD_FAILURE() << name << " is missing";
      } else {
        EXPECT_EQ(found->second, content) << name;
      }
    }
    for (const auto& [name, content] : left) {
      EXPECT_TRUE(expected.count(name) == 1) << name << " was not expected";
    }
  }
}

}  // namespace
