// The cell matrix routines: cellget on its worked values and its degenerate
// cells, and celledg called directly (no run calls it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "cell.hpp"
#include "name_field.hpp"
#include "support/temp_folder.hpp"

namespace stepgrab {
namespace {

// Reads RBA(i,j) through rba_index, so the tests use the same 1-based indices as their failure
// messages.
double rba(const CellMatrix& m, int i, int j) { return m[rba_index(i, j)]; }

TEST(Cellget, SixtyDegreeCellOfTenBohr) {
  double a = 10, b = 10, c = 10, alpha = 60, beta = 60, gamma = 60;
  CellMatrix m;
  // Filling with -1 first shows that cellget writes every entry, the zeros below the diagonal
  // included.
  m.fill(-1.0);
  cellget(a, b, c, alpha, beta, gamma, m);
  // Each row of this table is one j. The edges are 10 bohr × 0.529177249 = 5.29177249 Å, and the
  // second row is that edge times cos 60° = 2.645886245 and times sin 60° = 4.582809407.
  const double expected[3][3] = {{5.29177249, 0, 0},
                                 {2.645886245, 4.582809407, 0},
                                 {2.645886245, 1.527603136, 4.320714145}};
  for (int j = 1; j <= 3; ++j) {
    for (int i = 1; i <= 3; ++i) {
      EXPECT_NEAR(rba(m, i, j), expected[j - 1][i - 1], 5e-10) << "RBA(" << i << "," << j << ")";
    }
  }
  // The entries below the diagonal must be +0.0, not -0.0, which signbit tells apart.
  for (auto [i, j] : {std::pair{2, 1}, {3, 1}, {3, 2}}) {
    EXPECT_EQ(rba(m, i, j), 0.0);
    EXPECT_FALSE(std::signbit(rba(m, i, j)));
  }
}

TEST(Cellget, RightAnglesLeaveTinyOffDiagonalsAndConvertInPlace) {
  double a = 10, b = 10, c = 10, alpha = 90, beta = 90, gamma = 90;
  CellMatrix m;
  cellget(a, b, c, alpha, beta, gamma, m);
  const double edge = 10 * 0.529177249;
  EXPECT_EQ(rba(m, 1, 1), edge);
  EXPECT_EQ(rba(m, 2, 2), edge);
  EXPECT_EQ(rba(m, 3, 3), edge);
  // The cosine of the double nearest to pi/2 is 6.12e-17, not 0.
  for (auto [i, j] : {std::pair{1, 2}, {1, 3}, {2, 3}}) {
    // The edge times cos(pi/2), 5.29177249 × 6.12e-17 ≈ 3.24e-16, falls inside this narrow band.
    EXPECT_GT(rba(m, i, j), 3.23e-16) << "RBA(" << i << "," << j << ")";
    EXPECT_LT(rba(m, i, j), 3.25e-16) << "RBA(" << i << "," << j << ")";
  }
  for (auto [i, j] : {std::pair{2, 1}, {3, 1}, {3, 2}}) EXPECT_EQ(rba(m, i, j), 0.0);

  // cellget rewrites its arguments in place, turning a into Å and gamma into radians. A second
  // call on the same variables converts them again.
  EXPECT_EQ(a, edge);
  EXPECT_EQ(gamma, 90 * 0.017453292519943295);
  cellget(a, b, c, alpha, beta, gamma, m);  // converts the converted values again
  EXPECT_EQ(a, edge * 0.529177249);
}

// Every case expects RBA(3,3) to be NaN while RBA(1,1) and RBA(1,3) stay finite. RBA(2,3) is NaN,
// infinite or finite depending on the angles.
TEST(Cellget, CellsThatCannotExistGiveInfinityOrNaN) {
  struct {
    double alpha, beta, gamma;
    bool rba23_nan, rba23_inf;
  } const cases[] = {
      {90, 90, 0, true, false},
      {80, 90, 0, false, true},
      {10, 10, 120, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.alpha << " " << c.beta << " " << c.gamma);
    double a = 10, b = 10, cc = 10, alpha = c.alpha, beta = c.beta, gamma = c.gamma;
    CellMatrix m;
    cellget(a, b, cc, alpha, beta, gamma, m);
    EXPECT_EQ(std::isnan(rba(m, 2, 3)), c.rba23_nan);
    EXPECT_EQ(std::isinf(rba(m, 2, 3)), c.rba23_inf);
    EXPECT_TRUE(std::isnan(rba(m, 3, 3)));
    EXPECT_TRUE(std::isfinite(rba(m, 1, 1)) && std::isfinite(rba(m, 1, 3)));
  }
}

// celledg works relative to the working directory and prints on standard
// output; the fixture moves into a fresh folder and captures that output.
class Celledg : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every directory slot gets an empty name, so slots a test leaves unset still hold a defined
    // name.
    for (auto& d : dirs_) d = textrec::make_name("");
  }
  const std::filesystem::path& root() const { return folder_.path(); }
  void box_file(const char* dir, const char* content) {
    std::filesystem::create_directory(root() / dir);
    test_support::write_file(root() / dir / "qm_box.d", content);
  }
  // Runs celledg with its standard output going to a file; returns that output.
  std::string call(std::int32_t ndir, CellEdges expected = CellEdges::Printed) {
    const std::string path = (root() / "stdout").string();
    // fd 1 is saved before the file takes its place, and it is restored afterwards so that the
    // test framework prints to the real output again. The file's own descriptor can close at once
    // because fd 1 now refers to it.
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int saved = dup(1);
    dup2(file, 1);
    close(file);
    const CellEdges end = celledg(ndir, ofile_, dirs_, rbas_);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(end, expected);
    return test_support::read_file(path);
  }

