/*
 * Finishes a snapshot run. It builds the cell matrix RBA from the six cell values in VAL and maps
 * the selected frame's velocities through RBA into Cartesian bohr components, in place. It then
 * prints the step and VAL on standard output and writes Config.dat, plus Veloc.dat when LVEL is
 * set. write_snapshot fixes this order, so Veloc.dat holds the transformed velocities.
 */
#include "snapshot_output.hpp"

#include <cmath>

#include "column_format.hpp"
#include "free_write.hpp"
#include "frame_loop.hpp"
#include "unit_table.hpp"

namespace stepgrab {

namespace {

// Length of one bohr in Angstrom, in single precision.
constexpr float kBohrSingle = 0.529177248477935791015625f;

// When val_set is false, cellget is not called and RBA is returned value-initialised.
CellMatrix cell_of_last_box_record(const RunState& run) {
  CellMatrix RBA{};
  if (run.val_set) {
    // cellget converts its arguments in place; VAL keeps bohr and degrees.
    double a = run.VAL[0], b = run.VAL[1], c = run.VAL[2];
    double alpha = run.VAL[3], beta = run.VAL[4], gamma = run.VAL[5];
    cellget(a, b, c, alpha, beta, gamma, RBA);
  }
  return RBA;
}

// Writes two free-format records: ISTEP alone, then every VAL entry on one record.
void write_terminal_report(const RunState& run) {
  textrec::Unit& out = textrec::unit(textrec::kStdoutUnit);
  textrec::FreeWrite(out).put(run.ISTEP).finish();
  textrec::FreeWrite report(out);
  for (double value : run.VAL) report.put(value);
  report.finish();
}

// Creates or replaces an output and writes its first line, the atom count.
textrec::Unit& open_with_atom_count(int unit, const char* name, const RunState& run) {
  // Static, so the format text is parsed once rather than on every open.
  static const textrec::ColumnFormat kCountFormat("I7");
  textrec::Unit& output = textrec::open_output(unit, name);
  textrec::ColumnWrite count(output, kCountFormat);
  count.put(run.NATOT);
  count.finish();
  return output;
}

void write_config(const RunState& run) {
  static const textrec::ColumnFormat kAtomFormat("I2,3F9.6");
  textrec::Unit& config = open_with_atom_count(kConfigUnit, "Config.dat", run);
  // Atoms are numbered from 1; each record holds the IS_or_zero value, then X_or_zero for k = 1 to
  // 3.
  for (std::int64_t i = 1; i <= run.NATOT; ++i) {
    textrec::ColumnWrite atom(config, kAtomFormat);
    atom.put(run.atoms.IS_or_zero(i));
    for (int k = 1; k <= 3; ++k) atom.put(run.atoms.X_or_zero(k, i));
    atom.finish();
  }
}

void write_velocities(const RunState& run) {
  static const textrec::ColumnFormat kAtomFormat("I2,3F10.6");
  textrec::Unit& veloc = open_with_atom_count(kVelocityOutUnit, "Veloc.dat", run);
  // A NaN component never compares greater, so VMAX is the largest of the
  // components that are numbers.
  float VMAX = 0.0f;
  for (std::int64_t i = 1; i <= run.NATOT; ++i) {
    for (int k = 1; k <= 3; ++k) {
      const float a = std::fabs(run.atoms.V_or_zero(k, i));
      if (a > VMAX) VMAX = a;
    }
  }
  // VMAX gets a record of its own before the atom records; dividing by it keeps the numeric
  // components within -1 to 1 for F10.6.
  textrec::FreeWrite(veloc).put(VMAX).finish();
  for (std::int64_t i = 1; i <= run.NATOT; ++i) {
    textrec::ColumnWrite atom(veloc, kAtomFormat);
    atom.put(run.atoms.IS_or_zero(i));
    for (int k = 1; k <= 3; ++k) atom.put(run.atoms.V_or_zero(k, i) / VMAX);
    atom.finish();
  }
}

}  // namespace

// Rounding happens in a fixed order. V times SCALE is computed in float, widened to double for the
// RBA row product (first two terms summed first), narrowed to float, then divided by kBohrSingle
// in float. Changing the precision or order of any step can change the low bits.
void transform_velocities(RunState& run, const CellMatrix& RBA) {
  const std::int64_t atoms = ion_frame_atoms(run);
  for (std::int64_t i = 1; i <= atoms; ++i) {
    double u[3];
    for (int k = 1; k <= 3; ++k) {
      const float scaled = run.atoms.V(k, i) * run.SCALE;
      u[k - 1] = static_cast<double>(scaled);
    }
    for (int j = 1; j <= 3; ++j) {
      const double s = (RBA[rba_index(j, 1)] * u[0] + RBA[rba_index(j, 2)] * u[1]) +
                       RBA[rba_index(j, 3)] * u[2];
      const float w = static_cast<float>(s);
      run.atoms.V(j, i) = w / kBohrSingle;
    }
  }
}

void write_snapshot(RunState& run) {
  const CellMatrix RBA = cell_of_last_box_record(run);
  transform_velocities(run, RBA);
  write_terminal_report(run);
  write_config(run);
  if (run.LVEL) write_velocities(run);
}

}  // namespace stepgrab
