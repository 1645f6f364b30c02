#include "run_start.hpp"

#include <cstdint>
#include <string_view>

#include "column_format.hpp"
#include "free_write.hpp"
#include "name_field.hpp"
#include "unit_table.hpp"

namespace levdens {

namespace {

using textrec::NameField;

// false when the input cannot be opened (its path and "does not exist." are
// then written).
bool open_run_input(int number, const NameField& ODIRCTRY, std::string_view file_name) {
  const NameField NATIVE = textrec::make_name(file_name);
  NameField OFILE;
  textrec::getfname(ODIRCTRY, OFILE, NATIVE);
  textrec::Unit& out = textrec::unit(textrec::kStdoutUnit);
  if (!textrec::open_input(number, textrec::whole(OFILE), textrec::InputAccess::Unspecified)) {
    textrec::FreeWrite(out).text(textrec::whole(OFILE)).text("does not exist.").finish();
    return false;
  }
  textrec::FreeWrite(out).text("open : ").text(textrec::whole(OFILE)).finish();
  return true;
}

void skip_header_line(int number) {
  static const textrec::ColumnFormat kA1("A1");
  char DUMMY = ' ';
  textrec::ColumnRead read(textrec::unit(number), kA1, false);
  read.begin();
  read.get(DUMMY);
}

// Step line of the first ion frame: ISTEP, NTYPE, then the NTYPE counts,
// ninety 7-column fields to a line. false at the end of the file.
bool read_step_line(RunState& run) {
  static const textrec::ColumnFormat k90I7("90I7");
  textrec::ColumnRead read(textrec::unit(kIonUnit), k90I7, true);
  if (!read.begin() || !read.get(run.ISTEP) || !read.get(run.NTYPE)) return false;
  // The counts are stored as they are read, so the table never grows past
  // what the file holds, whatever NTYPE claims.
  for (std::int32_t t = 1; t <= run.NTYPE; ++t) {
    std::int32_t count = 0;
    if (!read.get(count)) return false;
    run.NATOM.push_back(count);
  }
  return true;
}

}  // namespace

Start run_start(RunState& run) {
  const NameField ODIRCTRY = textrec::make_name("../data");

  if (!open_run_input(kEigUnit, ODIRCTRY, "/qm_eig.d") ||
      !open_run_input(kFerUnit, ODIRCTRY, "/qm_fer.d") ||
      !open_run_input(kPdsUnit, ODIRCTRY, "/qm_pds.d") ||
      !open_run_input(kIonUnit, ODIRCTRY, "/qm_ion.d")) {
    return Start::InputMissing;
  }

  skip_header_line(kEigUnit);
  skip_header_line(kFerUnit);
  skip_header_line(kPdsUnit);
  skip_header_line(kIonUnit);

  if (!read_step_line(run)) return Start::EndOfInput;

  // 32-bit sum; wraps like the hardware add instead of being undefined.
  std::uint32_t total = 0;
  for (std::int32_t t = 1; t <= run.NTYPE; ++t) total += static_cast<std::uint32_t>(run.natom(t));
  run.NATOT = static_cast<std::int32_t>(total);

  textrec::close_unit(kIonUnit);

  textrec::FreeWrite(textrec::unit(textrec::kStdoutUnit))
      .text("total No. of atoms:")
      .put(run.NATOT)
      .finish();
  return Start::StepLineRead;
}

}  // namespace levdens