  static std::string notice(const std::string& path) {
    // The path is padded with spaces to 79 characters, so it must be at most 79 characters long.
    return " open : \n " + path + std::string(79 - path.size(), ' ') + "\n  \n";
  }

  // Members are built in declaration order, so the folder exists before in_folder_ enters it, and
  // in_folder_ is destroyed before the folder is removed.
  test_support::TempFolder folder_{"stepgrab-celledg"};
  test_support::InFolder in_folder_{folder_.path()};
  DirectoryTable dirs_;
  textrec::NameField ofile_ = textrec::make_name("");
  CellMatrixSingle rbas_{};
};

// With ndir 0, dirs_[0] is still read, after its three # lines, giving 10 × 0.529177 = 5.29177 Å.
TEST_F(Celledg, ZeroDirectoriesStillReadTheFirstAfterItsCommentLines) {
  box_file("r1", "# one\n#two\n# three\n5 10.0 10.0 10.0 90.0 90.0 90.0\n");
  dirs_[0] = textrec::make_name("r1");
  // In single precision the cosine of 90 degrees is -4.4e-8: the lattice
  // vectors get tiny negative components, printed -0.00000.
  EXPECT_EQ(call(0), notice("r1/qm_box.d") +
                         " cell edges in [A]\n"
                         "   5.29177   0.00000   0.00000\n"
                         "  -0.00000   5.29177   0.00000\n"
                         "  -0.00000  -0.00000   5.29177\n");
}

TEST_F(Celledg, AveragesTheDirectoriesThatHoldAWholeRecord) {
  box_file("r1", "# header\n5 10.0 10.0 10.0 90.0 90.0 90.0\n");
  box_file("r2", "7 12.0 12.0 12.0 90.0 90.0 90.0\n# not a header any more\n");
  box_file("r3", "# header\n9 1.0 2.0\n");  // ends inside its record: adds nothing
  dirs_[0] = textrec::make_name("r1");
  dirs_[1] = textrec::make_name("r2");
  dirs_[2] = textrec::make_name("r3");
  EXPECT_EQ(call(3), notice("r1/qm_box.d") + notice("r2/qm_box.d") + notice("r3/qm_box.d") +
                         " cell edges in [A]\n"
                         "   5.82095   0.00000   0.00000\n"
                         "  -0.00000   5.82095   0.00000\n"
                         "  -0.00000  -0.00000   5.82095\n");
  // The stored value is single precision: 11.0f times the float nearest 0.529177249.
  EXPECT_EQ(rbas_[rba_index(1, 1)], 11.0f * 0.529177248477935791015625f);
  // ofile_ keeps the name of the last file opened.
  EXPECT_EQ(textrec::name_text(ofile_), "r3/qm_box.d");
}

// The missing file in dirs_[0] ends the call, so r2 is never opened and gets no notice.
TEST_F(Celledg, MissingBoxFileEndsItBeforeTheNextDirectory) {
  box_file("r2", "7 12.0 12.0 12.0 90.0 90.0 90.0\n");
  dirs_[0] = textrec::make_name("nowhere");
  dirs_[1] = textrec::make_name("r2");
  EXPECT_EQ(call(2, CellEdges::BoxFileMissing),
            notice("nowhere/qm_box.d") + " box file is missing\n");
}

}  // namespace
}  // namespace stepgrab
