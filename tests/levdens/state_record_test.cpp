// End-to-end runs of levdens on eigenvalue state records written in the
// forms a free-format record allows: each gives the same densities as the
// plain form "   i   energy" of the same values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "levdens_fixture.hpp"

namespace levdens_test {
namespace {

const char* const kFer = "fer\n 2000 0 0.0\n";
const char* const kPds = "pds\n 2000 2 1 0\n 1 1 1\n 2 1 1\n";

struct Densities {
  std::string dos;
  std::string type1;
};

// One step of two states: `first` is the record of state 1, state 2 lies
// at 0.02. Returns the totals and the type-1 densities.
Densities run_states(const std::string& first) {
  RunDir dir;
  dir.inputs("eig\n 2000 0 2\n" + first + "\n 2 0.02\n", kFer, kPds,
             ion_file("      0      2      1      1"));
  const RunResult result = dir.run();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  return {dir.output("DOS.dat"), dir.output("DOS.dat.type=1")};
}

struct FormCase {
  const char* record;
  const char* same_as;  // the plain record giving the same state
};

TEST(LevdensStateRecord, EveryFormGivesThePlainRecordsDensities) {
  const std::vector<FormCase> cases = {
      {"1\t0.01", " 1 0.01"},
      {"\t 1 \t 0.01\t", " 1 0.01"},
      {" 1 0.01\r", " 1 0.01"},
      {" 1, 0.01", " 1 0.01"},
      {" 1 ,0.01", " 1 0.01"},
      {" 1 0.01,", " 1 0.01"},
      {" 1 0.01 7 8", " 1 0.01"},
      {" 1 0.01/", " 1 0.01"},
      {" +1 +1.0e-2", " 1 0.01"},
      {" -2147483648 .01", " 1 0.01"},
      {" 1 0.0100000000000000000000000000001", " 1 0.01"},
      {" 1\n 0.01", " 1 0.01"},
      {" 1 /", " 1 0.0"},
      {" 1,,", " 1 0.0"},
      {" 1 1*", " 1 0.0"},
      {" 1*0 0.01", " 0 0.01"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.record);
    const Densities expected = run_states(c.same_as);
    const Densities got = run_states(c.record);
    EXPECT_EQ(got.dos, expected.dos);
    EXPECT_EQ(got.type1, expected.type1);
  }
}

struct BadCase {
  const char* where;
  const char* states;
  std::string line_start;
  int status;
};

// Records the plain form does not take keep their diagnostics.
TEST(LevdensStateRecord, MalformedOrMissingStatesStayFatal) {
  const std::vector<BadCase> cases = {
      {"end-of-file record among states", " 1 0.0\n\x1a\n",
       "textrec: severe (24): end-of-file during read, unit 1, file ", 24},
      {"index beyond integer range", " 2147483648 0.0\n 2 0.0\n",
       "textrec: severe (64): input conversion error, unit 1, file ", 64},
      {"energy that is no number", " 1 0.0x\n 2 0.0\n",
       "textrec: severe (59): free-format syntax error, unit 1, file ", 59},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.where);
    RunDir dir;
    dir.inputs(std::string("eig\n 2000 0 2\n") + c.states, kFer, kPds,
               ion_file("      0      2      1      1"));
    const RunResult result = dir.run();
    EXPECT_EQ(result.err_first_line(), c.line_start + dir.shown_input("qm_eig.d"));
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(dir.outputs().empty());
  }
}

}  // namespace
}  // namespace levdens_test
