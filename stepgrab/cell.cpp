#include "cell.hpp"

#include <cmath>

#include "column_format.hpp"
#include "free_read.hpp"
#include "free_write.hpp"
#include "run_frame.hpp"
#include "unit_table.hpp"

namespace stepgrab {

namespace {

constexpr double kBohrToAngstrom = 0.529177249;
constexpr double kDegreeToRadian = 0.017453292519943295;
constexpr float kBohrToAngstromSingle = 0.529177248477935791015625f;
constexpr float kDegreeToRadianSingle = 0.01745329238474369049072265625f;

// Edges from bohr to Angstrom and angles from degrees to radians, in place,
// each a product in the precision of Real.
template <typename Real>
void to_angstrom_and_radians(Real& A, Real& B, Real& C, Real& ALPHA, Real& BETA, Real& GAMMA,
                             Real bohr_to_angstrom, Real degree_to_radian) {
  A = A * bohr_to_angstrom;
  B = B * bohr_to_angstrom;
  C = C * bohr_to_angstrom;
  ALPHA = ALPHA * degree_to_radian;
  BETA = BETA * degree_to_radian;
  GAMMA = GAMMA * degree_to_radian;
}

// The cell matrix from edges in Angstrom and angles in radians, every step
// in the precision of Real (sine, cosine and square root included): a along
// x, b in the xy plane.
template <typename Real>
void lattice_vectors(Real A, Real B, Real C, Real ALPHA, Real BETA, Real GAMMA,
                     std::array<Real, 9>& M) {
  const Real sg = std::sin(GAMMA);
  const Real cg = std::cos(GAMMA);
  const Real cb = std::cos(BETA);
  const Real ca = std::cos(ALPHA);
  const Real t = (ca - cb * cg) / sg;
  const Real s = std::sqrt((Real{1} - cb * cb) - t * t);

  M[rba_index(1, 1)] = A;
  M[rba_index(2, 1)] = Real{0};
  M[rba_index(3, 1)] = Real{0};
  M[rba_index(1, 2)] = B * cg;
  M[rba_index(2, 2)] = B * sg;
  M[rba_index(3, 2)] = Real{0};
  M[rba_index(1, 3)] = C * cb;
  M[rba_index(2, 3)] = C * t;
  M[rba_index(3, 3)] = C * s;
}

}  // namespace

void cellget(double& A, double& B, double& C, double& ALPHA, double& BETA, double& GAMMA,
             CellMatrix& RBA) {
  to_angstrom_and_radians(A, B, C, ALPHA, BETA, GAMMA, kBohrToAngstrom, kDegreeToRadian);

  lattice_vectors(A, B, C, ALPHA, BETA, GAMMA, RBA);
}

CellEdges celledg(std::int32_t& NDIR, textrec::NameField& OFILE, DirectoryTable& ODIRCTRY,
             CellMatrixSingle& RBAS) {
  textrec::RoutineScope scope("celledg");
  // Kept from call to call, like the routine's own name and header fields.
  static textrec::NameField NATIVE = textrec::make_name("");
  static char DUMMY = ' ';
  static const textrec::ColumnFormat kHeaderFormat("A1");
  static const textrec::ColumnFormat kVectorFormat("3F10.5");

  float sum_a = 0.0f, sum_b = 0.0f, sum_c = 0.0f;
  float sum_alpha = 0.0f, sum_beta = 0.0f, sum_gamma = 0.0f;
  float count = 0.0f;
  // The record's items keep what an earlier directory gave them when a
  // record supplies fewer values.
  std::int32_t step = 0;
  float a = 0.0f, b = 0.0f, c = 0.0f, alpha = 0.0f, beta = 0.0f, gamma = 0.0f;

  // Directories past the table are not there to be read.
  constexpr std::int32_t kLast = static_cast<std::int32_t>(kDirectoryCount);
  std::int32_t k = 1;
  do {
    textrec::assign_name(NATIVE, "/qm_box.d");
    textrec::getfname(ODIRCTRY[static_cast<std::size_t>(k - 1)], OFILE, NATIVE);
    textrec::FreeWrite(textrec::unit(textrec::kStdoutUnit))
        .text("open : ")
        .text(textrec::whole(OFILE))
        .finish();
    if (!textrec::open_input(kCellBoxUnit, textrec::whole(OFILE), textrec::InputAccess::Unspecified)) {
      textrec::FreeWrite(textrec::unit(textrec::kStdoutUnit)).text("box file is missing").finish();
      return CellEdges::BoxFileMissing;
    }
    textrec::Unit& box = textrec::unit(kCellBoxUnit);
    // Skip the comment lines, then step back so that the box record is read
    // from the start of the line that ended the skipping.
    do {
      textrec::ColumnRead header(box, kHeaderFormat, false);
      header.begin();
      header.get(DUMMY);
    } while (DUMMY == '#');
    box.step_back();

    textrec::FreeRead record(box, true);
    const bool whole_record = record.get(step) && record.get(a) && record.get(b) &&
                              record.get(c) && record.get(alpha) && record.get(beta) &&
                              record.get(gamma);
    if (whole_record) {
      count = count + 1.0f;
      sum_a = sum_a + a;
      sum_b = sum_b + b;
      sum_c = sum_c + c;
      sum_alpha = sum_alpha + alpha;
      sum_beta = sum_beta + beta;
      sum_gamma = sum_gamma + gamma;
    }
    textrec::close_unit(kCellBoxUnit);
    k = k + 1;
  } while (k <= NDIR && k <= kLast);

  float A = sum_a / count;
  float B = sum_b / count;
  float C = sum_c / count;
  float ALPHA = sum_alpha / count;
  float BETA = sum_beta / count;
  float GAMMA = sum_gamma / count;
  to_angstrom_and_radians(A, B, C, ALPHA, BETA, GAMMA, kBohrToAngstromSingle,
                          kDegreeToRadianSingle);

  lattice_vectors(A, B, C, ALPHA, BETA, GAMMA, RBAS);

  textrec::Unit& out = textrec::unit(textrec::kStdoutUnit);
  textrec::FreeWrite(out).text("cell edges in [A]").finish();
  for (int j = 1; j <= 3; ++j) {
    textrec::ColumnWrite line(out, kVectorFormat);
    for (int i = 1; i <= 3; ++i) line.put(RBAS[rba_index(i, j)]);
    line.finish();
  }
  return CellEdges::Printed;
}

void setatm() {}

}  // namespace stepgrab
