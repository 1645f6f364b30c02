// Cell matrix: the three lattice vectors of a cell given by its edge lengths
// (bohr) and angles (degrees), in Cartesian components in Angstrom, with a
// along x and b in the xy plane.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "name_field.hpp"
#include "run_state.hpp"

namespace stepgrab {

// RBA(i, j): Cartesian component i (1 = x, 2 = y, 3 = z) of lattice vector j
// (1 = a, 2 = b, 3 = c), stored column after column.
using CellMatrix = std::array<double, 9>;
using CellMatrixSingle = std::array<float, 9>;

constexpr std::size_t rba_index(int i, int j) {
  return static_cast<std::size_t>((j - 1) * 3 + (i - 1));
}

// Converts A, B, C from bohr to Angstrom and ALPHA, BETA, GAMMA from degrees
// to radians in place, and writes the whole of RBA from them.
void cellget(double& A, double& B, double& C, double& ALPHA, double& BETA, double& GAMMA,
             CellMatrix& RBA);

// How celledg ends.
enum class CellEdges {
  Printed,         // RBAS is built and the lattice vectors are printed
  BoxFileMissing,  // a box file cannot be opened; "box file is missing" written
};

// Averages the first box record of qm_box.d over run directories 1..NDIR (the
// first one at least), builds the cell matrix from the means in single
// precision into RBAS and prints the three lattice vectors on standard output.
// A missing box file ends it at once; the run is then to stop.
CellEdges celledg(std::int32_t& NDIR, textrec::NameField& OFILE, DirectoryTable& ODIRCTRY,
             CellMatrixSingle& RBAS);

// Places atoms; has nothing to do.
void setatm();

}  // namespace stepgrab
