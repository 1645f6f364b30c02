// What the main program of levdens keeps between its stages: the table
// limits, the unit numbers, the scalars of the run and the atom counts of
// qm_ion.d; and the run itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace levdens {

// Table limits. Projection blocks beyond them stop the run; the number of
// states and of atom-count entries has no limit (those tables grow).
inline constexpr int kMaxTypes = 5;      // atom types 1..5
inline constexpr int kMaxL = 3;          // angular momentum 0..3
inline constexpr int kLCount = kMaxL + 1;
inline constexpr int kMaxOrbitals = 10;  // orbitals per atom type
inline constexpr int kBinLow = -2000;    // histogram bins -2000..2000
inline constexpr int kBinHigh = 2000;
inline constexpr int kBinCount = kBinHigh - kBinLow + 1;

// First step number that is sampled.
inline constexpr std::int32_t kFirstSampledStep = 2000;

// Units of the run.
inline constexpr int kEigUnit = 1;       // qm_eig.d
inline constexpr int kFerUnit = 2;       // qm_fer.d
inline constexpr int kPdsUnit = 3;       // qm_pds.d
inline constexpr int kIonUnit = 4;       // qm_ion.d
inline constexpr int kDensityUnit = 10;  // each density file in turn

struct RunState {
  std::int32_t ISTEP = 0;  // step line of qm_ion.d, then each eigenvalue header
  std::int32_t NTYPE = 0;  // qm_ion.d first, then every projection block header
  std::int32_t NBAND = 0;  // projection block header, then each eigenvalue header
  std::int32_t LMAX = 0;   // highest l of the current projection block
  std::int32_t KSTEP = 0;  // step number of the current projection block
  std::int32_t NATOT = 0;  // atom total of the step line

  // Atom counts NATOM(1..) of the step line, as many as were read.
  std::vector<std::int32_t> NATOM;

  // NATOM(t), 0 for a type the step line did not count.
  std::int32_t natom(std::int32_t t) const {
    if (t < 1 || static_cast<std::size_t>(t) > NATOM.size()) return 0;
    return NATOM[static_cast<std::size_t>(t) - 1];
  }

  // What a projection block asked beyond the table limits, when one did.
  std::string beyond_limits;
};

// A whole run, from the inputs to the density files; returns the exit
// status. Only the fatal I/O diagnostic ends a run from inside instead.
int run();

}  // namespace levdens
