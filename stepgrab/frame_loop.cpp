#include "frame_loop.hpp"

#include <algorithm>
#include <limits>

#include "column_format.hpp"
#include "free_read.hpp"
#include "free_write.hpp"
#include "unit_table.hpp"

namespace stepgrab {

namespace {

constexpr const char* kRunDirectory = "../dt=50_1086_1_10_vx=-0.005";

const textrec::ColumnFormat& header_format() {
  static const textrec::ColumnFormat format("A1");
  return format;
}
const textrec::ColumnFormat& ion_step_format() {
  static const textrec::ColumnFormat format("100I7");
  return format;
}
const textrec::ColumnFormat& velocity_step_format() {
  static const textrec::ColumnFormat format("11I7");
  return format;
}
const textrec::ColumnFormat& atom_line_format() {
  static const textrec::ColumnFormat format("9F8.5");
  return format;
}

textrec::Unit& terminal() { return textrec::unit(textrec::kStdoutUnit); }

void write_open_notice(const RunState& run) {
  textrec::FreeWrite(terminal()).text("open : ").text(textrec::whole(run.OFILE)).finish();
}

void write_cannot_find(const RunState& run) {
  textrec::FreeWrite(terminal()).text("cannot find : ").text(textrec::whole(run.OFILE)).finish();
}

void join_path(RunState& run, const char* file_name) {
  textrec::assign_name(run.NATIVE, file_name);
  textrec::getfname(run.ODIRCTRY[0], run.OFILE, run.NATIVE);
}

void skip_header_line(RunState& run, int unit_number) {
  textrec::ColumnRead header(textrec::unit(unit_number), header_format(), false);
  header.begin();
  header.get(run.DUMMY);
}

// Reads `count` atoms (three components each) into the X or V table; a count
// of 0 or less still takes one line. The tables grow as the atoms are reached.
void read_atom_lines(textrec::Unit& unit, std::int32_t count, AtomTables& atoms,
                     bool velocities) {
  textrec::ColumnRead lines(unit, atom_line_format(), false);
  lines.begin();
  // One read per stretch of atoms the tables already hold: they grow exactly
  // when the next atom to read lies past them, as atom by atom.
  for (std::int64_t first = 1; first <= count;) {
    atoms.reach(first);
    const std::int64_t last = std::min<std::int64_t>(count, atoms.size());
    lines.get(velocities ? atoms.V_of(first, last) : atoms.X_of(first, last));
    first = last + 1;
  }
}

// Step line, scale line and coordinate lines of one ion frame, then the
// scaling and the atom types. False at the end of the trajectory.
bool read_ion_frame(RunState& run) {
  textrec::Unit& ion = textrec::unit(kIonUnit);
  textrec::ColumnRead step_line(ion, ion_step_format(), true);
  if (!step_line.begin()) return false;
  if (!step_line.get(run.ISTEP) || !step_line.get(run.NTYPE)) return false;
  for (std::int64_t k = 1; k <= run.NTYPE; ++k) {
    if (!step_line.get(run.NHK(k))) return false;
  }

  // A 32-bit sum, wrapping as such a sum does.
  std::uint32_t total = 0;
  for (std::int64_t k = 1; k <= run.NTYPE; ++k) total += static_cast<std::uint32_t>(run.NHK(k));
  run.NATOT = static_cast<std::int32_t>(total);

  textrec::FreeRead(ion, false).get(run.SCALE);

  read_atom_lines(ion, run.NATOT, run.atoms, false);

  // Counts that do not add up to the atoms read (negative counts, a wrapped
  // total) cover no atom past the tables.
  const std::int64_t limit = run.atoms.size();
  std::int64_t i = 1;
  for (std::int64_t k = 1; k <= run.NTYPE && i <= limit; ++k) {
    const std::int32_t count = run.NHK(k);
    if (count <= 0) continue;
    const std::int64_t last = std::min<std::int64_t>(i + count - 1, limit);
    const float scale = run.SCALE;
    for (float& x : run.atoms.X_of(i, last)) x = x * scale;
    for (; i <= last; ++i) run.atoms.IS(i) = static_cast<std::int32_t>(k);
  }
  return true;
}

// One box record. VAL takes the values only when the record is read whole;
// at the end of the file NSTEPB changes only if the step number was read.
void read_box_record(RunState& run) {
  // ISTEP and NSTEPV come from 7-column fields and can never be the lowest
  // 32-bit value, so it marks "no step number yet" without ambiguity.
  constexpr std::int32_t kNoStep = std::numeric_limits<std::int32_t>::min();
  std::int32_t step = run.NSTEPB.value_or(kNoStep);
  textrec::FreeRead record(textrec::unit(kBoxUnit), true);
  const bool step_read = record.get(step);
  if (run.NSTEPB || step != kNoStep) run.NSTEPB = step;
  if (!step_read) return;
  if (record.get(run.A) && record.get(run.B) && record.get(run.C) && record.get(run.ALPHA) &&
      record.get(run.BETA) && record.get(run.GAMMA)) {
    run.VAL = {run.A, run.B, run.C, run.ALPHA, run.BETA, run.GAMMA};
    run.val_set = true;
  }
}

// Step line, scale line and velocity lines of one velocity frame. False at
// the end of the trajectory.
bool read_velocity_frame(RunState& run) {
  textrec::Unit& velocities = textrec::unit(kVelocityUnit);
  textrec::ColumnRead step_line(velocities, velocity_step_format(), true);
  if (!step_line.begin()) return false;
  if (!step_line.get(run.NSTEPV) || !step_line.get(run.NATOT)) return false;

  textrec::FreeRead(velocities, false).get(run.SCALE);

  read_atom_lines(velocities, run.NATOT, run.atoms, true);
  return true;
}

bool steps_agree(const RunState& run) {
  if (!run.NSTEPB) return false;
  if (run.ISTEP != *run.NSTEPB) return false;
  return !run.LVEL || *run.NSTEPB == run.NSTEPV;
}

}  // namespace

Start start_run(RunState& run) {
  textrec::assign_name(run.ODIRCTRY[0], kRunDirectory);

  textrec::FreeWrite(terminal()).text("Step # ?").finish();
  textrec::FreeRead(textrec::unit(textrec::kStdinUnit), false).get(run.NSTEP);

  join_path(run, "/qm_ion.d");
  if (!textrec::open_input(kIonUnit, textrec::whole(run.OFILE), textrec::InputAccess::ReadOnly)) {
    write_cannot_find(run);
    return Start::InputMissing;
  }
  write_open_notice(run);

  join_path(run, "/qm_box.d");
  write_open_notice(run);
  if (!textrec::open_input(kBoxUnit, textrec::whole(run.OFILE),
                           textrec::InputAccess::Unspecified)) {
    write_cannot_find(run);
    return Start::InputMissing;
  }
  skip_header_line(run, kBoxUnit);
  skip_header_line(run, kBoxUnit);

  join_path(run, "/md_vel.d");
  if (textrec::open_input(kVelocityUnit, textrec::whole(run.OFILE),
                          textrec::InputAccess::ReadOnly)) {
    write_open_notice(run);
    run.LVEL = true;
  }

  skip_header_line(run, kIonUnit);
  if (run.LVEL) skip_header_line(run, kVelocityUnit);
  return Start::InputsOpen;
}

FrameSearch read_to_selected_frame(RunState& run) {
  for (;;) {
    if (!read_ion_frame(run)) return FrameSearch::EndOfTrajectory;
    read_box_record(run);
    if (run.LVEL) {
      if (!read_velocity_frame(run)) return FrameSearch::EndOfTrajectory;
    } else {
      run.SCALE = 0.0f;
    }
    if (!steps_agree(run)) {
      textrec::FreeWrite(terminal()).text("nstep error").finish();
      return FrameSearch::StepMismatch;
    }
    if (run.ISTEP >= run.NSTEP) return FrameSearch::SelectedFrame;
  }
}

std::int64_t ion_frame_atoms(RunState& run) {
  std::int64_t atoms = 0;
  for (std::int64_t k = 1; k <= run.NTYPE; ++k) atoms += std::max<std::int32_t>(run.NHK(k), 0);
  return std::min(atoms, run.atoms.size());
}

}  // namespace stepgrab
